#include "SpectralHoldEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

// The Hann window applied twice (analysis and synthesis) and overlap-added at a quarter
// of its length sums to 1.5: the output gain is its inverse.
constexpr double hannOverlapSum = 1.5;

// The bins' values are put back to their magnitudes once every this many hops: often
// enough that rounding never moves a level audibly, rarely enough to cost nothing.
constexpr int renormalisePeriod = 32;

// An envelope released below this gain (-100 dB) has faded out: the held sound ends.
constexpr float silenceFloor = 1e-5f;

// The largest error of the transform's impulse round trip that the self-test accepts.
constexpr double selfTestTolerance = 1e-4;

// Time constant of the dry and effect level smoothing.
constexpr double levelSmoothingSeconds = 0.01;

// The shortest crossfade between two layers, and the length a press cuts a running one to.
constexpr double shortCrossfadeSeconds = 0.01;

// A press waits at most this many hops for its capture to begin: the input ring of 2N
// samples holds the N + hop samples before the press for N + hop + 3 hops = 2N samples.
constexpr int maxCaptureDelayHops = 3;

// A new layer's ring is primed with the frames that began 3, 2, 1 and 0 hops before its
// first output sample, as if it had been playing.
constexpr int primingFrames = 4;

// At the large transform size a capture advances one step on every multiple of this
// many samples, so that no such stretch carries more than one transform or one batch of
// analysed bins.
constexpr int captureStepInterval = 64;
constexpr int largeFftSize = 8192;

// Bins analysed in one capture step.
constexpr int binsPerStep = 512;

// The samples from the begin of a capture at the large size to its commit: per channel
// a step for each of the two frames' transforms, the bin batches and the priming frames,
// one step every captureStepInterval samples, the first on the begin sample.
int64_t largeCaptureDuration (int numBins, int channels)
{
    const int binSteps = (numBins - 2 + binsPerStep - 1) / binsPerStep;
    const int stepsPerChannel = 2 + binSteps + primingFrames;
    return static_cast<int64_t> ((stepsPerChannel * channels - 1) * captureStepInterval);
}

// Maps onto [-pi, pi).
double wrapPhase (double x)
{
    return x - std::floor ((x + pi) / twoPi) * twoPi;
}

bool isNearRate (double rate, double nominal)
{
    return std::abs (rate - nominal) < 0.01;
}

// A finite check that compilers can vectorise (a NaN fails the comparison).
bool isFinite (float x)
{
    return std::abs (x) <= std::numeric_limits<float>::max();
}

template <typename Vector>
void resizeAndClear (Vector& v, size_t size)
{
    v.resize (size);
    std::fill (v.begin(), v.end(), typename Vector::value_type {});
}

// One-pole smoothing of a gain toward its target, one value per sample. Once a step
// leaves the gain unchanged it stays there, so the rest is filled without computing.
template <typename Step>
float smooth (float gain, float* out, int count, Step&& step)
{
    for (int i = 0; i < count; ++i)
    {
        const float next = step (gain);
        out[i] = next;

        if (next == gain)
        {
            std::fill (out + i + 1, out + count, next);
            break;
        }

        gain = next;
    }

    return gain;
}

//==============================================================================
// The loops that run for every sample or every bin. Where the toolchain can pick a version
// when the module loads, each is built twice: for any x86-64 processor, and for those with
// AVX2 and FMA, which do the same work in wider vectors (a fused multiply-add may round the
// last bit differently).
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && ! defined(CORVALE_NO_TARGET_CLONES)
#define CORVALE_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define CORVALE_VECTOR_CLONES
#endif

// destination = source, with every value that is not finite replaced by 0.
CORVALE_VECTOR_CLONES
void copyFinite (const float* source, float* destination, int count)
{
    for (int i = 0; i < count; ++i)
        destination[i] = isFinite (source[i]) ? source[i] : 0.0f;
}

// Writes the bins' values into an interleaved spectrum, then turns each by its rotation.
CORVALE_VECTOR_CLONES
void emitAndRotateBins (double* valueRe, double* valueIm, const double* stepRe, const double* stepIm, float* spectrum, int first, int last)
{
    for (int i = first; i < last; ++i)
    {
        const double re = valueRe[i];
        const double im = valueIm[i];
        spectrum[2 * i] = static_cast<float> (re);
        spectrum[2 * i + 1] = static_cast<float> (im);
        valueRe[i] = re * stepRe[i] - im * stepIm[i];
        valueIm[i] = im * stepRe[i] + re * stepIm[i];
    }
}

// Scales each bin's value back to its magnitude (a value of length 0 stays 0).
CORVALE_VECTOR_CLONES
void restoreMagnitudes (double* valueRe, double* valueIm, const float* magnitudes, int first, int last)
{
    for (int i = first; i < last; ++i)
    {
        const double length = std::sqrt (valueRe[i] * valueRe[i] + valueIm[i] * valueIm[i]);
        const double scale = length > 0.0 ? static_cast<double> (magnitudes[i]) / length : 0.0;
        valueRe[i] *= scale;
        valueIm[i] *= scale;
    }
}

// ring += frame x window, dropping products that are not finite.
CORVALE_VECTOR_CLONES
void addWindowed (float* ring, const float* frame, const float* window, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float v = frame[k] * window[k];
        ring[k] += isFinite (v) ? v : 0.0f;
    }
}

