#pragma once

#include "PluginHost.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Direct calls into the VST 3 component of a loaded bundle, below JUCE's own hosting layer,
// for where the order and the arguments of a real host's calls matter.
namespace corvale::host
{
// The instance's VST 3 component, or null.
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance);

// The VST 3 id of the visible parameter with this name.
std::optional<Steinberg::Vst::ParamID> parameterIdOf (juce::AudioPluginInstance& instance, const juce::String& name);

// The VST 3 id of the wrapper's hidden parameter that carries a controller on a MIDI channel (1 to 16).
std::optional<Steinberg::Vst::ParamID> controllerParameterId (juce::AudioPluginInstance& instance, int channel, int controller);

// One parameter's automation points within a block. The VST 3 interfaces have no virtual
// destructor: this class and the next are final and always destroyed as themselves.
class ParameterQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ParameterQueue (Steinberg::Vst::ParamID idIn) : id (idIn) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32> (points.size()); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;

private:
    Steinberg::Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

// The parameter changes of one block. Reading them allocates nothing.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32> (queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

    // A new queue for the parameter with one point.
    void add (Steinberg::Vst::ParamID id, int sampleOffset, double value);

private:
    std::vector<std::unique_ptr<ParameterQueue>> queues;
};

// Hands one block to the component's process call with one input and one output bus.
Steinberg::tresult processThroughComponent (Steinberg::Vst::IAudioProcessor& processor,
                                            Steinberg::Vst::AudioBusBuffers& input,
                                            Steinberg::Vst::AudioBusBuffers& output,
                                            int numSamples,
                                            Steinberg::Vst::IParameterChanges* changes,
                                            Steinberg::Vst::ProcessContext* context = nullptr);

// The host's side of one input and one output bus. Like Ardour, the host processes the
// first channel in place; its other channels have buffers of their own.
struct HostBuses
{
    HostBuses (int numInputs, int numOutputs, int blockSize, double sampleRate);

    float* output (size_t channel) { return outputPointers[channel]; }

    // The root mean square of an output channel's block.
    double outputRms (size_t channel) const;

    // A 1 kHz sine at 0.5 in the first input channel, 440 Hz at 0.3 in the others (or
    // silence), from the given sample on; keeps a copy of the inputs in inputCopy. The
    // outputs not processed in place get stale data, as a host's buffers hold before
    // the plug-in writes them.
    void fill (int64_t firstSample, bool silent);

    static constexpr float stale = 0.75f;

    int blockSize;
    double sampleRate;
    std::vector<std::vector<float>> inputs, outputs, inputCopy;
    std::vector<float*> inputPointers, outputPointers;
};

// Drives the component in the order Ardour 7.3 uses after loading it: asks getBusInfo for
// the buses' channel counts, activates the event input and the audio buses, calls
// setupProcessing (real time, 32-bit), setBusArrangements with the given main input and
// output arrangements, setActive and setProcessing. The destructor stops processing and
// deactivates the component. Leave JUCE's own processing of the instance alone meanwhile.
class DirectProcessing
{
public:
    DirectProcessing (juce::AudioPluginInstance& instance,
                      Steinberg::Vst::SpeakerArrangement input,
                      Steinberg::Vst::SpeakerArrangement output,
                      double sampleRate,
                      int maxBlockSize);
    ~DirectProcessing();

    DirectProcessing (const DirectProcessing&) = delete;
    DirectProcessing& operator= (const DirectProcessing&) = delete;

    // The component was found and is processing.
    bool isProcessing() const { return processing; }

    // setBusArrangements' answer.
    Steinberg::tresult arrangementResult = Steinberg::kResultFalse;

    // The main buses' channel counts that getBusInfo reported before the arrangement.
    int loadInputChannels = 0;
    int loadOutputChannels = 0;

    // One block with host buses of the given channel counts. Allocates nothing when the
    // plug-in does not.
    Steinberg::tresult process (float* const* inputs, int numInputChannels, float* const* outputs, int numOutputChannels, int numSamples, Steinberg::Vst::IParameterChanges* changes = nullptr);

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::Vst::ProcessContext context {};
    bool processing = false;
};
} // namespace corvale::host
