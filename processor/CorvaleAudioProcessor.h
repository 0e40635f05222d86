#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "ParameterConstants.h"
#include "SpectralHoldEngine.h"

class CorvaleAudioProcessor : public juce::AudioProcessor,
                              private juce::Timer
{
public:
    static constexpr int midiLearnIdle = -1;
    static constexpr int midiLearnArmed = -2;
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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

private:
    static BusesProperties makeBusesProperties();
    void cacheRawParameterPointers();

    void timerCallback() override;
    void applyPendingMidiLearn();
    bool updateHoldState (bool holdParameterPressed, bool latchMode);
    void processSegment (juce::AudioBuffer<float>& buffer,
                         int startSample,
                         int numSamples,
                         const SpectralHoldEngine::Settings& settings);

    SpectralHoldEngine engine;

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
    std::atomic<int> midiLearnState { midiLearnIdle };
    std::atomic<bool> holdEngaged { false };
    std::atomic<int> stateGeneration { 0 };

private:
    // Hold-control state owned by the audio thread (and reset by prepareToPlay).
    int lastStateGeneration = 0;
    bool midiHoldDown = false;
    int midiHoldChannelMask = 0;
    int lastHoldMidiCc = corvale::holdMidiCcDefault;
    int lastHoldMidiChannel = corvale::holdMidiChannelDefault;
    bool lastDirectMidiActive = corvale::directMidiEnabledDefault;
    bool wasPressed = false;
    bool latched = false;
    bool lastLatchMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaleAudioProcessor)
};