// Moves ring cells out (a value that is not finite as 0), clearing them.
CORVALE_VECTOR_CLONES
void takeCells (float* ring, float* out, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float v = ring[k];
        out[k] = isFinite (v) ? v : 0.0f;
        ring[k] = 0.0f;
    }
}

// The crossfade's weight of the active layer at positions first + 1 ... first + count of
// length: a smoothstep from start to 1.
CORVALE_VECTOR_CLONES
void smoothstepWeights (double* mix, double start, int first, double length, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const double t = static_cast<double> (first + i + 1) / length;
        mix[i] = start + (3.0 - 2.0 * t) * ((1.0 - start) * t * t);
    }
}

// The angle of a unit vector (x, y), as atan2 (y, x), within 3e-7 rad: a minimax
// polynomial for atan on [0, tan(pi/8)], after folding the vector into the first octant
// and that octant into this range, in operations that vectorise.
inline float unitVectorAngle (float x, float y)
{
    constexpr float quarterPi = 0.785398163f;
    constexpr float halfPi = 1.570796327f;
    constexpr float piFloat = 3.141592654f;
    constexpr float tanEighthPi = 0.414213562f;

    const float ax = std::abs (x);
    const float ay = std::abs (y);
    const float a = std::min (ax, ay) / std::max (ax, ay); // a unit vector has a side >= 1/sqrt 2
    const bool folded = a > tanEighthPi;
    const float z = folded ? (a - 1.0f) / (a + 1.0f) : a;
    const float z2 = z * z;
    const float p = (((0.0805374449538f * z2 - 0.138776856032f) * z2 + 0.199777106478f) * z2 - 0.333329491539f) * z2 * z + z;

    float angle = folded ? quarterPi + p : p;
    angle = ay > ax ? halfPi - angle : angle;
    angle = x < 0.0f ? piFloat - angle : angle;
    return y < 0.0f ? -angle : angle;
}

// Per bin, the turn by fraction (0 ... 1) of the angle by which the bin's rotation per hop
// deviates from its nominal advance. The half angle's sine and cosine come from their
// series (within 1e-7 on [-pi/2, pi/2]), and the turn is the half turn squared.
CORVALE_VECTOR_CLONES
void partialTurns (const double* stepRe, const double* stepIm, const double* nominalRe, const double* nominalIm, float fraction, float* turnRe, float* turnIm, int first, int last)
{
    for (int i = first; i < last; ++i)
    {
        const auto deviationRe = static_cast<float> (stepRe[i] * nominalRe[i] + stepIm[i] * nominalIm[i]);
        const auto deviationIm = static_cast<float> (stepIm[i] * nominalRe[i] - stepRe[i] * nominalIm[i]);
        const float h = 0.5f * fraction * unitVectorAngle (deviationRe, deviationIm);
        const float h2 = h * h;
        const float sine = h * (1.0f + h2 * (-1.0f / 6.0f + h2 * (1.0f / 120.0f + h2 * (-1.0f / 5040.0f + h2 * (1.0f / 362880.0f + h2 * (-1.0f / 39916800.0f))))));
        const float cosine = 1.0f + h2 * (-0.5f + h2 * (1.0f / 24.0f + h2 * (-1.0f / 720.0f + h2 * (1.0f / 40320.0f + h2 * (-1.0f / 3628800.0f + h2 * (1.0f / 479001600.0f))))));
        turnRe[i] = cosine * cosine - sine * sine;
        turnIm[i] = 2.0f * sine * cosine;
    }
}

// held = held x mix + fading x (1 - mix).
CORVALE_VECTOR_CLONES
void blend (float* held, const float* fading, const double* mix, int count)
{
    for (int i = 0; i < count; ++i)
        held[i] = static_cast<float> (static_cast<double> (held[i]) * mix[i] + static_cast<double> (fading[i]) * (1.0 - mix[i]));
}

// One output channel: held x layer gain x effect gain + dry gain x dry.
CORVALE_VECTOR_CLONES
void mixChannel (float* out, const float* held, const float* dry, const float* layerGain, const float* effectGain, const float* dryGain, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = held[i] * (layerGain[i] * effectGain[i]) + dryGain[i] * dry[i];
}

// The one output of a mono output bus: the held pair's mean x layer gain x effect gain +
// dry gain x the mean of the two inputs (two input channels) or the first input.
CORVALE_VECTOR_CLONES
void mixMono (float* out, const float* held0, const float* held1, const float* in0, const float* in1, bool twoInputs, const float* layerGain, const float* effectGain, const float* dryGain, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float w = layerGain[i] * effectGain[i];
        const float dry = twoInputs ? (in1[i] + in0[i]) * 0.5f : in0[i];
        out[i] = ((held1[i] + held0[i]) * 0.5f) * w + dryGain[i] * dry;
    }
}
} // namespace

