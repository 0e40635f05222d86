/*
 * Finds the VST 3 component behind a JUCE plug-in instance and calls it directly. It looks up
 * parameter ids by name, builds parameter-change queues for a block, and supplies the host-side
 * audio buffers, with the first channel processed in place. DirectProcessing sets the component up
 * and activates it in its constructor, runs blocks through processThroughComponent and advances
 * the transport position, then stops and deactivates the component in its destructor. process only
 * works after the constructor has reached setActive successfully.
 */
#include "Vst3Component.h"

#include <algorithm>
#include <cmath>

namespace corvale::host
{
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    // The component stays null unless getExtensions calls visitVST3Client, so instances of other
    // formats give null.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

namespace
{
    std::optional<Steinberg::Vst::ParamID> idOfParameterNamed (const juce::Array<juce::AudioProcessorParameter*>& parameters, const juce::String& name)
    {
        // The first hosted parameter with a matching name wins. A parameter with the same name
        // that is not a HostedAudioProcessorParameter is skipped, and the search goes on. The id
        // string is parsed as an integer and narrowed to ParamID.
        for (auto* parameter : parameters)
            if (parameter->getName (1024) == name)
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                    return static_cast<Steinberg::Vst::ParamID> (hosted->getParameterID().getLargeIntValue());

        return std::nullopt;
    }
} // namespace

std::optional<Steinberg::Vst::ParamID> parameterIdOf (juce::AudioPluginInstance& instance, const juce::String& name)
{
    return idOfParameterNamed (visibleParameters (instance), name);
}

std::optional<Steinberg::Vst::ParamID> controllerParameterId (juce::AudioPluginInstance& instance, int channel, int controller)
{
    // Searches every parameter, hidden ones included. Channel is 1-based but the name uses a
    // 0-based channel: channel 1, controller 7 gives "MIDI CC 0|7".
    return idOfParameterNamed (instance.getParameters(), "MIDI CC " + juce::String (channel - 1) + "|" + juce::String (controller));
}

Steinberg::tresult PLUGIN_API ParameterQueue::getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& value)
{
    // An out-of-range index leaves offset and value untouched.
    if (index < 0 || index >= getPointCount())
        return Steinberg::kResultFalse;

    offset = points[static_cast<size_t> (index)].first;
    value = points[static_cast<size_t> (index)].second;
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API ParameterQueue::addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value, Steinberg::int32& index)
{
    // Points are appended as given, with no sorting by offset and no merging of equal offsets.
    index = getPointCount();
    points.emplace_back (offset, value);
    return Steinberg::kResultTrue;
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (Steinberg::int32 index)
{
    // An out-of-range index gives null rather than failing.
    return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index)
{
    index = getParameterCount();
    // Always adds a new queue, even for an id that already has one. unique_ptr keeps each queue at
    // a fixed address when the vector grows, so pointers handed out earlier stay valid.
    queues.push_back (std::make_unique<ParameterQueue> (id));
    return queues.back().get();
}

void ParameterChanges::add (Steinberg::Vst::ParamID id, int sampleOffset, double value)
{
    Steinberg::int32 index = 0;
    // addParameterData sets index to the queue's position, then addPoint overwrites it with 0.
    addParameterData (id, index)->addPoint (sampleOffset, value, index);
}

Steinberg::tresult processThroughComponent (Steinberg::Vst::IAudioProcessor& processor,
                                            Steinberg::Vst::AudioBusBuffers& input,
                                            Steinberg::Vst::AudioBusBuffers& output,
                                            int numSamples,
                                            Steinberg::Vst::IParameterChanges* changes,
                                            Steinberg::Vst::ProcessContext* context)
{
    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    data.processContext = context;

    return processor.process (data);
}

HostBuses::HostBuses (int numInputs, int numOutputs, int blockSizeIn, double sampleRateIn)
    : blockSize (blockSizeIn),
      sampleRate (sampleRateIn),
      inputs ((size_t) numInputs, std::vector<float> ((size_t) blockSizeIn)),
      outputs ((size_t) numOutputs, std::vector<float> ((size_t) blockSizeIn))
{
    for (auto& channel : inputs)
        inputPointers.push_back (channel.data());

    for (auto& channel : outputs)
        outputPointers.push_back (channel.data());

    // Aliases output channel 0 to input channel 0, so the plug-in reads and writes the same buffer
    // there and outputs[0] goes unused.
    if (! inputPointers.empty() && ! outputPointers.empty())
        outputPointers[0] = inputPointers[0];
}

void HostBuses::fill (int64_t firstSample, bool silent)
{
    for (size_t c = 0; c < inputs.size(); ++c)
    {
        const auto hz = c == 0 ? 1000.0 : 440.0;
        const auto amplitude = silent ? 0.0 : (c == 0 ? 0.5 : 0.3);

        for (size_t i = 0; i < inputs[c].size(); ++i)
        {
            // Time comes from the absolute sample index, so successive blocks join without a phase
            // jump. At 48000 Hz, firstSample 48 gives t = 0.001 s, a whole 1 kHz cycle.
            const auto t = (double) (firstSample + (int64_t) i) / sampleRate;
            inputs[c][i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t));
        }
    }

    // Taken before processing, because the in-place channel 0 is overwritten by the plug-in.
    inputCopy = inputs;

    // Starts at 1 because output channel 0 is the input buffer.
    for (size_t c = 1; c < outputs.size(); ++c)
        std::fill (outputs[c].begin(), outputs[c].end(), stale);
}

