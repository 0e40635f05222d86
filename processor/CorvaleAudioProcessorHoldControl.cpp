#include "CorvaleAudioProcessor.h"

void CorvaleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

bool CorvaleAudioProcessor::updateHoldState (bool, bool) { return false; }

void CorvaleAudioProcessor::processSegment (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                            const SpectralHoldEngine::Settings& settings)
{
    engine.process (buffer, startSample, numSamples, getTotalNumInputChannels(), getTotalNumOutputChannels(), settings);
}

void CorvaleAudioProcessor::timerCallback()
{
    applyPendingMidiLearn();
}

void CorvaleAudioProcessor::applyPendingMidiLearn() {}