//==============================================================================
void SpectralHoldEngine::prepare (double newSampleRate, int numInputChannels)
{
    enabled = false;
    buffersReady = false;

    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;

    const bool standardRate = isNearRate (sampleRate, 44100.0) || isNearRate (sampleRate, 48000.0);
    const bool highRate = isNearRate (sampleRate, 88200.0) || isNearRate (sampleRate, 96000.0);

    const int order = highRate ? 13 : 12;
    fftSize = 1 << order;
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    ringMask = 2 * fftSize - 1;

    preparedChannels = juce::jlimit (1, 2, numInputChannels);

    // The new transform is complete before it replaces the old one.
    auto newFft = std::make_unique<RealFft> (order);
    fft = std::move (newFft);

    const auto n = static_cast<size_t> (fftSize);
    const auto bins = static_cast<size_t> (numBins);

    hannWindow.resize (n);
    synthesisWindow.resize (n);

    for (size_t i = 0; i < n; ++i)
        hannWindow[i] = static_cast<float> (0.5 - 0.5 * std::cos ((static_cast<double> (i) * twoPi) / static_cast<double> (fftSize)));

    for (size_t c = 0; c < 2; ++c)
    {
        resizeAndClear (inputRing[c], 2 * n);
        captureFrames[c].resize (n + static_cast<size_t> (hopSize));
        frameSpectra[c].resize (n + 2);
    }

    for (auto& layer : layers)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            layer.magnitudes[c].resize (bins);
            layer.valueRe[c].resize (bins);
            layer.valueIm[c].resize (bins);
            layer.stepRe[c].resize (bins);
            layer.stepIm[c].resize (bins);
            resizeAndClear (layer.outputRing[c], n);
        }
    }

    // The advance per hop of a sinusoid centred on each bin, as a unit rotation: the step
    // of a bin whose phase could not be measured in both frames.
    nominalStepRe.resize (bins);
    nominalStepIm.resize (bins);
    partialTurnRe.resize (bins);
    partialTurnIm.resize (bins);

    for (size_t i = 0; i < bins; ++i)
    {
        const double w = wrapPhase (((static_cast<double> (i) * twoPi) * hopSize) / fftSize);
        const double r = std::hypot (std::cos (w), std::sin (w));
        nominalStepRe[i] = std::cos (w) / r;
        nominalStepIm[i] = std::sin (w) / r;
    }

    // Self-test: an impulse must come back from a forward and inverse transform.
    std::vector<float> testBuffer (2 * n, 0.0f);
    testBuffer[0] = 1.0f;
    fft->forward (testBuffer.data());
    fft->inverse (testBuffer.data());

    const auto g = static_cast<double> (testBuffer[0]);
    double e = 0.0;

    for (size_t i = 1; i < n; ++i)
        e = std::max (e, std::abs (static_cast<double> (testBuffer[i])));

    enabled = (standardRate || highRate) && std::isfinite (g) && std::abs (g - 1.0) < selfTestTolerance && e < selfTestTolerance;
    outputGain = enabled ? 1.0 / (g * hannOverlapSum) : 0.0;

    // The synthesis window carries the output gain and the inverse transform's 1/N.
    for (size_t i = 0; i < n; ++i)
        synthesisWindow[i] = static_cast<float> (static_cast<double> (hannWindow[i]) * outputGain / fftSize);

    levelCoefficient = std::exp (-1.0 / (sampleRate * levelSmoothingSeconds));

    reset();
    buffersReady = true;
}

void SpectralHoldEngine::reset()
{
    for (auto& ring : inputRing)
        std::fill (ring.begin(), ring.end(), 0.0f);

    endHeldSound();

    capture.inProgress = false;
    lastAttackSeconds = -1.0f;
    lastReleaseSeconds = -1.0f;
    sampleCounter = 0;
    requestTime = 0;
    lastCaptureStart = 0;
    pressSerial = 0;
    levelsInitialised = false;
    holdWasEngaged = false;
    captureRequested = false;
    hasCaptured = false;
    layerGain = 0.0f;
}

SpectralHoldEngine::View SpectralHoldEngine::view() const noexcept
{
    View v;
    v.sampleRate = sampleRate;
    v.fftSize = fftSize;
    v.hopSize = hopSize;
    v.numBins = numBins;
    v.preparedChannels = preparedChannels;
    v.enabled = enabled;
    v.outputGain = outputGain;
    v.sampleCounter = sampleCounter;
    v.captureRequested = captureRequested;
    v.captureInProgress = capture.inProgress;
    v.requestTime = requestTime;
    v.lastCaptureStart = lastCaptureStart;
    v.activeLayer = activeLayer;
    v.fadingLayer = fadingLayer;
    v.layerActive = { layers[0].active, layers[1].active };
    v.layerGain = layerGain;
    v.crossfadeLength = crossfadeLength;
    v.crossfadeStart = crossfadeStart;
    v.crossfadeMix = crossfadeMix;
    v.crossfadeShortened = crossfadeShortened;
    return v;
}

const std::vector<float>& SpectralHoldEngine::heldMagnitudes (int layer, int channel) const noexcept
{
    return layers[(size_t) juce::jlimit (0, 1, layer)].magnitudes[(size_t) juce::jlimit (0, 1, channel)];
}

