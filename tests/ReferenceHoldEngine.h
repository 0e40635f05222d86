/*
 * Declares the slow reference hold engine that the equivalence tests drive call for call beside
 * SpectralHoldEngine, using that engine's Settings type. A capture moves through the numbered
 * stages of CaptureState and then fills one of two layers. Processing renders the active layer,
 * crossfades it with the fading one, and mixes it with the dry signal under gliding levels.
 */
#pragma once

#include "RealFft.h"
#include "SpectralHoldEngine.h"

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvale::test
{
// The hold engine's computation written the plain way: sample by sample, bin by bin, in
// double precision, with the analysis in angles (atan2, wrapped deviations, cosine and
// sine) and the resynthesis rewinding and advancing every phasor by complex
// multiplication. It is slow and kept only as the reference that the real engine must
// match sample for sample; it has the engine's interface and handles only prepared use.
class ReferenceHoldEngine
{
public:
    void prepare (double sampleRate, int numInputChannels);
    void reset();
    void process (juce::AudioBuffer<float>& buffer,
                  int startSample,
                  int numSamples,
                  int numInputChannels,
                  int numOutputChannels,
                  const SpectralHoldEngine::Settings& settings);

private:
    // One held sound, with per-channel magnitudes, phasors, per-hop phase steps and an output ring
    // for up to two channels, plus its own countdown to the next frame. The engine keeps two
    // layers, chosen by activeLayer and fadingLayer.
    struct Layer
    {
        std::array<std::vector<float>, 2> magnitudes;
        std::array<std::vector<float>, 2> outputRing;
        std::array<std::vector<std::complex<double>>, 2> phasors;
        std::array<std::vector<std::complex<double>>, 2> phaseSteps;
        int numChannels = 1;
        int readPosition = 0;
        int samplesUntilNextFrame = 0;
        int framesSinceRenormalise = 0;
        bool active = false;
    };

    struct CaptureState
    {
        // The steps of one capture, in the order their values give: two frames are each
        // transformed and then analysed, and then the target layer is primed.
        enum Stage
        {
            transformFirstFrame = 0,
            analyseFirstFrame = 1,
            transformSecondFrame = 2,
            analyseSecondFrame = 3,
            primeLayer = 4
        };

        // Kept as an int that holds one of the Stage values.
        int stage = transformFirstFrame;
        int targetLayer = 0;
        int captureChannels = 1;
        int channel = 0;
        int nextBin = 1;
        // Starts at three for each new CaptureState.
        int primingFramesLeft = 3;
        bool inProgress = false;
        int64_t pressTime = 0;
        int64_t captureSerial = 0;
        int64_t nextStepTime = 0;
        int64_t finishTime = 0;
    };

    struct SamplePair
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    void updateSettings (const SpectralHoldEngine::Settings& settings);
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

    std::unique_ptr<RealFft> fft;
    std::array<std::vector<float>, 2> inputRing;
    std::array<std::vector<float>, 2> synthesisBuffer;
    // Per-channel scratch that lasts across the capture stages: the phases of the first analysed
    // frame and a flag for each bin.
    std::array<std::vector<double>, 2> firstPhase;
    std::array<std::vector<uint8_t>, 2> binValid;
    std::vector<float> hannWindow;
    // Two layers, so a new capture can sound while the previous one fades.
    std::array<Layer, 2> layers;
    std::array<std::vector<float>, 2> captureFrames;
    std::vector<float> analysisBuffer;
    CaptureState capture;
    double sampleRate = 44100.0;
    // Starts at two thirds, the gain the prepare tests expect from an enabled engine.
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
    // -1 means no layer. After a first press the tests read 0 here.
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
};
} // namespace corvale::test
