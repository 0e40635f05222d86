#include "CorvaleAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int allSoundOff = 120;
constexpr int allNotesOff = 123;

// Controllers from here up are channel mode messages: they are never learnt.
constexpr int firstReservedController = 120;

// A controller value from here up presses, below it releases.
constexpr int pressThreshold = 64;

// Releases may be set shorter than the parameter allows, down to this.
constexpr float shortestReleaseSeconds = 0.001f;

// A learnt code holds the controller in its low bits and the channel above them.
constexpr int learntControllerBits = 7;
constexpr int learntControllerMask = (1 << learntControllerBits) - 1;

// Two comparisons, so that a NaN passes through to the engine, which replaces it.
float limitTo (float value, float low, float high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// The whole part of the raw value of an integer or choice parameter, truncated toward
// zero. A host can store any float there: values beyond what an int holds give the
// nearest int, and NaN gives the parameter's lowest value.
int wholePart (float value, int lowest)
{
    constexpr float intLimit = 2147483648.0f; // 2^31, exactly

    if (std::isnan (value))
        return lowest;
    if (value >= intLimit)
        return std::numeric_limits<int>::max();
    if (value < -intLimit)
        return std::numeric_limits<int>::min();

    return static_cast<int> (value);
}
} // namespace

void CorvaleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    // Everything the block depends on is read once, here.
    const auto inputs = readHoldInputs();
    auto settings = readEngineSettings();

    resetBetweenBlocks (inputs);
    settings.holdEngaged = updateHoldState (inputs.holdPressed, inputs.latchMode);

    // Every hold-relevant Control Change splits the block, so that it acts from its own
    // sample on; while learning is armed, the first controller below the reserved ones
    // is learnt instead.
    const int numSamples = buffer.getNumSamples();
    int segmentStart = 0;

    for (const auto event : midiMessages)
    {
        const auto controlChange = readControlChange (event);

        if (! controlChange.has_value())
            continue;

        const int learnState = midiLearnState.load (std::memory_order_acquire);

        if (learnState == midiLearnIdle && isHoldRelevant (inputs, *controlChange))
        {
            // The samples before the event run with the old decision. An empty segment
            // still hands that decision to the engine.
            const int segmentEnd = juce::jlimit (segmentStart, numSamples, event.samplePosition);
            processSegment (buffer, segmentStart, segmentEnd - segmentStart, settings);

            applyHoldControlChange (*controlChange, inputs.holdPressed);
            settings.holdEngaged = updateHoldState (inputs.holdPressed, inputs.latchMode);
            segmentStart = segmentEnd;
        }
        else if (learnState == midiLearnArmed && controlChange->controller < firstReservedController)
        {
            learnController (*controlChange);
        }
    }

    processSegment (buffer, segmentStart, numSamples - segmentStart, settings);

    holdEngaged.store (settings.holdEngaged, std::memory_order_relaxed);
}

CorvaleAudioProcessor::HoldInputs CorvaleAudioProcessor::readHoldInputs() const
{
    HoldInputs inputs;
    inputs.holdPressed = rawHold->load (std::memory_order_acquire) >= 0.5f;

    const bool learnIdle = midiLearnState.load (std::memory_order_acquire) == midiLearnIdle;
    inputs.directMidiActive = learnIdle && rawDirectMidiEnabled->load (std::memory_order_acquire) >= 0.5f;

    inputs.holdMidiCc = readHoldMidiCc();
    inputs.holdMidiChannel = readHoldMidiChannel();
    inputs.stateGeneration = stateGeneration.load (std::memory_order_acquire);
    inputs.latchMode = wholePart (rawMode->load (std::memory_order_acquire), corvale::momentaryMode) == corvale::latchMode;
    return inputs;
}

int CorvaleAudioProcessor::readHoldMidiCc() const
{
    return wholePart (rawHoldMidiCc->load (std::memory_order_acquire), corvale::holdMidiCcOff);
}

int CorvaleAudioProcessor::readHoldMidiChannel() const
{
    return wholePart (rawHoldMidiChannel->load (std::memory_order_acquire), corvale::allMidiChannels);
}

SpectralHoldEngine::Settings CorvaleAudioProcessor::readEngineSettings() const
{
    using namespace corvale;

    SpectralHoldEngine::Settings settings;
    settings.effect = limitTo (rawEffectLevel->load (std::memory_order_acquire), levelRange.start, levelRange.end);
    settings.dry = limitTo (rawDryLevel->load (std::memory_order_acquire), levelRange.start, levelRange.end);
    settings.attackSeconds = limitTo (rawAttack->load (std::memory_order_acquire), attackRange.start, attackRange.end);
    settings.releaseSeconds = limitTo (rawRelease->load (std::memory_order_acquire), shortestReleaseSeconds, releaseRange.end);
    return settings;
}

void CorvaleAudioProcessor::resetHoldControl()
{
    // From released, with the MIDI settings of now.
    releaseMidiPresses (false);
    lastHoldMidiCc = readHoldMidiCc();
    lastHoldMidiChannel = readHoldMidiChannel();
    lastDirectMidiActive = rawDirectMidiEnabled->load (std::memory_order_acquire) >= 0.5f;
    lastLatchMode = false;
    lastStateGeneration = stateGeneration.load (std::memory_order_acquire);
}

