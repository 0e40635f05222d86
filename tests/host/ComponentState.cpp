/*
 * Drives a loaded instance's VST 3 component directly, without the framework's processing path. It
 * reads the component's state into a block, writes a block back through setState, and runs one
 * process call that may carry a MIDI controller as a parameter change. Each function returns an
 * empty block or false when the component or its processor interface is missing.
 */
#include "Vst3Component.h"

namespace corvale::host
{
juce::MemoryBlock readComponentState (juce::AudioPluginInstance& instance)
{
    auto* component = componentOf (instance);

    if (component == nullptr)
        return {};

    Steinberg::MemoryStream stream;

    if (component->getState (&stream) != Steinberg::kResultOk)
        return {};

    // The block copies the stream's bytes, so it outlives the stream.
    return { stream.getData(), static_cast<size_t> (stream.getSize()) };
}

bool writeComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    auto* component = componentOf (instance);

    if (component == nullptr)
        return false;

    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), static_cast<Steinberg::TSize> (state.getSize()));
    return component->setState (&stream) == Steinberg::kResultOk;
}

bool processWithControllerChange (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int channel, int controller, int value, int sampleOffset)
{
    auto* component = componentOf (instance);

    if (component == nullptr)
        return false;

    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (component);

    if (processor == nullptr)
        return false;

    ParameterChanges changes;

    // A negative offset processes with an empty change list.
    if (sampleOffset >= 0)
    {
        const auto id = controllerParameterId (instance, channel, controller);

        if (! id.has_value())
            return false;

        // A controller value of 0 to 127 becomes 0 to 1; for example, 64 becomes about 0.504.
        changes.add (*id, sampleOffset, value / 127.0);
    }

    Steinberg::Vst::AudioBusBuffers input, output;
    input.numChannels = output.numChannels = buffer.getNumChannels();
    // Input and output share the buffer's channels, so processing happens in place.
    input.channelBuffers32 = output.channelBuffers32 = const_cast<float**> (buffer.getArrayOfWritePointers());

    return processThroughComponent (*processor, input, output, buffer.getNumSamples(), &changes) == Steinberg::kResultOk;
}
} // namespace corvale::host
