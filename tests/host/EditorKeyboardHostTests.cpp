#include "PluginHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

using namespace corvale::host;

namespace
{
bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// Pointer and keyboard input made by the X server's test extension: it reaches the
// plug-in's window, embedded in the host's, the way a player's clicks and keys do.
class ServerInput
{
public:
    ServerInput() : display (XOpenDisplay (nullptr)) {}
    ~ServerInput()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isAvailable() const
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);
    }

    void moveTo (juce::Point<int> screenPosition)
    {
        XTestFakeMotionEvent (display, -1, screenPosition.x, screenPosition.y, CurrentTime);
        XFlush (display);
    }

    void leftButton (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    void tapKey (KeySym key)
    {
        const auto code = XKeysymToKeycode (display, key);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
    }

private:
    Display* display;
};
} // namespace

TEST (HostEditor, AnArrowKeyAfterAClickOnHoldLeavesTheModeAlone)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ServerInput input;
    if (! input.isAvailable())
        GTEST_SKIP() << "needs the X server's test extension";

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mode = findParameter (*plugin, "Mode");
    auto* hold = findParameter (*plugin, "Hold");
    ASSERT_TRUE (mode != nullptr && hold != nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (100, 100);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (500);

    // The centre of the hold button, (62, 128, 208, 208) in the window at its opening size.
    const auto holdCentre = editor->getScreenPosition() + juce::Point<int> (166, 232);
    input.moveTo (holdCentre);
    pumpMessages (200);
    input.leftButton (true);
    pumpMessages (300);
    ASSERT_EQ (hold->getValue(), 1.0f) << "the click did not reach the hold button";
    input.leftButton (false);
    pumpMessages (300);

    input.tapKey (XK_Down);
    pumpMessages (300);

    // A last small move, so that the plug-in's event loop has read all that the server sent.
    input.moveTo (holdCentre + juce::Point<int> (4, 4));
    pumpMessages (300);

    EXPECT_EQ (hold->getValue(), 0.0f);
    EXPECT_EQ (mode->getValue(), 0.0f) << "the arrow key switched Momentary to Latch";

    editor.reset();
    pumpMessages (100);
}
