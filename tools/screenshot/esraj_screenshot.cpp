// Renders the editor window to a PNG file without a display: the window as
// a host would open it, at a chosen scale, with or without the keyboard and
// the settings page.
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <memory>

using namespace morvint;

namespace
{
void usage()
{
    std::printf ("usage: esraj_screenshot [options]\n"
                 "  -o, --output FILE    PNG file to write (default esraj-editor.png)\n"
                 "  -s, --scale S        window scale, 0.75 to 2 (default 1)\n"
                 "  -k, --keyboard on|off  show the on-screen keyboard (default off)\n"
                 "      --settings       show the settings page\n"
                 "  -p, --preset NAME    factory preset (default Concert)\n");
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String output = "esraj-editor.png", presetName = "Concert";
    float scale = 1.0f;
    bool keyboard = false, settings = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Reading a value advances i past it; with no argument left, usage is printed and the tool
        // exits with 2.
        const auto value = [&]() -> juce::String {
            if (i + 1 >= argc)
            {
                usage();
                std::exit (2);
            }
            return juce::String (argv[++i]);
        };
        if (arg == "-o" || arg == "--output")
            output = value();
        else if (arg == "-s" || arg == "--scale")
            scale = value().getFloatValue();
        else if (arg == "-k" || arg == "--keyboard")
            keyboard = value() == "on";
        else if (arg == "--settings")
            settings = true;
        else if (arg == "-p" || arg == "--preset")
            presetName = value();
        else if (arg == "-h" || arg == "--help")
        {
            usage();
            return 0;
        }
        else
        {
            std::fprintf (stderr, "unknown option %s\n", argv[i]);
            usage();
            return 2;
        }
    }

    // No preset folder: the picture shows the factory state only.
    MorvintEsrajProcessor processor (juce::File {});
    // Only factory presets are searched, by the key "factory/" followed by the name.
    const auto* preset = processor.presets.findByKey ("factory/" + presetName);
    if (preset == nullptr)
    {
        std::fprintf (stderr, "no factory preset named %s\n", presetName.toRawUTF8());
        return 2;
    }
    processor.applyPreset (*preset);
    // Scale and keyboard are set before createEditor, so the editor is built with them.
    processor.uiScale = scale;
    processor.showKeys = keyboard;

    std::unique_ptr<MorvintEsrajEditor> editor (dynamic_cast<MorvintEsrajEditor*> (processor.createEditor()));
    if (settings)
    {
        // The button state is set without notification and toggleSettings is then called directly
        // to open the page.
        editor->content.settingsButton.setToggleState (true, juce::dontSendNotification);
        editor->content.toggleSettings();
    }

    // Taken at scale 1, so the image's size in pixels equals the editor's bounds; it must be taken
    // before the editor is destroyed.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // The processor is told before the editor is deleted, as a host would do when closing the
    // window.
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    // The old file is deleted first because FileOutputStream writes at the end of an existing file
    // rather than replacing it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%s: %d x %d\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
