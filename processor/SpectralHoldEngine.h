#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Spectral freeze engine: keeps a short input history, turns the stretch before a
// hold press into a spectral snapshot and resynthesises it beside the live input.
class SpectralHoldEngine
{
public:
    struct Settings
    {
        bool holdEngaged = false;
        float dry = 1.0f;
        float effect = 1.0f;
        float attackSeconds = 0.025f;
        float releaseSeconds = 0.35f;
    };

    SpectralHoldEngine() = default;

    void prepare (double sampleRate, int numInputChannels);
    void reset();
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  int numInputChannels, int numOutputChannels, const Settings& settings);
};