double HostBuses::outputRms (size_t channel) const
{
    double sum = 0.0;

    // Reads through outputPointers, so channel 0 reads the shared in-place buffer. A 0.5 sine over
    // whole cycles gives about 0.354.
    for (int i = 0; i < blockSize; ++i)
        sum += (double) outputPointers[channel][i] * outputPointers[channel][i];

    return std::sqrt (sum / blockSize);
}

DirectProcessing::DirectProcessing (juce::AudioPluginInstance& instance,
                                    Steinberg::Vst::SpeakerArrangement input,
                                    Steinberg::Vst::SpeakerArrangement output,
                                    double sampleRate,
                                    int maxBlockSize)
    : component (componentOf (instance)),
      processor (component)
{
    // FUnknownPtr queries IAudioProcessor from the component. Returning here leaves processing
    // false, so process returns kNotInitialized and the destructor does nothing.
    if (component == nullptr || processor == nullptr)
        return;

    Steinberg::Vst::BusInfo info {};

    // The counts are kept only on kResultOk; otherwise they stay 0.
    if (component->getBusInfo (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, info) == Steinberg::kResultOk)
        loadInputChannels = info.channelCount;

    if (component->getBusInfo (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, info) == Steinberg::kResultOk)
        loadOutputChannels = info.channelCount;

    component->activateBus (Steinberg::Vst::kEvent, Steinberg::Vst::kInput, 0, true);

    Steinberg::Vst::ProcessSetup setup {};
    setup.processMode = Steinberg::Vst::kRealtime;
    setup.symbolicSampleSize = Steinberg::Vst::kSample32;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;
    processor->setupProcessing (setup);

    component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
    component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
    // The answer is stored for the caller, and activation goes ahead regardless.
    arrangementResult = processor->setBusArrangements (&input, 1, &output, 1);

    // On failure processing stays false, so setProcessing is never called and nothing is undone
    // later.
    if (component->setActive (true) != Steinberg::kResultOk)
        return;

    processor->setProcessing (true);
    processing = true;

    context.sampleRate = sampleRate;
    // projectTimeSamples starts at 0 from the value-initialised context.
    context.state = Steinberg::Vst::ProcessContext::kPlaying;
}

DirectProcessing::~DirectProcessing()
{
    if (! processing)
        return;

    // Undoes the constructor in reverse order: processing stops before the component is
    // deactivated.
    processor->setProcessing (false);
    component->setActive (false);
}

Steinberg::tresult DirectProcessing::process (float* const* inputs, int numInputChannels, float* const* outputs, int numOutputChannels, int numSamples, Steinberg::Vst::IParameterChanges* changes)
{
    if (! processing)
        return Steinberg::kNotInitialized;

    Steinberg::Vst::AudioBusBuffers input, output;
    input.numChannels = numInputChannels;
    // The const_cast is needed because AudioBusBuffers only takes float**.
    input.channelBuffers32 = const_cast<float**> (inputs);
    output.numChannels = numOutputChannels;
    output.channelBuffers32 = const_cast<float**> (outputs);

    const auto result = processThroughComponent (*processor, input, output, numSamples, changes, &context);
    // Advances even when process fails. After two 512-sample blocks, the third block sees position
    // 1024.
    context.projectTimeSamples += numSamples;
    return result;
}
} // namespace corvale::host
