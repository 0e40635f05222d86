/*
 * Freezes the moment of input at a hold press into a sustained sound made by a phase vocoder, and
 * mixes it with the dry signal. process works one sample at a time. It writes the input into a
 * ring of 2N samples and lets scheduleCapture drive a staged capture: two Hann-windowed frames a
 * hop apart are turned into a magnitude, a per-hop phase step and a start phasor for each bin. The
 * active layer is then rendered by overlap-adding one inverse-transformed frame every hop, and a
 * new capture crossfades from the layer it replaces. At 8192 points the capture is spread over
 * steps 64 samples apart, while at 4096 it runs within one sample. prepare must run before
 * process, and it ends by calling reset.
 */
#include "ReferenceHoldEngine.h"

#include <algorithm>
#include <cmath>

namespace corvale::test
{
namespace
{
    constexpr double pi = 3.141592653589793;
    constexpr double twoPi = 6.283185307179586;

    // Bins analysed per capture step at the large transform size.
    constexpr int binsPerStep = 1024;

    // At the large transform size a capture advances one step on every multiple of this.
    constexpr int captureStepInterval = 64;
    // The size that order 13 gives. Only at this size are captures split into timed steps.
    constexpr int largeFftSize = 8192;

    // Maps onto [-pi, pi).
    double wrapPhase (double x)
    {
        // Example: x = 4 gives floor((4 + pi) / 2pi) = 1, so the result is 4 - 2pi ≈ -2.283.
        return x - std::floor ((x + pi) / twoPi) * twoPi;
    }

    bool isNearRate (double rate, double nominal)
    {
        // A rate counts as nominal within 0.01 Hz, so 48000.005 still selects the standard-rate
        // path.
        return std::abs (rate - nominal) < 0.01;
    }

    // resize alone keeps old contents, so the fill is what zeroes every element, old ones
    // included.
    template <typename Vector>
    void resizeAndClear (Vector& v, int size)
    {
        v.resize (static_cast<size_t> (size));
        std::fill (v.begin(), v.end(), typename Vector::value_type {});
    }

    // Plain complex products: no special handling of infinities and NaN.
    std::complex<double> multiply (std::complex<double> a, std::complex<double> b)
    {
        return { a.real() * b.real() - a.imag() * b.imag(), a.imag() * b.real() + a.real() * b.imag() };
    }

