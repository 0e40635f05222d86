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
} // namespace corvale::host
