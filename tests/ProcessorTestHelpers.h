#pragma once

#include "CorvaleAudioProcessor.h"

#include <gtest/gtest.h>

#include <vector>

// Small helpers shared by the processor-level tests.
namespace corvale::test
{
inline juce::RangedAudioParameter& parameter (CorvaleAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// Sets a parameter from its plain value, the way a host or an attachment does.
inline void setPlain (CorvaleAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

inline float plain (CorvaleAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline juce::MemoryBlock saveState (CorvaleAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (CorvaleAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Runs the message loop (the processor's timer lives there) until the condition holds
// or a generous deadline passes, so a loaded machine does not make tests flaky.
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMilliseconds = 10000)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        messageManager->runDispatchLoopUntil (5);
    }

    return true;
}

// Records what the processor tells the host about its parameters.
struct HostNotifications : private juce::AudioProcessorListener
{
    enum class Kind
    {
        begin,
        change,
        end
    };

    struct Entry
    {
        Kind kind;
        int index;

        bool operator== (const Entry& other) const { return kind == other.kind && index == other.index; }
    };

    explicit HostNotifications (CorvaleAudioProcessor& p)
        : processor (p) { processor.addListener (this); }
    ~HostNotifications() override { processor.removeListener (this); }

    std::vector<int> changedIndices() const
    {
        std::vector<int> result;
        for (const auto& entry : entries)
            if (entry.kind == Kind::change)
                result.push_back (entry.index);
        return result;
    }

    std::vector<Entry> entries;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        entries.push_back ({ Kind::change, index });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        entries.push_back ({ Kind::begin, index });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        entries.push_back ({ Kind::end, index });
    }

    CorvaleAudioProcessor& processor;
};
} // namespace corvale::test
