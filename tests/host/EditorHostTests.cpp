#include "PluginHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

using namespace corvale::host;

namespace
{
bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// What the X server shows in a window's screen area. The plug-in draws into an X window
// of its own embedded in the host's, so the host component's own snapshot would only
// hold the host's background.
juce::Image grabScreenArea (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    XSync (display, False);
    juce::Image image;

    if (auto* pixels = XGetImage (display,
                                  DefaultRootWindow (display),
                                  area.getX(),
                                  area.getY(),
                                  (unsigned int) area.getWidth(),
                                  (unsigned int) area.getHeight(),
                                  AllPlanes,
                                  ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (pixels, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & pixels->red_mask) >> 16), (juce::uint8) ((pixel & pixels->green_mask) >> 8), (juce::uint8) (pixel & pixels->blue_mask)));
            }
        }

        XDestroyImage (pixels);
    }

    XCloseDisplay (display);
    return image;
}

void writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (CORVALE_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

bool isNear (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
// The plug-in's own pixels, not the host's black background: the window colour at the
// left edge, the idle status dot and the product title in the header.
bool showsThePlugInWindow (const juce::Image& image, bool compact)
{
    if (! image.isValid())
        return false;

    const auto dot = compact ? juce::Point<int> (36, 90) : juce::Point<int> (48, 108);
    const auto title = compact ? juce::Rectangle<int> (64, 16, 280, 32) : juce::Rectangle<int> (76, 22, 280, 32);

    int titlePixels = 0;
    for (int y = title.getY(); y < title.getBottom(); ++y)
        for (int x = title.getX(); x < title.getRight(); ++x)
            titlePixels += isNear (image.getPixelAt (x, y), juce::Colour (0xffa86cff), 8) ? 1 : 0;

    return isNear (image.getPixelAt (3, image.getHeight() / 2), juce::Colour (0xff06090d))
           && isNear (image.getPixelAt (dot.x, dot.y), juce::Colour (0xff9a9ea7).darker (0.5f))
           && titlePixels > 20;
}
} // namespace

TEST (HostEditor, OpensAt760By480WithinItsSizeLimitsAndShowsTheWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // Away from the top-left corner, where other tests' windows open on a shared display.
    editor->setTopLeftPosition (240, 320);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (500);

    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (editor->getHeight(), 480);

    // The host asks the view to check every size it tries: the plug-in holds it to its limits.
    struct Attempt
    {
        int width, height, expectedWidth, expectedHeight;
    };

    for (const auto& attempt : { Attempt { 300, 200, 570, 420 },
                                 Attempt { 2000, 2000, 1000, 640 },
                                 Attempt { 500, 900, 570, 640 },
                                 Attempt { 570, 420, 570, 420 },
                                 Attempt { 760, 480, 760, 480 } })
    {
        editor->setSize (attempt.width, attempt.height);
        pumpMessages (400);

        const auto size = juce::String (attempt.expectedWidth) + "x" + juce::String (attempt.expectedHeight);
        EXPECT_EQ (editor->getWidth(), attempt.expectedWidth) << "asked for " << attempt.width << " x " << attempt.height;
        EXPECT_EQ (editor->getHeight(), attempt.expectedHeight) << "asked for " << attempt.width << " x " << attempt.height;

        if (size == "570x420" || size == "760x480")
        {
            // Other tests sharing the display may open windows over this one for a moment:
            // bring it to the front and grab again until it shows the plug-in's own pixels.
            const auto compact = size == "570x420";
            juce::Image image;

            for (int grab = 0; grab < 10 && ! showsThePlugInWindow (image, compact); ++grab)
            {
                editor->toFront (false);
                pumpMessages (300);
                image = grabScreenArea (editor->getScreenBounds());
            }

            ASSERT_TRUE (image.isValid());
            writeSnapshot (image, "editor-host-" + size + ".png");
            EXPECT_TRUE (showsThePlugInWindow (image, compact));
        }
    }

    editor.reset();
    pumpMessages (100);
}
