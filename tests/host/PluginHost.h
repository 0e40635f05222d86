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
// The bytes the VST3 component itself hands the host for a project (IComponent::getState):
// the plug-in's own state followed by the framework wrapper's private block.
juce::MemoryBlock readComponentState (juce::AudioPluginInstance& instance);

// Hands bytes to the VST3 component as a host does when it opens a project
// (IComponent::setState); true when the component reports success.
bool writeComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);
// Processes one block through the VST3 component's own process call, the way a DAW
// delivers a MIDI controller it maps to the plug-in: as a change of the wrapper's
// "MIDI CC" parameter for that channel (1 to 16) and controller, at a sample offset.
// With a negative offset no change is sent. Returns true when the component processed.
bool processWithControllerChange (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int channel, int controller, int value, int sampleOffset);
} // namespace corvale::host
