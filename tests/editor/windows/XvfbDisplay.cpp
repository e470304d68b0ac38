#include "XvfbDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvint::test
{

namespace
{
void findWindows (::Display* display, ::Window window, const char* title, std::vector<::Window>& found)
{
    // JUCE names its windows in UTF-8, which XFetchName does not read.
    XTextProperty name;
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
    {
        if (std::strcmp (reinterpret_cast<const char*> (name.value), title) == 0)
            found.push_back (window);
        XFree (name.value);
    }
    ::Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            findWindows (display, children[i], title, found);
        if (children != nullptr)
            XFree (children);
    }
}

// A window may go between being listed and being looked at: the request
// then fails with BadWindow, which only means it is not the one looked for.
// Xlib's default handler would end the program instead.
int ignoreError (::Display*, XErrorEvent*)
{
    return 0;
}

bool hasRow (::Display* display, ::Window window, std::uint32_t rgb)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    auto* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (attributes.width),
                             static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool found = false;
    for (int y = 0; y < attributes.height && ! found; ++y)
    {
        int matching = 0;
        for (int x = 0; x < attributes.width; ++x)
            matching += (XGetPixel (image, x, y) & 0xffffff) == rgb ? 1 : 0;
        found = matching > attributes.width * 9 / 10;
    }
    XDestroyImage (image);
    return found;
}
} // namespace

XvfbDisplay::XvfbDisplay()
{
    // Display numbers from 100 up: headless test programs running beside
    // this one fall back to display 0 when DISPLAY is unset, and must never
    // meet this server there.
    std::string number;
    for (int candidate = 100; candidate < 300 && number.empty(); ++candidate)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;

        server = fork();
        if (server == 0)
        {
            // The server goes with the test program, however that ends.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (fds[0]);
            const auto fd = std::to_string (fds[1]);
            const auto name = ":" + std::to_string (candidate);
            // -displayfd: the server writes its display number to the pipe
            // once it accepts connections, and exits when the number is
            // taken. -noreset keeps the atoms when clients come and go.
            execlp ("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "2400x1800x24", "-nolisten",
                    "tcp", "-noreset", static_cast<char*> (nullptr));
            _exit (127);
        }
        close (fds[1]);
        if (server < 0)
        {
            close (fds[0]);
            return;
        }

        char c;
        while (read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);
        if (number.empty())
        {
            int status = 0;
            waitpid (server, &status, 0);
            server = -1;
            // No Xvfb at all: trying further numbers would not help.
            if (WIFEXITED (status) && WEXITSTATUS (status) == 127)
                return;
        }
    }
    if (number.empty())
        return;

    displayName = ":" + number;
    setenv ("DISPLAY", displayName.c_str(), 1);
    display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return;

    const char* atoms[] = { "WM_PROTOCOLS",  "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW",    "WM_CHANGE_STATE",
                            "WM_STATE",      "_NET_WM_PING",        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
    for (const char* atom : atoms)
        XInternAtom (display, atom, False);
    XSync (display, False);
}

XvfbDisplay::~XvfbDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
    if (server <= 0)
        return;

    // Xvfb now and then misses a SIGTERM and sleeps on until its next timer,
    // up to ten minutes: the signal is repeated, and a server still running
    // after five seconds is killed.
    for (int waited = 0; waited < 5000; waited += 100)
    {
        if (waited % 500 == 0)
            kill (server, SIGTERM);
        int status = 0;
        if (waitpid (server, &status, WNOHANG) == server)
            return;
        usleep (100 * 1000);
    }
    kill (server, SIGKILL);
    int status = 0;
    waitpid (server, &status, 0);
}

bool XvfbDisplay::showsWindowWithRow (const char* title, std::uint32_t rgb) const
{
    if (display == nullptr)
        return false;
    auto* const previous = XSetErrorHandler (ignoreError);
    std::vector<::Window> windows;
    findWindows (display, DefaultRootWindow (display), title, windows);
    bool found = false;
    for (auto window : windows)
        found = found || hasRow (display, window, rgb);
    // Errors of the requests above arrive before the handler goes.
    XSync (display, False);
    XSetErrorHandler (previous);
    return found;
}

void XvfbDisplay::churnWindows (int milliseconds) const
{
    auto* churner = XOpenDisplay (displayName.c_str());
    if (churner == nullptr)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        ::Window windows[8];
        for (auto& window : windows)
        {
            window = XCreateSimpleWindow (churner, DefaultRootWindow (churner), 0, 0, 40, 40, 0, 0, 0);
            XMapWindow (churner, window);
        }
        XFlush (churner);
        for (auto window : windows)
            XDestroyWindow (churner, window);
        XFlush (churner);
    }
    XCloseDisplay (churner);
}

} // namespace morvint::test
