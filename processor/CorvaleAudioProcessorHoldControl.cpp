#include "CorvaleAudioProcessor.h"

void CorvaleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Interim: the "hold" parameter is the only hold source and the block is one segment.
    SpectralHoldEngine::Settings settings;
    settings.holdEngaged = rawHold->load() >= 0.5f;
    settings.dry = rawDryLevel->load();
    settings.effect = rawEffectLevel->load();
    settings.attackSeconds = rawAttack->load();
    settings.releaseSeconds = rawRelease->load();

    processSegment (buffer, 0, buffer.getNumSamples(), settings);
    holdEngaged.store (settings.holdEngaged, std::memory_order_relaxed);
}

bool CorvaleAudioProcessor::updateHoldState (bool, bool) { return false; }

void CorvaleAudioProcessor::processSegment (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const SpectralHoldEngine::Settings& settings)
{
    engine.process (buffer, startSample, numSamples, getTotalNumInputChannels(), getTotalNumOutputChannels(), settings);
}

void CorvaleAudioProcessor::timerCallback()
{
    applyPendingMidiLearn();
}

void CorvaleAudioProcessor::applyPendingMidiLearn() {}