//==============================================================================
void SpectralHoldEngine::process (juce::AudioBuffer<float>& buffer,
                                  int startSample,
                                  int numSamples,
                                  int numInputChannels,
                                  int numOutputChannels,
                                  const Settings& settings)
{
    juce::ScopedNoDenormals noDenormals;

    const int bufferChannels = buffer.getNumChannels();
    const int bufferSamples = buffer.getNumSamples();
    const int first = juce::jlimit (0, bufferSamples, startSample);
    const int count = juce::jlimit (0, bufferSamples - first, numSamples);
    const int inputs = juce::jlimit (0, std::min (bufferChannels, 2), numInputChannels);
    const int outputs = juce::jlimit (0, bufferChannels, numOutputChannels);

    currentChannels = inputs == 1 ? 1 : preparedChannels;

    updateSettings (settings);

    // Hold edge: a press asks for a capture, a release cancels a pending or running one.
    if (settings.holdEngaged)
    {
        if (! holdWasEngaged && enabled)
            requestCapture();
    }
    else if (captureRequested || capture.inProgress)
    {
        captureRequested = false;
        capture.inProgress = false;
        ++pressSerial;
    }

    holdWasEngaged = settings.holdEngaged;

    if (count == 0)
        return;

    const float* inputData[2] = { nullptr, nullptr };
    for (int c = 0; c < inputs; ++c)
        inputData[c] = buffer.getReadPointer (c, first);

    float* outputData[2] = { nullptr, nullptr };
    for (int c = 0; c < std::min (outputs, 2); ++c)
        outputData[c] = buffer.getWritePointer (c, first);

    for (int c = 2; c < outputs; ++c)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (c, first), count);

    // Sample by sample the engine would schedule the capture, render the layers, move the
    // envelope and the levels, write the output and record the input. It does the same
    // in runs of samples that contain no capture step, no new frame, no crossfade end
    // and no end of the held sound except on their first or last sample.
    for (int done = 0; done < count;)
    {
        int length = beginRun (count - done);
        bool heldSoundEnds = false;
        length = computeEnvelope (length, heldSoundEnds);

        readInput (inputData, inputs, done, length);
        computeLevels (length);
        renderLayers (length);

        if (heldSoundEnds)
            endHeldSound();

        writeOutput (outputData, outputs, inputs, done, length);
        recordInput (length);

        sampleCounter += length;
        done += length;
    }
}

void SpectralHoldEngine::updateSettings (const Settings& settings)
{
    auto take = [] (float value, float fallback, float low, float high)
    {
        return std::isfinite (value) ? juce::jlimit (low, high, value) : fallback;
    };

    dryTarget = take (settings.dry, 1.0f, 0.0f, 1.25f);
    effectTarget = take (settings.effect, 0.0f, 0.0f, 1.25f);
    const float attack = take (settings.attackSeconds, 0.02f, 0.001f, 2.0f);
    const float release = take (settings.releaseSeconds, 0.25f, 0.001f, 5.0f);

    if (! levelsInitialised)
    {
        levelsInitialised = true;
        dryGain = dryTarget;
        effectGain = effectTarget;
    }

    if (attack != lastAttackSeconds)
    {
        lastAttackSeconds = attack;
        attackCoefficient = std::exp (-1.0 / (sampleRate * static_cast<double> (attack)));
    }

    if (release != lastReleaseSeconds)
    {
        lastReleaseSeconds = release;
        releaseCoefficient = std::exp (-1.0 / (sampleRate * static_cast<double> (release)));
    }
}

void SpectralHoldEngine::requestCapture()
{
    capture.inProgress = false;

    captureRequested = true;
    requestedChannels = currentChannels;
    ++pressSerial;
    requestTime = sampleCounter;

    // A press during a crossfade cuts it to 10 ms from where it stands, once.
    if (fadingLayer >= 0 && ! crossfadeShortened)
    {
        crossfadeShortened = true;
        crossfadeStart = crossfadeMix;
        crossfadePosition = 0;
        crossfadeLength = std::max (1, static_cast<int> (std::ceil (sampleRate * shortCrossfadeSeconds)));
    }
}

//==============================================================================
int SpectralHoldEngine::beginRun (int remaining)
{
    int length = std::min (remaining, maxRunLength);

    if (! buffersReady)
        return length;

    if (captureRequested || capture.inProgress)
    {
        if (fftSize != largeFftSize || (sampleCounter & (captureStepInterval - 1)) == 0)
            scheduleCapture();

        length = std::min (length, samplesUntilSchedulingPoint());
    }

    for (int index : { activeLayer, fadingLayer })
    {
        if (index >= 0)
        {
            auto& layer = layers[(size_t) index];
            makeFramesIfDue (layer);
            length = std::min (length, layer.samplesUntilNextFrame);
        }
    }

    if (fadingLayer >= 0)
        length = std::min (length, crossfadeLength - crossfadePosition);

    return std::max (length, 1);
}

int SpectralHoldEngine::samplesUntilSchedulingPoint() const
{
    if (! captureRequested && ! capture.inProgress)
        return maxRunLength;

    if (fftSize == largeFftSize)
        return captureStepInterval - static_cast<int> (sampleCounter & (captureStepInterval - 1));

    // At the small size a capture runs whole within one sample: a request still waiting
    // is held back by a running crossfade (whose end ends the run) or by the spacing of
    // capture begins.
    if (hasCaptured && sampleCounter - lastCaptureStart < hopSize)
        return static_cast<int> (lastCaptureStart + hopSize - sampleCounter);

    return maxRunLength;
}

void SpectralHoldEngine::readInput (const float* const* inputs, int numInputs, int offset, int count)
{
    for (int c = 0; c < 2; ++c)
    {
        auto& in = runInput[(size_t) c];

        if (c < numInputs)
        {
            copyFinite (inputs[c] + offset, in.data(), count);
        }
        else if (numInputs == 1)
        {
            std::copy (runInput[0].begin(), runInput[0].begin() + count, in.begin());
        }
        else
        {
            std::fill (in.begin(), in.begin() + count, 0.0f);
        }
    }
}

