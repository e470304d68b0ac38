// The Standalone app: JUCE's window and player, with the app's settings file
// screened before JUCE reads it, and the settings before the player reads
// them. The player restores the instrument from a base64 text in the
// settings file with MemoryBlock::fromBase64Encoding, which allocates the
// length written at the text's start before it reads anything else: a
// damaged settings file would stop the app at every launch.
#include "HostStateScreen.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace morvint
{
namespace
{

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // Where JUCE's own Standalone app keeps them, so that earlier
        // settings carry over: ~/.config/Brevalune Esraj.settings on Linux.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8 (JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted (const juce::String&) override
    {
    }

    void initialise (const juce::String&) override
    {
        // JUCE reads the whole file when the settings are opened (on Linux
        // the settings common to all users are the same file), so it is
        // screened first. One that could not be moved aside is never opened:
        // the app then keeps its settings in memory, and writes nothing over
        // the file.
        juce::PropertySet* settings = &settingsInMemory;
        if (screenSettingsFile (properties.getStorageParameters().getDefaultFile()) != SettingsFileScreen::leftInPlace)
            settings = properties.getUserSettings();
        dropUnsoundStandaloneState (*settings);

        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, settings, false);
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        properties.saveIfNeeded();
    }

    // The instrument's state is saved before anything closes; a dialog still
    // open is dismissed first, and the request comes round again.
    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties properties;
    juce::PropertySet settingsInMemory;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace
} // namespace morvint

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new morvint::StandaloneApp();
}
