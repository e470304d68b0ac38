#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

struct _XDisplay;

namespace morvint::test
{

// A private X server for tests that put real windows on screen: Xvfb on a
// display number it picks itself, with the window-manager atoms that JUCE
// only looks up (a bare server without a window manager lacks them, and JUCE
// then fails with BadAtom). DISPLAY points at it while it lives. Xlib stays
// inside the source file: its macros clash with other headers.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();

    bool ok() const { return display != nullptr; }
    const std::string& name() const { return displayName; }

    // Whether a viewable window of that name shows some row of its pixels
    // in the given colour (0xRRGGBB) across nine tenths of its width.
    bool showsWindowWithRow (const char* title, std::uint32_t rgb) const;

    // Makes, shows and destroys windows over a connection of its own for that
    // long, as an app does while it starts: for a test of the probe above.
    void churnWindows (int milliseconds) const;

private:
    pid_t server = -1;
    std::string displayName;
    _XDisplay* display = nullptr;
};

} // namespace morvint::test
