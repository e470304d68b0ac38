#pragma once

// A home folder of its own for a test program that loads the built plug-ins:
// JUCE's LV2 host looks in ~/.lv2 (besides system folders), and the Standalone
// app keeps its settings under the home folder. Unique, since ctest runs the
// tests in parallel processes.
#include "NoDefaultDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace morvint::test
{
struct HostHome : ::testing::Environment
{
    HostHome (juce::File builtPlugins, juce::String prefix)
        : artefacts (std::move (builtPlugins)), name (std::move (prefix))
    {
    }

    void SetUp() override
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + juce::Uuid().toString());
        home.getChildFile (".lv2").createDirectory();
        artefacts.getChildFile ("LV2/Brevalune Esraj.lv2")
            .createSymbolicLink (home.getChildFile (".lv2/Brevalune Esraj.lv2"), true);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // The plug-ins' presets and the app's settings go under the home too.
        unsetenv ("XDG_CONFIG_HOME");
        // The plug-ins' copy of JUCE reads the same variable; the hosted
        // plug-ins need no display of their own.
        keepOffTheDefaultDisplay();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        gui.reset();
        home.deleteRecursively();
    }

    const juce::File artefacts;
    const juce::String name;
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
} // namespace morvint::test