int SpectralHoldEngine::computeEnvelope (int count, bool& heldSoundEnds)
{
    // The held layers rise while hold is engaged and a layer sounds, otherwise fall.
    const bool up = holdWasEngaged && activeLayer >= 0;
    const double target = up ? 1.0 : 0.0;
    const double coefficient = up ? attackCoefficient : releaseCoefficient;

    for (int i = 0; i < count; ++i)
    {
        float next = static_cast<float> (target + coefficient * (static_cast<double> (layerGain) - target));

        if (! up && next < silenceFloor)
        {
            next = 0.0f;

            // The run ends with the held sound.
            if (activeLayer >= 0)
            {
                runLayerGain[(size_t) i] = 0.0f;
                layerGain = 0.0f;
                heldSoundEnds = true;
                return i + 1;
            }
        }

        runLayerGain[(size_t) i] = next;

        if (next == layerGain)
        {
            std::fill (runLayerGain.begin() + i + 1, runLayerGain.begin() + count, next);
            break;
        }

        layerGain = next;
    }

    return count;
}

void SpectralHoldEngine::computeLevels (int count)
{
    auto step = [this] (float target)
    {
        return [this, target] (float gain)
        { return static_cast<float> (static_cast<double> (target) + levelCoefficient * static_cast<double> (gain - target)); };
    };

    dryGain = smooth (dryGain, runDryGain.data(), count, step (dryTarget));
    effectGain = smooth (effectGain, runEffectGain.data(), count, step (effectTarget));
}

void SpectralHoldEngine::renderLayers (int count)
{
    if (activeLayer >= 0 && buffersReady)
    {
        readLayer (layers[(size_t) activeLayer], count, runHeld[0].data(), runHeld[1].data());
    }
    else
    {
        std::fill (runHeld[0].begin(), runHeld[0].begin() + count, 0.0f);
        std::fill (runHeld[1].begin(), runHeld[1].begin() + count, 0.0f);
    }

    if (fadingLayer >= 0 && buffersReady)
    {
        readLayer (layers[(size_t) fadingLayer], count, runFading[0].data(), runFading[1].data());
        crossfade (count);
    }
}

void SpectralHoldEngine::crossfade (int count)
{
    // A smoothstep from crossfadeStart to 1 over crossfadeLength samples; the run ends at
    // the latest on the crossfade's last sample, so t never exceeds 1.
    auto* mix = runMix.data();
    smoothstepWeights (mix, crossfadeStart, crossfadePosition, static_cast<double> (crossfadeLength), count);

    for (size_t c = 0; c < 2; ++c)
        blend (runHeld[c].data(), runFading[c].data(), mix, count);

    crossfadePosition += count;
    crossfadeMix = mix[count - 1];

    if (crossfadePosition >= crossfadeLength)
    {
        layers[(size_t) fadingLayer].active = false;
        crossfadeMix = 1.0;
        fadingLayer = -1;
        crossfadeShortened = false;
    }
}

void SpectralHoldEngine::writeOutput (float* const* outputs, int numOutputs, int numInputs, int offset, int count) const
{
    if (numOutputs == 1)
    {
        mixMono (outputs[0] + offset, runHeld[0].data(), runHeld[1].data(), runInput[0].data(), runInput[1].data(), numInputs == 2, runLayerGain.data(), runEffectGain.data(), runDryGain.data(), count);
    }
    else if (numOutputs >= 2)
    {
        for (size_t c = 0; c < 2; ++c)
            mixChannel (outputs[c] + offset, runHeld[c].data(), runInput[c].data(), runLayerGain.data(), runEffectGain.data(), runDryGain.data(), count);
    }
}

void SpectralHoldEngine::recordInput (int count)
{
    if (! buffersReady)
        return;

    const auto ringSize = static_cast<int64_t> (ringMask) + 1;
    const auto start = static_cast<int> (sampleCounter & ringMask);
    const int firstPart = static_cast<int> (std::min<int64_t> (count, ringSize - start));

    for (size_t c = 0; c < 2; ++c)
    {
        const auto* in = runInput[c].data();
        auto* ring = inputRing[c].data();
        std::copy (in, in + firstPart, ring + start);
        std::copy (in + firstPart, in + count, ring);
    }
}

void SpectralHoldEngine::endHeldSound()
{
    for (auto& layer : layers)
    {
        layer.active = false;
        layer.readPosition = 0;
        layer.samplesUntilNextFrame = 0;
        layer.framesSinceRenormalise = 0;
    }

    crossfadeMix = 1.0;
    activeLayer = -1;
    fadingLayer = -1;
    crossfadeStart = 0.0;
    crossfadeShortened = false;
}

//==============================================================================
void SpectralHoldEngine::scheduleCapture()
{
    const int64_t time = sampleCounter;

    if (capture.inProgress)
    {
        runCaptureStep();
        return;
    }

    // A waiting press is held back while a crossfade runs and until a hop has passed
    // since the previous capture began.
    if (! captureRequested || fadingLayer >= 0 || (hasCaptured && time - lastCaptureStart < hopSize))
        return;

    if (static_cast<uint64_t> (time - requestTime) > static_cast<uint64_t> (maxCaptureDelayHops * hopSize))
    {
        captureRequested = false;
        return;
    }

    beginCapture();
    runCaptureStep();
}

void SpectralHoldEngine::runCaptureStep()
{
    if (fftSize == largeFftSize)
    {
        if (sampleCounter == capture.nextStepTime)
        {
            advanceCapture();
            capture.nextStepTime += captureStepInterval;
        }
        else
        {
            capture.inProgress = false;
        }

        return;
    }

    while (capture.inProgress)
        advanceCapture();
}

