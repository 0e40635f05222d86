#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the built Corvale.vst3 bundle the way a DAW does: through the module's
// factory, via JUCE's VST3 hosting.
namespace corvale::host
{
juce::File bundleFile();
juce::PluginDescription describeBundle();
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000.0, int blockSize = 512);

// Runs the message loop for the given time so timers and async notifications fire.
void pumpMessages (int milliseconds);

// The parameters a user sees in the host, in the host's order: the plug-in's own and the
// wrapper's bypass, without the hidden "MIDI CC" parameters through which the wrapper
// receives controller messages.
juce::Array<juce::AudioProcessorParameter*> visibleParameters (juce::AudioPluginInstance& instance);

// The visible parameter with this name, or null.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);
} // namespace corvale::host
