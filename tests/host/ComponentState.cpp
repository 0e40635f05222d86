#include "PluginHost.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <optional>
#include <vector>

namespace corvale::host
{
namespace
{
    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        instance.getExtensions (visitor);
        return visitor.component;
    }
} // namespace

juce::MemoryBlock readComponentState (juce::AudioPluginInstance& instance)
{
    auto* component = componentOf (instance);

    if (component == nullptr)
        return {};

    Steinberg::MemoryStream stream;

    if (component->getState (&stream) != Steinberg::kResultOk)
        return {};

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

namespace
{
    // One parameter's automation points within a block.
    class ParameterQueue : public Steinberg::Vst::IParamValueQueue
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

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return Steinberg::kResultFalse;

            offset = points[static_cast<size_t> (index)].first;
            value = points[static_cast<size_t> (index)].second;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override
        {
            index = getPointCount();
            points.emplace_back (offset, value);
            return Steinberg::kResultTrue;
        }

    private:
        Steinberg::Vst::ParamID id;
        std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
    };

    // The block's parameter changes: at most one queue here.
    class ParameterChanges : public Steinberg::Vst::IParameterChanges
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

        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
        {
            return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
        }

        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override
        {
            index = getParameterCount();
            queues.push_back (std::make_unique<ParameterQueue> (id));
            return queues.back().get();
        }

    private:
        std::vector<std::unique_ptr<ParameterQueue>> queues;
    };

    // The VST3 id of the wrapper's hidden parameter that carries a controller on a channel.
    std::optional<Steinberg::Vst::ParamID> controllerParameterId (juce::AudioPluginInstance& instance, int channel, int controller)
    {
        const auto name = "MIDI CC " + juce::String (channel - 1) + "|" + juce::String (controller);

        for (auto* parameter : instance.getParameters())
            if (parameter->getName (1024) == name)
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                    return static_cast<Steinberg::Vst::ParamID> (hosted->getParameterID().getLargeIntValue());

        return std::nullopt;
    }
} // namespace

bool processWithControllerChange (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int channel, int controller, int value, int sampleOffset)
{
    auto* component = componentOf (instance);

    if (component == nullptr)
        return false;

    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (component);

    if (processor == nullptr)
        return false;

    ParameterChanges changes;

    if (sampleOffset >= 0)
    {
        const auto id = controllerParameterId (instance, channel, controller);

        if (! id.has_value())
            return false;

        Steinberg::int32 index = 0;
        changes.addParameterData (*id, index)->addPoint (sampleOffset, value / 127.0, index);
    }

    Steinberg::Vst::AudioBusBuffers input, output;
    input.numChannels = output.numChannels = buffer.getNumChannels();
    input.channelBuffers32 = output.channelBuffers32 = const_cast<float**> (buffer.getArrayOfWritePointers());

    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = buffer.getNumSamples();
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = &changes;

    return processor->process (data) == Steinberg::kResultOk;
}
} // namespace corvale::host