void CorvaleAudioProcessor::resetBetweenBlocks (const HoldInputs& inputs)
{
    // A restored state drops every MIDI press and the latch, and edge detection restarts
    // from released so that a restored "hold" in Latch mode latches at once.
    const bool stateRestored = inputs.stateGeneration != lastStateGeneration;

    if (stateRestored)
    {
        releaseMidiPresses (false);
        lastStateGeneration = inputs.stateGeneration;
    }

    // New MIDI settings drop the MIDI presses and the latch; a "hold" that is already on
    // is not taken as a new press.
    if (inputs.holdMidiCc != lastHoldMidiCc || inputs.holdMidiChannel != lastHoldMidiChannel || inputs.directMidiActive != lastDirectMidiActive)
    {
        releaseMidiPresses (! stateRestored && inputs.holdPressed);
        lastHoldMidiCc = inputs.holdMidiCc;
        lastHoldMidiChannel = inputs.holdMidiChannel;
        lastDirectMidiActive = inputs.directMidiActive;
    }

    // A new mode clears the latch; edge detection restarts from released, so that
    // switching to Latch while "hold" is on latches at once.
    if (inputs.latchMode != lastLatchMode)
    {
        latched = false;
        wasPressed = false;
        lastLatchMode = inputs.latchMode;
    }
}

void CorvaleAudioProcessor::releaseMidiPresses (bool pressedBefore)
{
    midiHoldChannelMask = 0;
    midiHoldDown = false;
    latched = false;
    wasPressed = pressedBefore;
}

std::optional<CorvaleAudioProcessor::ControlChange> CorvaleAudioProcessor::readControlChange (const juce::MidiMessageMetadata& event)
{
    if (event.numBytes != 3 || (event.data[0] & 0xf0) != 0xb0)
        return std::nullopt;

    return ControlChange { event.data[0] & 0x0f, event.data[1], event.data[2] };
}

bool CorvaleAudioProcessor::isHoldRelevant (const HoldInputs& inputs, const ControlChange& event)
{
    const bool listenedChannel = inputs.holdMidiChannel == corvale::allMidiChannels || inputs.holdMidiChannel == event.channelIndex + 1;
    const bool holdController = event.controller == inputs.holdMidiCc || event.controller == allSoundOff || event.controller == allNotesOff;

    return inputs.directMidiActive && inputs.holdMidiCc >= 0 && listenedChannel && holdController;
}

void CorvaleAudioProcessor::applyHoldControlChange (const ControlChange& event, bool holdPressed)
{
    if (event.controller == allSoundOff || event.controller == allNotesOff)
    {
        releaseMidiPresses (holdPressed);
        return;
    }

    const int channelBit = 1 << event.channelIndex;

    if (event.value >= pressThreshold)
        midiHoldChannelMask |= channelBit;
    else
        midiHoldChannelMask &= ~channelBit;

    midiHoldDown = midiHoldChannelMask != 0;
}

void CorvaleAudioProcessor::learnController (const ControlChange& event)
{
    // Only an armed state may become a learnt code; if the editor cancelled meanwhile the
    // exchange fails and the event is dropped.
    auto expected = midiLearnArmed;
    midiLearnState.compare_exchange_strong (expected,
                                            packLearntController ({ event.controller, event.channelIndex + 1 }),
                                            std::memory_order_release,
                                            std::memory_order_relaxed);
}

int CorvaleAudioProcessor::packLearntController (LearntController learnt)
{
    return learnt.controller | (learnt.channel << learntControllerBits);
}

CorvaleAudioProcessor::LearntController CorvaleAudioProcessor::unpackLearntController (int code)
{
    return { code & learntControllerMask, code >> learntControllerBits };
}

bool CorvaleAudioProcessor::updateHoldState (bool holdParameterPressed, bool latchMode)
{
    const bool pressed = holdParameterPressed || midiHoldDown;
    const bool rising = pressed && ! wasPressed;
    wasPressed = pressed;

    if (latchMode)
    {
        if (rising)
            latched = ! latched;

        return latched;
    }

    return pressed;
}

void CorvaleAudioProcessor::processSegment (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const SpectralHoldEngine::Settings& settings)
{
    engine.process (buffer, startSample, numSamples, getTotalNumInputChannels(), getTotalNumOutputChannels(), settings);
}

void CorvaleAudioProcessor::timerCallback()
{
    applyPendingMidiLearn();
}

void CorvaleAudioProcessor::applyPendingMidiLearn()
{
    auto learnt = midiLearnState.load (std::memory_order_acquire);

    if (learnt < 0)
        return;

    // Claim the code; if the editor cancelled in the meantime there is nothing to apply.
    if (! midiLearnState.compare_exchange_strong (learnt, midiLearnApplying, std::memory_order_acq_rel))
        return;

    // Each change reaches the host as one complete gesture.
    auto setPlainParameterValue = [this] (const char* parameterId, float plainValue)
    {
        auto* parameter = parameters.getParameter (parameterId);
        const auto& range = parameter->getNormalisableRange();

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
        parameter->endChangeGesture();
    };

    const auto learntController = unpackLearntController (learnt);
    setPlainParameterValue (corvale::parameterIds::holdMidiCc, static_cast<float> (learntController.controller));
    setPlainParameterValue (corvale::parameterIds::holdMidiChannel, static_cast<float> (learntController.channel));
    setPlainParameterValue (corvale::parameterIds::directMidiEnabled, 1.0f);

    midiLearnState.store (midiLearnIdle, std::memory_order_release);
}
