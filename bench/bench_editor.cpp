// Cost of one full paint of the editor window with JUCE's software renderer,
// at three window scales, with and without the on-screen keyboard.
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "JuceBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace morvint;

namespace
{
void paintWindow (benchmark::State& state)
{
    // The first argument is a percentage, so the arguments 80, 100 and 200 give scales of 0.8, 1.0
    // and 2.0.
    const float scale = static_cast<float> (state.range (0)) / 100.0f;
    const bool keyboard = state.range (1) != 0;

    MorvintEsrajProcessor processor (juce::File {});
    processor.uiScale = scale;
    processor.showKeys = keyboard;
    // uiScale and showKeys are set before createEditor, so the editor is built with the chosen
    // scale and keyboard setting.
    std::unique_ptr<MorvintEsrajEditor> editor (dynamic_cast<MorvintEsrajEditor*> (processor.createEditor()));

    // The image is a cleared image of the editor's own size, so each iteration paints the whole
    // window into it.
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        // Reading a pixel after each paint keeps the paint from being optimised away.
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    state.SetLabel ((juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight())).toStdString());

    // The processor is told the editor is going before the unique_ptr deletes it at scope exit.
    processor.editorBeingDeleted (editor.get());
}
} // namespace

BENCHMARK (paintWindow)
    ->ArgNames ({ "scale%", "keyboard" })
    ->ArgsProduct ({ { 80, 100, 200 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return morvint::bench::runBenchmarks (argc, argv);
}