void SpectralHoldEngine::beginCapture()
{
    const int64_t time = sampleCounter;

    capture.inProgress = true;
    captureRequested = false;
    hasCaptured = true;
    lastCaptureStart = time;

    capture.stage = CaptureState::transformFirstFrame;
    capture.targetLayer = activeLayer == 0 ? 1 : 0;
    capture.captureChannels = requestedChannels;
    capture.channel = 0;
    capture.nextBin = 1;
    capture.primingHopsBack = primingFrames - 1;

    capture.pressTime = requestTime;
    capture.captureSerial = pressSerial;

    // At the small size the whole capture runs within the begin sample.
    capture.nextStepTime = time;
    capture.finishTime = time + (fftSize == largeFftSize ? largeCaptureDuration (numBins, capture.captureChannels) : 0);
}

void SpectralHoldEngine::advanceCapture()
{
    switch (capture.stage)
    {
        case CaptureState::transformFirstFrame:
            if (capture.channel == 0)
            {
                resetTargetLayer();
                copyCapturedInput();
            }

            transformFrame (0, frameSpectra[0]);
            capture.stage = CaptureState::transformSecondFrame;
            break;

        case CaptureState::transformSecondFrame:
            transformFrame (hopSize, frameSpectra[1]);
            capture.nextBin = 1;
            capture.stage = CaptureState::analyseBins;
            break;

        case CaptureState::analyseBins:
            analyseBins();
            break;

        case CaptureState::primeLayer:
            primeNextFrame();
            break;
    }
}

