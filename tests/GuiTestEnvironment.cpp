#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// Starts JUCE's GUI support once for the whole test executable, so that tests can
// build components, run timers and open real windows (under Xvfb). A console program
// gets neither Xlib's thread support nor JUCE's tolerant X error handler, without
// which the first harmless X error would end the process; both are set up first.
//
// JUCE reads a window's minimised state only through an atom that a window manager makes
// and that it looks up once, at start-up; Xvfb runs none, so the atom is made here first
// (tests set the state as a window manager would). The connection that made it stays open
// so that the server keeps it.
class GuiTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);

        if ((windowManagerStandIn = XOpenDisplay (nullptr)) != nullptr)
            XInternAtom (windowManagerStandIn, "WM_STATE", False);

        juceGui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juceGui.reset();

        if (windowManagerStandIn != nullptr)
            XCloseDisplay (windowManagerStandIn);
    }

private:
    Display* windowManagerStandIn = nullptr;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceGui;
};

[[maybe_unused]] auto* const guiTestEnvironment = ::testing::AddGlobalTestEnvironment (new GuiTestEnvironment);
} // namespace
