/*
 * Finds the built VST3 bundle, describes it and loads it through JUCE's VST3 format, which is the
 * chain bundleFile, describeBundle and loadPlugin follow. It also pumps the JUCE message loop and
 * filters the instance's parameters down to those not named with the "MIDI CC " prefix. main
 * prepares Xlib and JUCE's GUI runtime before handing control to GoogleTest.
 */
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace corvale::host
{
juce::File bundleFile()
{
    // The artefact path points at the bundle's shared object; the host wants the bundle folder.
    juce::File file (CORVALE_VST3_BUNDLE);
    // Climbs parent folders until a name ends in ".vst3", so a path to the inner shared object
    // yields its bundle folder.
    while (file.exists() && ! file.getFileName().endsWith (".vst3"))
        file = file.getParentDirectory();
    return file;
}

juce::PluginDescription describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleFile().getFullPathName());
    if (types.isEmpty())
        return {};
    // Only the first type the bundle reports is used.
    return *types[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto description = describeBundle();
    // The error text is dropped; a failed load comes back as a null pointer, which callers assert
    // against.
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    return instance;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::Array<juce::AudioProcessorParameter*> visibleParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> visible;

    // Names are read up to 1024 characters; a parameter is dropped only when its name starts with
    // "MIDI CC ".
    for (auto* parameter : instance.getParameters())
        if (! parameter->getName (1024).startsWith ("MIDI CC "))
            visible.add (parameter);

    return visible;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Searches only visible parameters, so a hidden controller parameter is never returned; the
    // first name match wins.
    for (auto* parameter : visibleParameters (instance))
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}
} // namespace corvale::host

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    // Xlib requires this before any other Xlib call once several threads may use it.
    XInitThreads();
    // The handler returns 0, so X errors are ignored rather than ending the process.
    XSetErrorHandler (ignoreXErrors);

    ::testing::InitGoogleTest (&argc, argv);
    // Lives until RUN_ALL_TESTS returns, so the message manager that pumpMessages uses exists
    // throughout.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