void SpectralHoldEngine::resetTargetLayer()
{
    auto& layer = layers[(size_t) capture.targetLayer];
    layer.active = false;
    layer.numChannels = capture.captureChannels;
    layer.readPosition = 0;
    layer.samplesUntilNextFrame = hopSize;
    layer.framesSinceRenormalise = 0;

    for (auto& ring : layer.outputRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
}

void SpectralHoldEngine::copyCapturedInput()
{
    // The N + hop input samples before the press; anything before the engine's first
    // sample, or not yet recorded, is silence.
    const int64_t firstIndex = capture.pressTime - fftSize - hopSize;
    const int length = fftSize + hopSize;
    const auto recordedFrom = static_cast<int> (juce::jlimit<int64_t> (0, length, -firstIndex));
    const auto recordedTo = static_cast<int> (juce::jlimit<int64_t> (recordedFrom, length, sampleCounter - firstIndex));
    const int ringSize = ringMask + 1;

    for (size_t c = 0; c < (size_t) capture.captureChannels; ++c)
    {
        auto* frames = captureFrames[c].data();
        const auto* ring = inputRing[c].data();

        std::fill (frames, frames + recordedFrom, 0.0f);
        std::fill (frames + recordedTo, frames + length, 0.0f);

        for (int j = recordedFrom; j < recordedTo;)
        {
            const auto start = static_cast<int> ((firstIndex + j) & ringMask);
            const int part = std::min (recordedTo - j, ringSize - start);
            std::copy (ring + start, ring + start + part, frames + j);
            j += part;
        }
    }
}

void SpectralHoldEngine::transformFrame (int offset, std::vector<float>& spectrum)
{
    const auto* frames = captureFrames[(size_t) capture.channel].data() + offset;
    const auto* window = hannWindow.data();
    auto* signal = fft->signalArray();

    for (int k = 0; k < fftSize; ++k)
        signal[k] = frames[k] * window[k];

    fft->forwardArrays();

    // Kept apart from the transform's own arrays, which resynthesis at the large size
    // uses between capture steps.
    const auto* bins = fft->spectrumArray();
    std::copy (bins, bins + fftSize + 2, spectrum.begin());
}

void SpectralHoldEngine::analyseBins()
{
    const int first = capture.nextBin;
    const int last = std::min (first + binsPerStep, numBins - 1);

    measureBins (first, last);
    carryPhasesForward (first, last);
    capture.nextBin = last;

    if (last != numBins - 1)
        return;

    // DC and Nyquist are never analysed and never sound.
    auto& magnitudes = layers[(size_t) capture.targetLayer].magnitudes[(size_t) capture.channel];
    magnitudes.front() = 0.0f;
    magnitudes.back() = 0.0f;

    if (++capture.channel < capture.captureChannels)
    {
        capture.stage = CaptureState::transformFirstFrame;
    }
    else
    {
        capture.channel = 0;
        capture.stage = CaptureState::primeLayer;
    }
}

void SpectralHoldEngine::measureBins (int first, int last)
{
    // Per bin: the second frame's magnitude and phase (as a unit vector, kept in the
    // layer's values for carryPhasesForward), and the rotation per hop. Where both frames
    // have a phase, the rotation is the second frame times the conjugate of the first,
    // scaled to length 1: the phase difference, whose wrap around the nominal advance does
    // not change a rotation. Elsewhere it is the nominal advance.
    const auto c = static_cast<size_t> (capture.channel);
    auto& layer = layers[(size_t) capture.targetLayer];
    const auto* spectrum1 = frameSpectra[0].data();
    const auto* spectrum2 = frameSpectra[1].data();
    auto* magnitudes = layer.magnitudes[c].data();
    auto* unitRe = layer.valueRe[c].data();
    auto* unitIm = layer.valueIm[c].data();
    auto* stepRe = layer.stepRe[c].data();
    auto* stepIm = layer.stepIm[c].data();
    constexpr double largest = std::numeric_limits<double>::max();

    for (int i = first; i < last; ++i)
    {
        const auto re1 = static_cast<double> (spectrum1[2 * i]);
        const auto im1 = static_cast<double> (spectrum1[2 * i + 1]);
        const auto re2 = static_cast<double> (spectrum2[2 * i]);
        const auto im2 = static_cast<double> (spectrum2[2 * i + 1]);

        // Squares of float values can neither overflow nor underflow in double: a bin has
        // a phase (is finite and not 0) exactly when its power is finite and above 0.
        const double power1 = re1 * re1 + im1 * im1;
        const double power2 = re2 * re2 + im2 * im2;
        const bool valid2 = power2 > 0.0 && power2 <= largest;
        const bool both = valid2 && power1 > 0.0 && power1 <= largest;

        if (! valid2)
        {
            magnitudes[i] = 0.0f;
            unitRe[i] = 1.0;
            unitIm[i] = 0.0;
            stepRe[i] = nominalStepRe[(size_t) i];
            stepIm[i] = nominalStepIm[(size_t) i];
            continue;
        }

        const double length2 = std::sqrt (power2);
        const auto magnitude = static_cast<float> (length2);
        magnitudes[i] = isFinite (magnitude) ? magnitude : 0.0f;

        const double inverse2 = 1.0 / length2;
        unitRe[i] = re2 * inverse2;
        unitIm[i] = im2 * inverse2;

        // |second x conjugate of first| = |second| |first|.
        const double inverseRotation = both ? 1.0 / std::sqrt (power1 * power2) : 0.0;
        stepRe[i] = both ? (re2 * re1 + im2 * im1) * inverseRotation : nominalStepRe[(size_t) i];
        stepIm[i] = both ? (im2 * re1 - re2 * im1) * inverseRotation : nominalStepIm[(size_t) i];
    }
}

void SpectralHoldEngine::carryPhasesForward (int first, int last)
{
    // The layer starts at the first priming frame, hopsAhead hops after the second frame
    // (which begins N samples before the press): each bin has the second frame's
    // magnitude and its phase carried forward at the measured advance.
    const auto c = static_cast<size_t> (capture.channel);
    auto& layer = layers[(size_t) capture.targetLayer];
    auto* valueRe = layer.valueRe[c].data();
    auto* valueIm = layer.valueIm[c].data();
    const auto* stepRe = layer.stepRe[c].data();
    const auto* stepIm = layer.stepIm[c].data();
    const auto* magnitudes = layer.magnitudes[c].data();

    auto rotate = [&] (int i, double re, double im)
    {
        const double rotatedRe = valueRe[i] * re - valueIm[i] * im;
        valueIm[i] = valueIm[i] * re + valueRe[i] * im;
        valueRe[i] = rotatedRe;
    };

    const int64_t delay = capture.finishTime - capture.pressTime;

    if (delay % hopSize == 0)
    {
        // A whole number of hops: that many rotations.
        const auto hopsAhead = static_cast<int> (delay / hopSize) + fftSize / hopSize - (primingFrames - 1);

        for (int k = 0; k < hopsAhead; ++k)
            for (int i = first; i < last; ++i)
                rotate (i, stepRe[i], stepIm[i]);
    }
    else
    {
        // A fractional number of hops: the advance itself is needed, the nominal advance
        // (bin index times a quarter turn) plus the deviation from it. The nominal part,
        // hopsAhead quarter turns per bin, is turned from bin to bin by one rotation. The
        // deviation, in [-pi, pi], is the rotation times the conjugate nominal rotation:
        // that deviation rotation is applied the whole number of hops, then turned by the
        // remaining fraction of its angle, which needs no more than float precision.
        const double hopsAhead = (static_cast<double> (delay) + fftSize) / hopSize - (primingFrames - 1);
        const auto wholeHops = static_cast<int> (hopsAhead);
        const auto fraction = static_cast<float> (hopsAhead - wholeHops);
        const double nominalAdvance = (twoPi * hopSize) / fftSize;
        auto* partialRe = partialTurnRe.data();
        auto* partialIm = partialTurnIm.data();
        partialTurns (stepRe, stepIm, nominalStepRe.data(), nominalStepIm.data(), fraction, partialRe, partialIm, first, last);

        const double firstAngle = (static_cast<double> (first) * nominalAdvance) * hopsAhead;
        const double turnRe = std::cos (nominalAdvance * hopsAhead);
        const double turnIm = std::sin (nominalAdvance * hopsAhead);
        double nominalRe = std::cos (firstAngle);
        double nominalIm = std::sin (firstAngle);

        for (int i = first; i < last; ++i)
        {
            const double deviationRe = stepRe[i] * nominalStepRe[(size_t) i] + stepIm[i] * nominalStepIm[(size_t) i];
            const double deviationIm = stepIm[i] * nominalStepRe[(size_t) i] - stepRe[i] * nominalStepIm[(size_t) i];
            double carriedRe = static_cast<double> (partialRe[i]);
            double carriedIm = static_cast<double> (partialIm[i]);

            for (int k = 0; k < wholeHops; ++k)
            {
                const double re = carriedRe * deviationRe - carriedIm * deviationIm;
                carriedIm = carriedIm * deviationRe + carriedRe * deviationIm;
                carriedRe = re;
            }

            rotate (i, nominalRe * carriedRe - nominalIm * carriedIm, nominalIm * carriedRe + nominalRe * carriedIm);

            const double nextRe = nominalRe * turnRe - nominalIm * turnIm;
            nominalIm = nominalIm * turnRe + nominalRe * turnIm;
            nominalRe = nextRe;
        }
    }

    for (int i = first; i < last; ++i)
    {
        valueRe[i] *= static_cast<double> (magnitudes[i]);
        valueIm[i] *= static_cast<double> (magnitudes[i]);
    }
}

void SpectralHoldEngine::primeNextFrame()
{
    // Priming leaves the ring as if the layer had been playing: the frames that began
    // 3, 2, 1 and 0 hops before its first output sample, each added from that sample on.
    // Every frame turns the channel's values by a hop, so the last leaves them at the
    // frame one hop after the first output sample.
    auto& layer = layers[(size_t) capture.targetLayer];
    synthesiseFrame (layer, capture.channel, capture.primingHopsBack, false);

    if (++capture.channel == capture.captureChannels)
    {
        capture.channel = 0;
        --capture.primingHopsBack;
    }

    if (capture.primingHopsBack < 0)
    {
        layer.framesSinceRenormalise = 1;
        commitCapture();
    }
}

void SpectralHoldEngine::commitCapture()
{
    if (capture.captureSerial == pressSerial && holdWasEngaged && sampleCounter == capture.finishTime)
    {
        if (activeLayer >= 0)
        {
            fadingLayer = activeLayer;
            crossfadeStart = 0.0;
            crossfadeMix = 0.0;
            crossfadePosition = 0;
            crossfadeShortened = false;
            crossfadeLength = std::max (1, static_cast<int> (std::ceil (sampleRate * std::max (static_cast<double> (lastAttackSeconds), shortCrossfadeSeconds))));
        }

        activeLayer = capture.targetLayer;
        layers[(size_t) capture.targetLayer].active = true;
    }

    capture.inProgress = false;
}

//==============================================================================
void SpectralHoldEngine::makeFramesIfDue (Layer& layer)
{
    if (! layer.active || layer.samplesUntilNextFrame != 0)
        return;

    const bool renormalise = layer.framesSinceRenormalise == renormalisePeriod - 1;
    layer.framesSinceRenormalise = renormalise ? 0 : layer.framesSinceRenormalise + 1;

    for (int c = 0; c < layer.numChannels; ++c)
        synthesiseFrame (layer, c, 0, renormalise);

    layer.samplesUntilNextFrame = hopSize;
}

void SpectralHoldEngine::synthesiseFrame (Layer& layer, int channel, int hopsBack, bool renormalise)
{
    const auto c = static_cast<size_t> (channel);
    auto* valueRe = layer.valueRe[c].data();
    auto* valueIm = layer.valueIm[c].data();
    const auto* stepRe = layer.stepRe[c].data();
    const auto* stepIm = layer.stepIm[c].data();
    auto* spectrum = fft->spectrumArray();

    // DC and Nyquist stay silent.
    spectrum[0] = spectrum[1] = 0.0f;
    spectrum[fftSize] = spectrum[fftSize + 1] = 0.0f;

    // The frame's spectrum, then every bin turns by its rotation for the next frame.
    emitAndRotateBins (valueRe, valueIm, stepRe, stepIm, spectrum, 1, numBins - 1);

    // Rounding lets the values' lengths drift from the magnitudes; now and then they are
    // put back.
    if (renormalise)
        restoreMagnitudes (valueRe, valueIm, layer.magnitudes[c].data(), 1, numBins - 1);

    fft->inverseArraysUnscaled();
    overlapAdd (layer, channel, hopsBack);
}

void SpectralHoldEngine::overlapAdd (Layer& layer, int channel, int hopsBack)
{
    // The frame begins hopsBack hops before the cell readPosition; only its part from that
    // cell on is added: what lies before has been played already. Samples that are not
    // finite are dropped.
    const auto* frame = fft->signalArray();
    const auto* window = synthesisWindow.data();
    auto* ring = layer.outputRing[(size_t) channel].data();

    int j = hopsBack * hopSize;
    int cell = layer.readPosition;

    while (j < fftSize)
    {
        const int length = std::min (fftSize - j, fftSize - cell);
        addWindowed (ring + cell, frame + j, window + j, length);

        j += length;
        cell = (cell + length) & (fftSize - 1);
    }
}

void SpectralHoldEngine::readLayer (Layer& layer, int count, float* left, float* right)
{
    if (! layer.active)
    {
        std::fill (left, left + count, 0.0f);
        std::fill (right, right + count, 0.0f);
        return;
    }

    // Each cell is cleared when read; a value that is not finite plays as 0.
    for (int c = 0; c < layer.numChannels; ++c)
    {
        auto* ring = layer.outputRing[(size_t) c].data();
        float* out = c == 0 ? left : right;

        for (int done = 0, cell = layer.readPosition; done < count;)
        {
            const int length = std::min (count - done, fftSize - cell);
            takeCells (ring + cell, out + done, length);

            done += length;
            cell = (cell + length) & (fftSize - 1);
        }
    }

    if (layer.numChannels == 1)
        std::copy (left, left + count, right);

    layer.readPosition = (layer.readPosition + count) & (fftSize - 1);
    layer.samplesUntilNextFrame -= count;
}
