#include "SettingsPage.h"

#include "PluginProcessor.h"

namespace morvint
{

SettingsPage::SettingsPage (MorvintEsrajProcessor&) {}

SettingsPage::~SettingsPage() = default;

} // namespace morvint
