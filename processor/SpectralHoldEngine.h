#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "HoldEnvelope.h"
#include "LayerCrossfade.h"
#include "LevelSmoother.h"
#include "RealFft.h"

// Spectral freeze engine: keeps a short input history, turns the stretch before a
// hold press into a spectral snapshot and resynthesises it beside the live input.
//
// Driven only through prepare, reset and process; view gives a read-only summary of its
// state for inspection. All memory is taken in prepare; process allocates, locks and
// blocks on nothing.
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

    // A snapshot of the engine's state, for looking inside without touching it.
    struct View
    {
        double sampleRate = 0.0;
        int fftSize = 0; // N: 4096 or 8192 once prepared, 0 before
        int hopSize = 0;
        int numBins = 0;
        int preparedChannels = 0;
        bool enabled = false; // a press can capture: supported rate, transform checked
        double outputGain = 0.0; // gain on every synthesised sample

        int64_t sampleCounter = 0; // the engine's clock: samples since the last reset
        bool captureRequested = false; // a press waits for its capture to begin
        bool captureInProgress = false;
        int64_t requestTime = 0; // the last press sample
        int64_t lastCaptureStart = 0;

        int activeLayer = -1; // the sounding layer, -1 for none
        int fadingLayer = -1; // the layer fading out in a crossfade, -1 for none
        std::array<bool, 2> layerActive {};
        float layerGain = 0.0f; // the attack/release envelope

        int crossfadeLength = 0;
        double crossfadeStart = 0.0;
        double crossfadeMix = 1.0; // weight of the active layer
        bool crossfadeShortened = false;
    };

    SpectralHoldEngine() = default;

    SpectralHoldEngine (const SpectralHoldEngine&) = delete;
    SpectralHoldEngine& operator= (const SpectralHoldEngine&) = delete;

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

    View view() const noexcept;

    // The held magnitude of every bin (numBins values) of one channel of a layer; empty
    // before a preparation.
    const std::vector<float>& heldMagnitudes (int layer, int channel) const noexcept;

private:
    // One held layer: a fixed spectrum resynthesised by overlap-add. Each bin's value
    // turns by a fixed rotation per hop; values and rotations are complex numbers in
    // double precision (real and imaginary parts apart), so a layer keeps its pitch over
    // hours of hold.
    struct Layer
    {
        std::array<std::vector<float>, 2> magnitudes; // per bin
        std::array<std::vector<double>, 2> valueRe, valueIm; // per bin, in the next frame
        std::array<std::vector<double>, 2> stepRe, stepIm; // the rotation per hop, length 1
        std::array<std::vector<float>, 2> outputRing; // N cells, each cleared when read
        int numChannels = 1;
        int readPosition = 0; // the cell of the next output sample
        int samplesUntilNextFrame = 0;
        int framesSinceRenormalise = 0;
        bool active = false;
    };

    // The capture in progress, cut into steps.
    struct CaptureState
    {
        enum Stage
        {
            transformFirstFrame,
            transformSecondFrame,
            analyseBins,
            primeLayer
        };

        Stage stage = transformFirstFrame;
        int targetLayer = 0;
        int captureChannels = 1;
        int channel = 0;
        int nextBin = 1;
        int primingHopsBack = 3; // the priming frame to make next, in hops before the first output
        bool inProgress = false;
        int64_t pressTime = 0;
        int64_t captureSerial = 0;
        int64_t nextStepTime = 0;
        int64_t finishTime = 0;
    };

    // Settings and the hold edge.
    void updateSettings (const Settings& settings);
    void requestCapture();

    // Processing runs of samples over which nothing changes but the clock.
    int beginRun (int remaining);
    int samplesUntilSchedulingPoint() const;
    void readInput (const float* const* inputs, int numInputs, int offset, int count);
    void renderLayers (int count);
    void writeOutput (float* const* outputs, int numOutputs, int numInputs, int offset, int count) const;
    void recordInput (int count);
    void endHeldSound();

    // The capture.
    void scheduleCapture();
    void runCaptureStep();
    void beginCapture();
    void advanceCapture();
    void resetTargetLayer();
    void copyCapturedInput();
    void transformFrame (int offset, std::vector<float>& spectrum);
    void analyseBins();
    void measureBins (int first, int last);
    void carryPhasesForward (int first, int last);
    void primeNextFrame();
    void commitCapture();

    // The resynthesis.
    void makeFramesIfDue (Layer& layer);
    void synthesiseFrame (Layer& layer, int channel, int hopsBack, bool renormalise);
    void overlapAdd (Layer& layer, int channel, int hopsBack);
    void readLayer (Layer& layer, int count, float* left, float* right);

    std::unique_ptr<RealFft> fft;
    std::array<std::vector<float>, 2> inputRing; // the last 2N input samples per channel
    std::vector<float> hannWindow; // the analysis window
    std::vector<float> synthesisWindow; // the Hann window times the output gain and 1/N
    std::vector<double> nominalStepRe, nominalStepIm; // per bin, the advance of a sinusoid centred on it
    std::array<Layer, 2> layers;

    CaptureState capture;
    std::array<std::vector<float>, 2> captureFrames; // the N + hop samples before the press
    std::array<std::vector<float>, 2> frameSpectra; // the spectra of the two analysed frames
    std::vector<float> partialTurnRe, partialTurnIm; // per bin, a fraction of a hop's deviation from the nominal advance, as a rotation

    // Per-sample values of the run of samples being processed (fixed arrays: they serve
    // an unprepared engine too).
    static constexpr int maxRunLength = 256;
    using RunArray = std::array<float, maxRunLength>;
    std::array<RunArray, 2> runInput {}, runHeld {}, runFading {};
    RunArray runLayerGain {}, runEffectGain {}, runDryGain {};
    std::array<double, maxRunLength> runMix {}; // the crossfade's weight of the active layer

    LevelSmoother levels; // the dry and effect levels
    HoldEnvelope envelope; // of the held layers
    LayerCrossfade crossfade; // from the fading layer to the active one

    double sampleRate = 44100.0;
    double outputGain = 2.0 / 3.0;
    int fftSize = 0;
    int hopSize = 0;
    int numBins = 0;
    int ringMask = 0;
    int preparedChannels = 1;
    int currentChannels = 1;
    int requestedChannels = 1;
    int activeLayer = -1;
    bool enabled = false;
    bool holdWasEngaged = false;
    bool captureRequested = false;
    bool hasCaptured = false;
    int64_t sampleCounter = 0;
    int64_t requestTime = 0;
    int64_t lastCaptureStart = 0;
    int64_t pressSerial = 0;

    // True once a preparation has completed. While false (never prepared, or the last
    // preparation ran out of memory half-way, leaving sizes and buffers inconsistent)
    // process runs the dry path only and touches no buffer.
    bool buffersReady = false;
};
