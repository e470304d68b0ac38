/*
 * Runs every editor test under GoogleTest with a JUCE environment, kept off the default display.
 */
#include "../processor/ProcessorFixture.h"
#include "NoDefaultDisplay.h"

int main (int argc, char** argv)
{
    morvint::test::keepOffTheDefaultDisplay();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new morvint::test::JuceEnvironment);
    return RUN_ALL_TESTS();
}
