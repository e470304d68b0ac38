#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvint
{

class MorvintEsrajProcessor;

// The panel over the artwork that edits every parameter without a control
// on the main page.
class SettingsPage : public juce::Component
{
public:
    explicit SettingsPage (MorvintEsrajProcessor& processor);
    ~SettingsPage() override;

private:
    JUCE_DECLARE_NON_COPYABLE (SettingsPage)
};

} // namespace morvint
