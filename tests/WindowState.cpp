/*
 * Sets the WM_STATE property of the peer's X window to IconicState over a separate display
 * connection, as a window manager would; if no display opens, nothing changes.
 */
#include "WindowState.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

void markMinimisedByWindowManager (juce::ComponentPeer& peer)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const auto state = XInternAtom (display, "WM_STATE", False);
    const long value[] = { IconicState, 0 }; // the state and no icon window
    XChangeProperty (display,
                     (Window) peer.getNativeHandle(),
                     state,
                     state,
                     32,
                     PropModeReplace,
                     reinterpret_cast<const unsigned char*> (value),
                     2);
    // Waits until the server has applied the change, so a later read on another connection sees
    // it.
    XSync (display, False);
    XCloseDisplay (display);
}
