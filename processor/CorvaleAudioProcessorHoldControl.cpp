#include "CorvaleAudioProcessor.h"

namespace
{
// Two comparisons, so that a NaN passes through to the engine, which replaces it.
float limitTo (float value, float low, float high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

constexpr int allSoundOff = 120;
constexpr int allNotesOff = 123;
constexpr int firstReservedController = 120;

// Releases may be set shorter than the parameter allows, down to this.
constexpr float shortestReleaseSeconds = 0.001f;
} // namespace

void CorvaleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    // Everything the block depends on is read once, here.
    const bool holdPressed = rawHold->load (std::memory_order_acquire) >= 0.5f;
    const bool learnIdle = midiLearnState.load (std::memory_order_acquire) == midiLearnIdle;
    const bool directMidiActive = learnIdle && rawDirectMidiEnabled->load (std::memory_order_acquire) >= 0.5f;
    const int holdCc = static_cast<int> (rawHoldMidiCc->load (std::memory_order_acquire));
    const int holdChannel = static_cast<int> (rawHoldMidiChannel->load (std::memory_order_acquire));
    const int generation = stateGeneration.load (std::memory_order_acquire);
    const bool latchMode = static_cast<int> (rawMode->load (std::memory_order_acquire)) == 1;
    const float effectLevel = rawEffectLevel->load (std::memory_order_acquire);
    const float dryLevel = rawDryLevel->load (std::memory_order_acquire);
    const float attack = rawAttack->load (std::memory_order_acquire);
    const float release = rawRelease->load (std::memory_order_acquire);

    // A restored state drops every MIDI press and the latch, and edge detection
    // restarts from released so that a restored "hold" in Latch mode latches at once.
    const bool stateRestored = generation != lastStateGeneration;

    if (stateRestored)
    {
        midiHoldDown = false;
        midiHoldChannelMask = 0;
        wasPressed = false;
        latched = false;
        lastStateGeneration = generation;
    }

    // New MIDI settings drop the MIDI presses and the latch; a "hold" that is already
    // on is not taken as a new press.
    if (holdCc != lastHoldMidiCc || holdChannel != lastHoldMidiChannel || directMidiActive != lastDirectMidiActive)
    {
        midiHoldDown = false;
        midiHoldChannelMask = 0;
        wasPressed = stateRestored ? false : holdPressed;
        lastHoldMidiCc = holdCc;
        lastHoldMidiChannel = holdChannel;
        latched = false;
        lastDirectMidiActive = directMidiActive;
    }

    if (latchMode != lastLatchMode)
    {
        latched = false;
        wasPressed = false;
        lastLatchMode = latchMode;
    }

    bool engaged = updateHoldState (holdPressed, latchMode);

    SpectralHoldEngine::Settings settings;
    settings.holdEngaged = engaged;
    settings.dry = limitTo (dryLevel, corvale::levelRange.start, corvale::levelRange.end);
    settings.effect = limitTo (effectLevel, corvale::levelRange.start, corvale::levelRange.end);
    settings.attackSeconds = limitTo (attack, corvale::attackRange.start, corvale::attackRange.end);
    settings.releaseSeconds = limitTo (release, shortestReleaseSeconds, corvale::releaseRange.end);

    const int numSamples = buffer.getNumSamples();
    int segmentStart = 0;

    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes != 3)
            continue;

        const auto* bytes = metadata.data;

        if ((bytes[0] & 0xf0) != 0xb0)
            continue;

        const int channelIndex = bytes[0] & 0x0f;
        const int controller = bytes[1];
        const int value = bytes[2];

        const int learnState = midiLearnState.load (std::memory_order_acquire);

        if (learnState == midiLearnIdle)
        {
            const bool listenedChannel = holdChannel == 0 || holdChannel == channelIndex + 1;
            const bool relevantController = controller == holdCc || controller == allSoundOff || controller == allNotesOff;

            if (! (directMidiActive && holdCc >= 0 && listenedChannel && relevantController))
                continue;

            // The samples before the event run with the old decision. An empty
            // segment still hands that decision to the engine.
            const int segmentEnd = metadata.samplePosition < segmentStart
                                       ? segmentStart
                                       : juce::jmin (metadata.samplePosition, numSamples);
            processSegment (buffer, segmentStart, segmentEnd - segmentStart, settings);

            if (controller == allSoundOff || controller == allNotesOff)
            {
                latched = false;
                wasPressed = holdPressed;
                midiHoldChannelMask = 0;
            }
            else if (value >= 64)
            {
                midiHoldChannelMask |= (1 << channelIndex);
            }
            else
            {
                midiHoldChannelMask &= ~(1 << channelIndex);
            }

            midiHoldDown = midiHoldChannelMask != 0;
            engaged = updateHoldState (holdPressed, latchMode);
            settings.holdEngaged = engaged;
            segmentStart = segmentEnd;
        }
        else if (learnState == midiLearnArmed && controller < firstReservedController)
        {
            // Only an armed state may become a learnt code; if the editor cancelled
            // meanwhile the exchange fails and the event is dropped.
            auto expected = midiLearnArmed;
            midiLearnState.compare_exchange_strong (expected,
                                                    controller + 128 * (channelIndex + 1),
                                                    std::memory_order_release,
                                                    std::memory_order_relaxed);
        }
    }

    processSegment (buffer, segmentStart, numSamples - segmentStart, settings);

    holdEngaged.store (engaged, std::memory_order_relaxed);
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

    setPlainParameterValue (corvale::parameterIds::holdMidiCc, static_cast<float> (learnt & 0x7f));
    setPlainParameterValue (corvale::parameterIds::holdMidiChannel, static_cast<float> (learnt >> 7));
    setPlainParameterValue (corvale::parameterIds::directMidiEnabled, 1.0f);

    midiLearnState.store (midiLearnIdle, std::memory_order_release);
}
