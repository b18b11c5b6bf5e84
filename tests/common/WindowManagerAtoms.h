#pragma once

#include <X11/Xlib.h>

// A bare X server (Xvfb without a window manager) lacks the atoms a window
// manager creates, such as WM_PROTOCOLS. JUCE's X11 code sets them on every
// window it opens, and inside a plug-in it installs no X error handler, so
// the first window (the editor's, a message box) would end the process with
// BadAtom. A test creates them first, as the window manager of a desktop does.
// Its connection stays open for the process: a server that loses its last
// client resets and forgets its atoms.
inline void createWindowManagerAtoms()
{
    static Display* display = XOpenDisplay(nullptr);
    if (display != nullptr)
    {
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",
                                 "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE"})
            XInternAtom(display, name, False);
        XFlush(display);
    }
}