    std::complex<double> multiplyConjugate (std::complex<double> a, std::complex<double> b)
    {
        // Gives a times the conjugate of b. For a unit b this rotates a back by b's angle, which
        // synthesiseFrame uses to step phasors back by whole hops.
        return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
    }
} // namespace

//==============================================================================
void ReferenceHoldEngine::prepare (double newSampleRate, int numInputChannels)
{
    // The engine stays disabled unless the self-test below passes, and while disabled no press can
    // request a capture.
    enabled = false;

    // A non-finite, zero or negative rate falls back to 44100 Hz.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 44100.0;

    const bool standardRate = isNearRate (sampleRate, 44100.0) || isNearRate (sampleRate, 48000.0);
    const bool highRate = isNearRate (sampleRate, 88200.0) || isNearRate (sampleRate, 96000.0);

    // 88.2 and 96 kHz use 8192 points, so the frame spans about the same time as 4096 points at
    // 44.1 or 48 kHz: 8192 / 96000 and 4096 / 48000 are both about 85 ms.
    const int order = highRate ? 13 : 12;
    fftSize = 1 << order;
    // Frames overlap by three quarters. The input ring holds 2N samples, so with N = 4096 the mask
    // is 8191.
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;
    ringMask = 2 * fftSize - 1;

    preparedChannels = juce::jlimit (1, 2, numInputChannels);

    // The new transform is complete before it replaces the old one.
    auto newFft = std::make_unique<RealFft> (order);
    fft = std::move (newFft);

    const auto n = static_cast<size_t> (fftSize);
    hannWindow.resize (n);

    for (size_t i = 0; i < n; ++i)
        hannWindow[i] = static_cast<float> (0.5 - 0.5 * std::cos ((static_cast<double> (i) * twoPi) / static_cast<double> (fftSize)));

    for (size_t c = 0; c < 2; ++c)
    {
        // The synthesis buffers hold 2N floats because RealFft transforms in place and uses a 2N
        // buffer for the spectrum.
        resizeAndClear (inputRing[c], 2 * fftSize);
        resizeAndClear (synthesisBuffer[c], 2 * fftSize);
        firstPhase[c].resize (static_cast<size_t> (numBins));
        binValid[c].resize (static_cast<size_t> (numBins));
    }

    for (auto& layer : layers)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            layer.phaseSteps[c].resize (static_cast<size_t> (numBins));
            layer.magnitudes[c].resize (static_cast<size_t> (numBins));
            layer.phasors[c].resize (static_cast<size_t> (numBins));
            // The output rings are only N long and are indexed with N - 1, because each frame
            // spans exactly N cells and every cell is cleared once it has been read.
            resizeAndClear (layer.outputRing[c], fftSize);
        }
    }

    for (auto& frames : captureFrames)
        frames.resize (static_cast<size_t> (fftSize + hopSize));

    analysisBuffer.resize (2 * n);

    // Self-test: an impulse must come back from a forward and inverse transform.
    auto& testBuffer = synthesisBuffer[0];
    // The buffer was just zeroed by resizeAndClear, so this is a unit impulse at index 0.
    testBuffer[0] = 1.0f;
    fft->forward (testBuffer.data());
    fft->inverse (testBuffer.data());

    const auto g = static_cast<double> (testBuffer[0]);
    double e = 0.0;

    for (size_t i = 1; i < n; ++i)
        e = std::max (e, std::abs (static_cast<double> (testBuffer[i])));

    // g must return near 1 and every other sample must stay near 0; any rate outside the four
    // nominal ones also leaves the engine disabled.
    enabled = (standardRate || highRate) && std::isfinite (g) && std::abs (g - 1.0) < 1e-4 && e < 1e-4;
    // Squared periodic Hann windows (analysis times synthesis) at quarter-frame hops sum to 1.5,
    // so this divides that out along with the measured round-trip gain g. A disabled engine gets
    // gain 0, so its layers output silence.
    outputGain = enabled ? 1.0 / (g * 1.5) : 0.0;

    // Gives the dry and effect levels a one-pole smoothing with a 10 ms time constant.
    levelCoefficient = std::exp (-1.0 / (sampleRate * 0.01));

    reset();
}

