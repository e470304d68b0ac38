#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace morvint::test
{

// JUCE's message thread for the whole test program; tests run on it.
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A folder under /tmp removed again at the end of the test. Its name is
// unique: ctest runs tests in parallel processes, and a name merely unused at
// the moment could be taken by two of them at once.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("esraj-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

inline std::vector<std::vector<std::string>> readOracle (const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in (path);
    std::string line;
    while (std::getline (in, line))
    {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find ('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back (line.substr (start, tab - start));
        fields.push_back (line.substr (start));
        rows.push_back (fields);
    }
    return rows;
}

inline juce::RangedAudioParameter* parameter (MorvintEsrajProcessor& p, const char* id)
{
    return p.parameters.getParameter (id);
}

inline void setPlain (MorvintEsrajProcessor& p, const char* id, float value)
{
    auto* param = parameter (p, id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float plain (MorvintEsrajProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

} // namespace morvint::test
