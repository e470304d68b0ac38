#include "PluginEditor.h"

#include "PluginProcessor.h"

namespace morvint
{

MorvintEsrajEditor::MorvintEsrajEditor (MorvintEsrajProcessor& p)
    : juce::AudioProcessorEditor (p), esrajProcessor (p), faces (gui::sharedFaces()),
      content (p, InstallPlaces::ofThisProcess())
{
    addAndMakeVisible (content);
    esrajProcessor.onPresetChanged = [this] { content.refreshPresetLabel(); };
    setResizable (true, true);
    updateSizeLimits();
    content.onSizeChanged = [this] { updateSizeLimits(); };
}

MorvintEsrajEditor::~MorvintEsrajEditor()
{
    // The processor outlives the window and must not call into it.
    esrajProcessor.onPresetChanged = nullptr;
    content.onSizeChanged = nullptr;
}

void MorvintEsrajEditor::updateSizeLimits()
{
    // Read first: the steps below resize the window, and resized() stores
    // the scale.
    constexpr float minScale = MorvintEsrajProcessor::minUiScale, maxScale = MorvintEsrajProcessor::maxUiScale;
    constexpr int width = EditorContent::pageWidth;
    const float scale = juce::jlimit (minScale, maxScale, esrajProcessor.uiScale.load());
    const int pageHeight = content.getHeight();
    const auto height = static_cast<float> (pageHeight);

    setResizeLimits (static_cast<int> (minScale * width), static_cast<int> (minScale * height),
                     static_cast<int> (maxScale * width), static_cast<int> (maxScale * height));
    getConstrainer()->setFixedAspectRatio (static_cast<double> (width) / pageHeight);
    setSize (juce::roundToInt (static_cast<float> (width) * scale), juce::roundToInt (scale * height));
}

void MorvintEsrajEditor::resized()
{
    // The height is not read: the page keeps its aspect and follows the width.
    const float scale = static_cast<float> (getWidth()) / static_cast<float> (EditorContent::pageWidth);
    content.setTransform (juce::AffineTransform::scale (scale));
    esrajProcessor.uiScale.store (
        juce::jlimit (MorvintEsrajProcessor::minUiScale, MorvintEsrajProcessor::maxUiScale, scale));
}

} // namespace morvint