// Setting lastAttackSeconds and lastReleaseSeconds to -1 makes the next updateSettings recompute
// both coefficients. Clearing levelsInitialised makes the dry and effect gains jump to their next
// targets instead of gliding.
void ReferenceHoldEngine::reset()
{
    for (auto& ring : inputRing)
        std::fill (ring.begin(), ring.end(), 0.0f);

    for (auto& layer : layers)
    {
        layer.active = false;
        layer.readPosition = 0;
        layer.samplesUntilNextFrame = 0;
        layer.framesSinceRenormalise = 0;
    }

    activeLayer = -1;
    fadingLayer = -1;
    crossfadeStart = 0.0;
    crossfadeMix = 1.0;
    crossfadeShortened = false;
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

//==============================================================================
void ReferenceHoldEngine::process (juce::AudioBuffer<float>& buffer,
                                   int startSample,
                                   int numSamples,
                                   int numInputChannels,
                                   int numOutputChannels,
                                   const SpectralHoldEngine::Settings& settings)
{
    juce::ScopedNoDenormals noDenormals;

    const int bufferChannels = buffer.getNumChannels();
    const int bufferSamples = buffer.getNumSamples();
    // The range is clamped to the buffer, so a start or count beyond it shrinks to what exists,
    // possibly to zero samples.
    const int first = juce::jlimit (0, bufferSamples, startSample);
    const int count = juce::jlimit (0, bufferSamples - first, numSamples);
    const int inputs = juce::jlimit (0, std::min (bufferChannels, 2), numInputChannels);
    const int outputs = juce::jlimit (0, bufferChannels, numOutputChannels);

    // A mono input renders and captures one channel; otherwise the count fixed in prepare applies.
    currentChannels = inputs == 1 ? 1 : preparedChannels;

    updateSettings (settings);

    // Hold edge: a press asks for a capture, a release cancels a pending or running one.
    if (settings.holdEngaged)
    {
        // Only the rising edge of the hold requests a capture, and only on an enabled engine.
        if (! holdWasEngaged && enabled)
            requestCapture();
    }
    else if (captureRequested || capture.inProgress)
    {
        // The serial bump stops a capture already under way from committing.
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

    for (int i = 0; i < count; ++i)
    {
        const int64_t time = sampleCounter;

        float in[2] = { 0.0f, 0.0f };
        for (int c = 0; c < inputs; ++c)
        {
            const float v = inputData[c][i];
            // A non-finite input sample is treated as silence, so it neither reaches the output
            // nor enters the ring.
            in[c] = std::isfinite (v) ? v : 0.0f;
        }

        if (inputs == 1)
            in[1] = in[0];

        SamplePair held;
        // The capture runs before rendering, so the sample on which a capture commits is already
        // the new layer's first output sample.
        scheduleCapture (time);

        if (activeLayer >= 0)
            held = renderLayerSample (layers[(size_t) activeLayer]);

        if (fadingLayer >= 0)
            held = crossfadeWithFadingLayer (held);

        updateEnvelope();

        // A step that no longer changes a gain lands it on its target.
        const auto nextDry = static_cast<float> (static_cast<double> (dryTarget) + levelCoefficient * static_cast<double> (dryGain - dryTarget));
        const auto nextEffect = static_cast<float> (static_cast<double> (effectTarget) + levelCoefficient * static_cast<double> (effectGain - effectTarget));
        // Once a float step no longer moves a gain, the gain snaps to its target, so it cannot
        // stall just short of it.
        dryGain = nextDry == dryGain ? dryTarget : nextDry;
        effectGain = nextEffect == effectGain ? effectTarget : nextEffect;
        const float w = layerGain * effectGain;

        if (outputs == 1)
        {
            const float dry = inputs == 2 ? (in[1] + in[0]) * 0.5f : in[0];
            // Mono output averages the held channels and, for stereo input, also the dry channels.
            outputData[0][i] = ((held.right + held.left) * 0.5f) * w + dryGain * dry;
        }
        else if (outputs >= 2)
        {
            outputData[0][i] = held.left * w + dryGain * in[0];
            outputData[1][i] = held.right * w + dryGain * in[1];
        }

        // The input is written after scheduleCapture, so a capture at this time sees only earlier
        // samples; this matches the index >= sampleCounter test in advanceCapture.
        const auto index = static_cast<size_t> (time & ringMask);
        inputRing[0][index] = in[0];
        inputRing[1][index] = in[1];

        ++sampleCounter;
    }
}

void ReferenceHoldEngine::updateSettings (const SpectralHoldEngine::Settings& settings)
{
    auto take = [] (float value, float fallback, float low, float high)
    {
        // A non-finite setting takes its fallback; any other value is clamped to its range.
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

    // The coefficient is recomputed only when the value changes. For example, 0.02 s at 48 kHz
    // gives exp(-1 / 960) ≈ 0.99896.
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

void ReferenceHoldEngine::requestCapture()
{
    // A new press abandons any running capture and starts over from this sample.
    capture.inProgress = false;

    captureRequested = true;
    requestedChannels = currentChannels;
    // The serial marks this press; commitCapture accepts only a capture made for the latest press.
    ++pressSerial;
    requestTime = sampleCounter;

    // A press during a crossfade cuts it to 10 ms from where it stands, once.
    if (fadingLayer >= 0 && ! crossfadeShortened)
    {
        crossfadeShortened = true;
        crossfadeStart = crossfadeMix;
        crossfadePosition = 0;
        // At 48 kHz the shortened fade lasts ceil(480) = 480 samples, and it starts from the
        // current mix, so there is no jump.
        crossfadeLength = std::max (1, static_cast<int> (std::ceil (sampleRate * 0.01)));
    }
}

void ReferenceHoldEngine::scheduleCapture (int64_t time)
{
    // At 8192 points capture work happens only on multiples of 64 samples.
    if (fftSize == largeFftSize && (time & (captureStepInterval - 1)) != 0)
        return;

    if (capture.inProgress)
    {
        runCaptureStep (time);
        return;
    }

    // A new capture waits for any crossfade to finish and for at least a hop since the last
    // capture began.
    if (! captureRequested || fadingLayer >= 0 || (hasCaptured && time - lastCaptureStart < hopSize))
        return;

    // Beyond three hops the input ring no longer holds the samples before the press.
    if (static_cast<uint64_t> (time - requestTime) > static_cast<uint64_t> (3 * hopSize))
    {
        captureRequested = false;
        return;
    }

    beginCapture();
    runCaptureStep (time);
}

void ReferenceHoldEngine::runCaptureStep (int64_t time)
{
    if (fftSize == largeFftSize)
    {
        // Steps must land exactly on their planned samples. If one is missed, for example because
        // a block skipped the time, the capture is dropped.
        if (time == capture.nextStepTime)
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

    // At 4096 points the whole capture, priming included, completes within this one sample.
    while (capture.inProgress)
        advanceCapture();
}

ReferenceHoldEngine::SamplePair ReferenceHoldEngine::crossfadeWithFadingLayer (SamplePair held)
{
    const auto fading = renderLayerSample (layers[(size_t) fadingLayer]);

    ++crossfadePosition;
    const double t = std::min (static_cast<double> (crossfadePosition) / static_cast<double> (crossfadeLength), 1.0);
    // Smoothstep from crossfadeStart to 1. For example, with start 0 and t = 0.5 the new layer
    // gets 0.5; with start 0.4 it gets 0.7.
    const double mix = crossfadeStart + (3.0 - 2.0 * t) * ((1.0 - crossfadeStart) * t * t);
    crossfadeMix = mix;

    held.left = static_cast<float> (static_cast<double> (held.left) * mix + static_cast<double> (fading.left) * (1.0 - mix));
    held.right = static_cast<float> (static_cast<double> (held.right) * mix + static_cast<double> (fading.right) * (1.0 - mix));

    // When the fade completes, the old layer stops and becomes free for the next capture.
    if (t == 1.0)
    {
        layers[(size_t) fadingLayer].active = false;
        crossfadeMix = 1.0;
        fadingLayer = -1;
        crossfadeShortened = false;
    }

    return held;
}

void ReferenceHoldEngine::updateEnvelope()
{
    // The gain rises with the attack only while the hold is engaged and a layer is active;
    // otherwise it decays with the release.
    const bool up = holdWasEngaged && activeLayer >= 0;
    const double target = up ? 1.0 : 0.0;
    const double coefficient = up ? attackCoefficient : releaseCoefficient;

    layerGain = static_cast<float> (target + coefficient * (static_cast<double> (layerGain) - target));

    // endHeldSound runs only once a sounding layer has faded below 1e-5, so the release tail is
    // never cut off.
    if (! up && layerGain < 1e-5f)
    {
        layerGain = 0.0f;

        if (activeLayer >= 0)
            endHeldSound();
    }
}

// Stops every layer and any crossfade; the input ring and any capture in progress are kept.
void ReferenceHoldEngine::endHeldSound()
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
void ReferenceHoldEngine::beginCapture()
{
    const int64_t time = sampleCounter;

    capture.inProgress = true;
    captureRequested = false;
    hasCaptured = true;
    lastCaptureStart = time;

    capture.stage = CaptureState::transformFirstFrame;
    // Captures alternate between layers 0 and 1, so the one sounding keeps playing while the other
    // is built.
    capture.targetLayer = activeLayer == 0 ? 1 : 0;
    capture.captureChannels = requestedChannels;
    capture.channel = 0;
    capture.nextBin = 1;
    // The layer is primed with frames 3, 2, 1 and 0 hops back, so it starts at full overlap-add
    // level.
    capture.primingFramesLeft = 3;

    capture.pressTime = requestTime;
    capture.captureSerial = pressSerial;

    // At the large size one step runs every 64 samples from the begin on; the last one,
    // which commits, falls on finishTime. At the small size everything runs at once.
    int64_t duration = 0;

    if (fftSize == largeFftSize)
    {
        // Worked example at 8192 points: 4097 bins give binSteps = 5118 / 1024 = 4, covering bins
        // 1 to 4095. Each channel needs 2 transforms, 8 analyses and 4 priming steps, which is 2 ×
        // (4 + 3) = 14 steps. In stereo that makes 28 steps, and the last one falls at 27 × 64 =
        // 1728 samples after the begin.
        const int binSteps = (numBins + binsPerStep - 3) / binsPerStep;
        duration = static_cast<int64_t> ((binSteps + 3) * capture.captureChannels * 2 * captureStepInterval - captureStepInterval);
    }

    capture.nextStepTime = time;
    capture.finishTime = time + duration;
}

void ReferenceHoldEngine::advanceCapture()
{
    switch (capture.stage)
    {
        case CaptureState::transformFirstFrame:
        {
            if (capture.channel == 0)
            {
                // Only at the first channel are the target layer cleared and every channel's
                // frames copied, so all channels come from the same instant.
                auto& layer = layers[(size_t) capture.targetLayer];
                layer.active = false;
                layer.numChannels = capture.captureChannels;
                layer.readPosition = 0;
                layer.samplesUntilNextFrame = hopSize;
                layer.framesSinceRenormalise = 0;

                for (auto& ring : layer.outputRing)
                    std::fill (ring.begin(), ring.end(), 0.0f);

                // The N + hop input samples before the press; anything before the engine's
                // first sample, or not yet recorded, is silence.
                const int64_t firstIndex = capture.pressTime - fftSize - hopSize;

                for (int c = 0; c < capture.captureChannels; ++c)
                {
                    auto& frames = captureFrames[(size_t) c];
                    const auto& ring = inputRing[(size_t) c];

                    for (int j = 0; j < fftSize + hopSize; ++j)
                    {
                        const int64_t index = firstIndex + j;
                        frames[(size_t) j] = (index < 0 || index >= sampleCounter) ? 0.0f : ring[(size_t) (index & ringMask)];
                    }
                }
            }

            // The first frame covers the oldest N samples, ending a hop before the press.
            transformFrame (0);
            capture.nextBin = 1;
            capture.stage = CaptureState::analyseFirstFrame;
            break;
        }

        case CaptureState::analyseFirstFrame:
        case CaptureState::analyseSecondFrame:
            analyseBins();
            break;

        case CaptureState::transformSecondFrame:
            transformFrame (hopSize);
            capture.nextBin = 1;
            capture.stage = CaptureState::analyseSecondFrame;
            break;

        case CaptureState::primeLayer:
        {
            auto& layer = layers[(size_t) capture.targetLayer];
            // Priming runs one channel per step and moves one hop nearer only after every channel
            // is done.
            synthesiseFrame (layer, capture.channel, capture.primingFramesLeft);

            if (++capture.channel == capture.captureChannels)
            {
                capture.channel = 0;
                --capture.primingFramesLeft;
            }

            // After the frame 0 hops back, the phasors advance one hop, ready for the first
            // regular frame a hop later.
            if (capture.primingFramesLeft < 0)
            {
                advancePhasors (layer);
                commitCapture();
            }

            break;
        }

        default:
            break;
    }
}

void ReferenceHoldEngine::transformFrame (int offset)
{
    // The whole 2N buffer is zeroed because RealFft's forward transform reads and writes a 2N
    // buffer.
    std::fill (analysisBuffer.begin(), analysisBuffer.end(), 0.0f);

    const auto& frames = captureFrames[(size_t) capture.channel];

    for (int k = 0; k < fftSize; ++k)
        analysisBuffer[(size_t) k] = frames[(size_t) (offset + k)] * hannWindow[(size_t) k];

    fft->forward (analysisBuffer.data());
}

void ReferenceHoldEngine::analyseBins()
{
    const auto c = static_cast<size_t> (capture.channel);
    const bool secondFrame = capture.stage == CaptureState::analyseSecondFrame;
    auto& layer = layers[(size_t) capture.targetLayer];

    // Only bins 1 to numBins - 2 are analysed, at most 1024 per call. For example, at 4097 bins
    // the calls end at 1025, 2049, 3073 and 4096.
    const int last = std::min (capture.nextBin + binsPerStep, numBins - 1);

    // Hops from the start of the second frame to the layer's first output sample.
    const double hopsToFirstOutput = (static_cast<double> (capture.finishTime - capture.pressTime) + fftSize) / hopSize;

    for (int i = capture.nextBin; i < last; ++i)
    {
        const auto bin = static_cast<size_t> (i);
        const auto re = static_cast<double> (analysisBuffer[2 * bin]);
        const auto im = static_cast<double> (analysisBuffer[2 * bin + 1]);
        const bool valid = std::isfinite (re) && std::isfinite (im) && ! (re == 0.0 && im == 0.0);
        const double angle = valid ? std::atan2 (im, re) : 0.0;

        if (! secondFrame)
        {
            firstPhase[c][bin] = angle;
            binValid[c][bin] = valid ? 1 : 0;
            continue;
        }

        // The advance of a bin's centre frequency over one hop. With hop = N / 4 this is i × pi /
        // 2.
        const double expected = ((static_cast<double> (i) * twoPi) * hopSize) / fftSize;

        auto magnitude = static_cast<float> (valid ? std::hypot (re, im) : 0.0);
        layer.magnitudes[c][bin] = std::isfinite (magnitude) ? magnitude : 0.0f;

        const bool both = valid && binValid[c][bin] != 0;
        binValid[c][bin] = both ? 1 : 0;

        // The measured advance is the expected advance plus the wrapped deviation. A bin that is
        // zero or non-finite in either frame falls back to its centre frequency.
        const double advance = both ? expected + wrapPhase ((angle - firstPhase[c][bin]) - expected) : expected;

        const double w = wrapPhase (advance);
        const double cw = std::cos (w);
        const double sw = std::sin (w);
        // Dividing by r keeps the step's length at 1 despite rounding.
        const double r = std::hypot (cw, sw);
        layer.phaseSteps[c][bin] = { cw / r, sw / r };

        // The second frame starts at pressTime - N, so the phasor is projected from there to
        // finishTime. For example, at 4096 points with finishTime equal to pressTime this is 4096
        // / 1024 = 4 hops.
        const double theta = wrapPhase (advance * hopsToFirstOutput + angle);
        layer.phasors[c][bin] = { std::cos (theta), std::sin (theta) };
    }

    capture.nextBin = last;

    if (last != numBins - 1)
        return;

    if (! secondFrame)
    {
        capture.stage = CaptureState::transformSecondFrame;
        return;
    }

    // DC and Nyquist are never analysed, so their magnitudes are set to zero explicitly.
    layer.magnitudes[c][0] = 0.0f;
    layer.magnitudes[c][(size_t) numBins - 1] = 0.0f;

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

void ReferenceHoldEngine::commitCapture()
{
    // A capture takes over only if no newer press or release came, the hold is still on, and it
    // finished on its planned sample.
    if (capture.captureSerial == pressSerial && holdWasEngaged && sampleCounter == capture.finishTime)
    {
        if (activeLayer >= 0)
        {
            fadingLayer = activeLayer;
            crossfadeStart = 0.0;
            crossfadeMix = 0.0;
            crossfadePosition = 0;
            crossfadeShortened = false;
            // The old layer fades out over the attack time, but never in less than 10 ms.
            crossfadeLength = std::max (1, static_cast<int> (std::ceil (sampleRate * std::max (static_cast<double> (lastAttackSeconds), 0.01))));
        }

        activeLayer = capture.targetLayer;
        layers[(size_t) capture.targetLayer].active = true;
    }

    capture.inProgress = false;
}

//==============================================================================
void ReferenceHoldEngine::synthesiseFrame (Layer& layer, int channel, int hopsBack)
{
    const auto c = static_cast<size_t> (channel);
    auto& frame = synthesisBuffer[c];
    std::fill (frame.begin(), frame.end(), 0.0f);

    const auto& magnitudes = layer.magnitudes[c];
    const auto& phasors = layer.phasors[c];
    const auto& steps = layer.phaseSteps[c];

    // Each bin's phasor is rotated back hopsBack steps, which gives the frame as it would have
    // been that many hops earlier.
    for (size_t i = 1; i + 1 < static_cast<size_t> (numBins); ++i)
    {
        auto p = phasors[i];

        for (int k = 0; k < hopsBack; ++k)
            p = multiplyConjugate (p, steps[i]);

        const auto magnitude = static_cast<double> (magnitudes[i]);
        frame[2 * i] = static_cast<float> (magnitude * p.real());
        frame[2 * i + 1] = static_cast<float> (magnitude * p.imag());
    }

    fft->inverse (frame.data());

    // Only the part from the cell readPosition on is added: what lies before it has been
    // played already.
    auto& ring = layer.outputRing[c];
    // The output ring is N long, unlike the 2N input ring.
    const int ringMaskN = fftSize - 1;

    // For example, with hopsBack = 3 only the last quarter of the frame is added, to the cells
    // from readPosition to readPosition + hop - 1.
    for (int j = hopsBack * hopSize; j < fftSize; ++j)
    {
        const auto v = static_cast<float> (static_cast<double> (hannWindow[(size_t) j] * frame[(size_t) j]) * outputGain);

        if (std::isfinite (v))
            ring[(size_t) ((layer.readPosition - hopsBack * hopSize + j) & ringMaskN)] += v;
    }
}

void ReferenceHoldEngine::advancePhasors (Layer& layer)
{
    const int old = layer.framesSinceRenormalise;
    // Every 32nd advance rescales each phasor to length 1, so rounding in the repeated products
    // cannot make magnitudes drift.
    const bool renormalise = old == 31;
    layer.framesSinceRenormalise = renormalise ? 0 : old + 1;

    for (size_t c = 0; c < static_cast<size_t> (layer.numChannels); ++c)
    {
        auto& phasors = layer.phasors[c];
        const auto& steps = layer.phaseSteps[c];

        for (size_t i = 1; i + 1 < static_cast<size_t> (numBins); ++i)
        {
            auto p = multiply (phasors[i], steps[i]);

            if (renormalise)
                p /= std::hypot (p.real(), p.imag());

            phasors[i] = p;
        }
    }
}

ReferenceHoldEngine::SamplePair ReferenceHoldEngine::renderLayerSample (Layer& layer)
{
    SamplePair out;

    if (! layer.active)
        return out;

    // When the countdown reaches zero, a new frame is overlap-added starting at the current read
    // cell, and the phasors move on one hop.
    if (layer.samplesUntilNextFrame == 0)
    {
        for (int c = 0; c < layer.numChannels; ++c)
            synthesiseFrame (layer, c, 0);

        advancePhasors (layer);
        layer.samplesUntilNextFrame = hopSize;
    }

    float values[2] = { 0.0f, 0.0f };

    for (int c = 0; c < layer.numChannels; ++c)
    {
        auto& cell = layer.outputRing[(size_t) c][(size_t) layer.readPosition];
        values[c] = std::isfinite (cell) ? cell : 0.0f;
        // The cell is cleared once read, so the next frame can overlap-add into it from a clean
        // start.
        cell = 0.0f;
    }

    out.left = values[0];
    out.right = layer.numChannels == 1 ? values[0] : values[1];

    // The mask wraps the read position at N, which must be a power of two.
    layer.readPosition = (layer.readPosition + 1) & (fftSize - 1);
    --layer.samplesUntilNextFrame;
    return out;
}
} // namespace corvale::test
