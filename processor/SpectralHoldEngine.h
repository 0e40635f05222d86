#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "RealFft.h"

// Spectral freeze engine: keeps a short input history, turns the stretch before a
// hold press into a spectral snapshot and resynthesises it beside the live input.
//
// A plain-data class: its state is public so that tests can inspect it; only the
// processor drives it, through prepare, reset and process. All memory is taken in
// prepare; process allocates, locks and blocks on nothing.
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

    // One held layer: a fixed spectrum resynthesised by overlap-add.
    struct Layer
    {
        std::array<std::vector<float>, 2> magnitudes;
        std::array<std::vector<float>, 2> outputRing; // N cells, each cleared when read
        std::array<std::vector<std::complex<double>>, 2> phasors;
        std::array<std::vector<std::complex<double>>, 2> phaseSteps; // unit rotation per hop
        int numChannels = 1;
        int readPosition = 0;
        int samplesUntilNextFrame = 0;
        int framesSinceRenormalise = 0;
        bool active = false;
    };

    // The capture in progress, cut into steps.
    struct CaptureState
    {
        enum Stage
        {
            transformFirstFrame = 0,
            analyseFirstFrame = 1,
            transformSecondFrame = 2,
            analyseSecondFrame = 3,
            primeLayer = 4
        };

        int stage = transformFirstFrame;
        int targetLayer = 0;
        int captureChannels = 1;
        int channel = 0;
        int nextBin = 1;
        int primingFramesLeft = 3;
        bool inProgress = false;
        int64_t pressTime = 0;
        int64_t captureSerial = 0;
        int64_t nextStepTime = 0;
        int64_t finishTime = 0;
    };

    SpectralHoldEngine() = default;

    // Sizes and initialises the engine for a sample rate; throws std::bad_alloc when
    // memory runs out (the engine then passes only the dry path until a preparation
    // succeeds).
    void prepare (double sampleRate, int numInputChannels);

    // Returns the hold machinery to no held sound and clock 0; keeps sizes and memory.
    void reset();

    // Runs one segment of a block in place.
    void process (juce::AudioBuffer<float>& buffer,
                  int startSample,
                  int numSamples,
                  int numInputChannels,
                  int numOutputChannels,
                  const Settings& settings);

    std::unique_ptr<RealFft> fft;
    std::array<std::vector<float>, 2> inputRing;
    std::array<std::vector<float>, 2> synthesisBuffer;
    std::array<std::vector<double>, 2> firstPhase;
    std::array<std::vector<uint8_t>, 2> binValid;
    std::vector<float> hannWindow;
    std::array<Layer, 2> layers;
    std::array<std::vector<float>, 2> captureFrames;
    std::vector<float> analysisBuffer;
    CaptureState capture;
    double sampleRate = 44100.0;
    double outputGain = 2.0 / 3.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double levelCoefficient = 0.0;
    float lastAttackSeconds = -1.0f;
    float lastReleaseSeconds = -1.0f;
    float dryGain = 1.0f;
    float effectGain = 1.0f;
    float layerGain = 0.0f;
    float dryTarget = 1.0f;
    float effectTarget = 1.0f;
    int fftSize = 0;
    int hopSize = 0;
    int numBins = 0;
    int ringMask = 0;
    int preparedChannels = 1;
    int currentChannels = 1;
    int requestedChannels = 1;
    int activeLayer = -1;
    int fadingLayer = -1;
    int crossfadePosition = 0;
    int crossfadeLength = 1;
    double crossfadeStart = 0.0;
    double crossfadeMix = 1.0;
    bool enabled = false;
    bool levelsInitialised = false;
    bool holdWasEngaged = false;
    bool captureRequested = false;
    bool hasCaptured = false;
    bool crossfadeShortened = false;
    int64_t sampleCounter = 0;
    int64_t requestTime = 0;
    int64_t lastCaptureStart = 0;
    int64_t pressSerial = 0;

    // True once a preparation has completed. While false (never prepared, or the last
    // preparation ran out of memory half-way, leaving sizes and buffers inconsistent)
    // process runs the dry path only and touches no buffer.
    bool buffersReady = false;

private:
    struct SamplePair
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    void updateSettings (const Settings& settings);
    void requestCapture();
    void scheduleCapture (int64_t time);
    void runCaptureStep (int64_t time);

    void beginCapture();
    void advanceCapture();
    void transformFrame (int offset);
    void analyseBins();
    void commitCapture();

    void synthesiseFrame (Layer& layer, int channel, int hopsBack);
    void advancePhasors (Layer& layer);
    SamplePair renderLayerSample (Layer& layer);
    SamplePair crossfadeWithFadingLayer (SamplePair held);
    void updateEnvelope();
    void endHeldSound();
};
