#pragma once

#include "EditorContent.h"
#include "Faces.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace morvint
{

class MorvintEsrajProcessor;

// The plug-in's window: one page on a fixed 1000-unit-wide canvas, scaled by
// the window's width. The scale lives in the processor, so it is saved with
// the state and a later window opens at the same size.
class MorvintEsrajEditor : public juce::AudioProcessorEditor
{
public:
    explicit MorvintEsrajEditor (MorvintEsrajProcessor& processor);
    ~MorvintEsrajEditor() override;

    void resized() override;

    MorvintEsrajProcessor& esrajProcessor;
    // Keeps the typefaces alive for the page's fonts; outlives the page.
    std::shared_ptr<gui::Faces> faces;
    EditorContent content;

private:
    void updateSizeLimits();

    JUCE_DECLARE_NON_COPYABLE (MorvintEsrajEditor)
};

} // namespace morvint
