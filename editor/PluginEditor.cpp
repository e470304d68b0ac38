#include "PluginEditor.h"

#include "PluginProcessor.h"

namespace morvint
{

namespace
{
constexpr float minScale = 0.75f;
constexpr float maxScale = 2.0f;
} // namespace

MorvintEsrajEditor::MorvintEsrajEditor (MorvintEsrajProcessor& p)
    : juce::AudioProcessorEditor (p), esrajProcessor (p), faces (gui::sharedFaces()), content (p)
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
    const float scale = juce::jlimit (minScale, maxScale, esrajProcessor.uiScale.load());
    const int pageHeight = content.getHeight();
    const auto height = static_cast<float> (pageHeight);

    setResizeLimits (750, static_cast<int> (minScale * height), 2000, static_cast<int> (maxScale * height));
    getConstrainer()->setFixedAspectRatio (1000.0 / pageHeight);
    setSize (juce::roundToInt (1000.0f * scale), juce::roundToInt (scale * height));
}

void MorvintEsrajEditor::resized()
{
    // The height is not read: the page keeps its aspect and follows the width.
    const float scale = static_cast<float> (getWidth()) / 1000.0f;
    content.setTransform (juce::AffineTransform::scale (scale));
    esrajProcessor.uiScale.store (juce::jlimit (minScale, maxScale, scale));
}

} // namespace morvint
