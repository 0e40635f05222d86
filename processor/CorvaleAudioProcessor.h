/*
 * Declares a JUCE audio processor that runs a SpectralHoldEngine, with "hold" pressed either by a
 * parameter or by a MIDI controller, in momentary or latch mode. Three public atomics carry state
 * between threads. midiLearnState goes from armed to a learnt code on the audio thread, and then
 * through applying back to idle on the timer. holdEngaged reports the block's decision, and a
 * change in stateGeneration marks a restored state. The audio-thread fields below compare each
 * block's inputs with the previous ones, so that MIDI presses, the latch and edge detection
 * restart when settings, mode or state change.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

#include "CheckedStateRestore.h"
#include "ParameterConstants.h"
#include "SpectralHoldEngine.h"

class CorvaleAudioProcessor : public juce::AudioProcessor,
                              public corvale::CheckedStateRestore,
                              private juce::Timer
{
public:
    // The three learn states are negative, so any non-negative value is a packed learnt
    // controller.
    static constexpr int midiLearnIdle = -1;
    static constexpr int midiLearnArmed = -2;
    // Set while the timer writes the learnt parameters. The audio thread neither learns nor
    // follows direct MIDI then, because both need another state.
    static constexpr int midiLearnApplying = -3;

    CorvaleAudioProcessor();
    ~CorvaleAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool restoreState (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The raw pointers below point into this tree's values.
    juce::AudioProcessorValueTreeState parameters;

private:
    // What the hold control reads from the parameters and the learn state at the start
    // of every block.
    struct HoldInputs
    {
        bool holdPressed = false; // the "hold" parameter is pressed
        bool directMidiActive = false; // learning is idle and "directMidiEnabled" is on
        int holdMidiCc = 0; // the hold controller; negative: none
        int holdMidiChannel = 0; // 0: all channels, n: MIDI channel n
        // Differs from lastStateGeneration after a restore, which drops the MIDI presses and the
        // latch.
        int stateGeneration = 0;
        // True only when the mode parameter's whole part equals latchMode.
        bool latchMode = false;
    };

    // A Control Change as the hold control reads it.
    struct ControlChange
    {
        int channelIndex; // 0 to 15: MIDI channel 1 to 16
        int controller;
        int value;
    };

    // A controller and its MIDI channel (1 to 16), as MIDI learn hands them over.
    struct LearntController
    {
        int controller;
        int channel;
    };

    static BusesProperties makeBusesProperties();
    bool writesReadableState (const juce::ValueTree& restored) const;
    void cacheRawParameterPointers();

    void timerCallback() override;
    void applyPendingMidiLearn();

    HoldInputs readHoldInputs() const;
    int readHoldMidiCc() const;
    int readHoldMidiChannel() const;
    SpectralHoldEngine::Settings readEngineSettings() const;
    void resetHoldControl();
    void resetBetweenBlocks (const HoldInputs& inputs);
    void releaseMidiPresses (bool pressedBefore);
    static std::optional<ControlChange> readControlChange (const juce::MidiMessageMetadata& event);
    static bool isHoldRelevant (const HoldInputs& inputs, const ControlChange& event);
    void applyHoldControlChange (const ControlChange& event, bool holdPressed);
    void learnController (const ControlChange& event);
    // The controller takes the low 7 bits and the channel sits above them: controller 64 on
    // channel 1 gives 64 | (1 << 7) = 192, never a negative learn state.
    static int packLearntController (LearntController learnt);
    static LearntController unpackLearntController (int code);
    // Returns the hold decision. In latch mode each rising edge of parameter-or-MIDI press toggles
    // `latched`.
    bool updateHoldState (bool holdParameterPressed, bool latchMode);
    void processSegment (juce::AudioBuffer<float>& buffer,
                         int startSample,
                         int numSamples,
                         const SpectralHoldEngine::Settings& settings);

    SpectralHoldEngine engine;

    // Set in the constructor and read with acquire at the start of every block.
    std::atomic<float>* rawHold = nullptr;
    std::atomic<float>* rawMode = nullptr;
    std::atomic<float>* rawEffectLevel = nullptr;
    std::atomic<float>* rawDryLevel = nullptr;
    std::atomic<float>* rawAttack = nullptr;
    std::atomic<float>* rawRelease = nullptr;
    std::atomic<float>* rawHoldMidiCc = nullptr;
    std::atomic<float>* rawHoldMidiChannel = nullptr;
    std::atomic<float>* rawDirectMidiEnabled = nullptr;

public:
    // Written by the audio thread, the timer and the editor; each hand-over uses compare_exchange,
    // so a cancel and a learn cannot both win.
    std::atomic<int> midiLearnState { midiLearnIdle };
    // Stored after every block and cleared on prepare and release; it is a flag only, with no
    // ordering against other data.
    std::atomic<bool> holdEngaged { false };
    std::atomic<int> stateGeneration { 0 };

private:
    // Hold-control state owned by the audio thread (and reset by prepareToPlay).
    int lastStateGeneration = 0;
    // True while any bit of midiHoldChannelMask is set.
    bool midiHoldDown = false;
    // Bit n stands for MIDI channel n + 1. A value of 64 or more sets it and a lower value clears
    // it.
    int midiHoldChannelMask = 0;
    // Together with the next two fields, this holds the MIDI settings last seen, for spotting
    // changes between blocks.
    int lastHoldMidiCc = corvale::holdMidiCcDefault;
    int lastHoldMidiChannel = corvale::holdMidiChannelDefault;
    bool lastDirectMidiActive = corvale::directMidiEnabledDefault;
    // The combined press seen at the last update, which is used for edge detection.
    bool wasPressed = false;
    bool latched = false;
    // A change of mode clears the latch.
    bool lastLatchMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaleAudioProcessor)
};
