#pragma once

#include "OracleFile.h"
#include "PluginProcessor.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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

// A state block as the host hands it over: the magic "VC2!", a length field
// (the length of the XML text unless a test gives another), the text and a
// zero byte.
inline juce::MemoryBlock stateBlock (const std::string& xml, int lengthField)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (lengthField);
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock stateBlock (const std::string& xml)
{
    return stateBlock (xml, static_cast<int> (xml.size()));
}

inline juce::MemoryBlock stateBlock (const juce::String& xml)
{
    return stateBlock (xml.toStdString());
}

inline juce::MemoryBlock stateBlock (const char* xml)
{
    return stateBlock (std::string (xml));
}

inline void restoreState (MorvintEsrajProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

inline juce::MemoryBlock saveState (MorvintEsrajProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A processor whose state a test restores, counting the preset-changed
// callbacks it makes.
template <typename Base = ::testing::Test>
struct RestoreFixture : Base
{
    TempFolder temp;
    MorvintEsrajProcessor p { temp.folder };
    int callbacks = 0;

    void SetUp() override
    {
        pumpMessages (10);
        p.onPresetChanged = [this] { ++callbacks; };
    }
};

// The processor's expected values (oracle/expected.py), tab-separated since
// texts and saved state hold spaces.
inline const OracleFile& processorOracle()
{
    static const OracleFile file (std::string (ESRAJ_TEST_DATA) + "/oracle/expected.txt", OracleFile::Separator::tab);
    return file;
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
