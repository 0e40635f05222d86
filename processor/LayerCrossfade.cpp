/*
 * Tracks one crossfade between a fading layer and the sounding one. begin sets its length from the
 * attack time. shorten may restart it once from its current weight over 10 ms. advance writes
 * weights block by block until the length is reached, when the crossfade ends at weight 1.
 */
#include "LayerCrossfade.h"

#include "SpectralHoldKernels.h"

#include <algorithm>
#include <cmath>

namespace
{
// The shortest crossfade, and the length a press cuts a running one to.
constexpr double shortCrossfadeSeconds = 0.01;

int samplesOf (double sampleRate, double seconds)
{
    // Rounds up and never gives 0: 0.01 s is 480 samples at 48000 Hz, and 441 at 44100 Hz.
    return std::max (1, static_cast<int> (std::ceil (sampleRate * seconds)));
}
} // namespace

void LayerCrossfade::begin (int layer, double sampleRate, float attackSeconds) noexcept
{
    fadingLayer = layer;
    crossfadeStart = 0.0;
    crossfadeMix = 0.0;
    crossfadePosition = 0;
    crossfadeShortened = false;
    // Attack 0.025 s at 48000 Hz gives 1200 samples; an attack of 0.001 s is raised to 10 ms, 480
    // samples.
    crossfadeLength = samplesOf (sampleRate, std::max (static_cast<double> (attackSeconds), shortCrossfadeSeconds));
}

void LayerCrossfade::shorten (double sampleRate) noexcept
{
    if (! isRunning() || crossfadeShortened)
        return;

    crossfadeShortened = true;
    crossfadeStart = crossfadeMix;
    crossfadePosition = 0;
    crossfadeLength = samplesOf (sampleRate, shortCrossfadeSeconds);
}

bool LayerCrossfade::advance (double* mix, int count) noexcept
{
    // count never passes the last sample, so the smoothstep's t never exceeds 1.
    corvale::spectralHoldKernels::smoothstepWeights (mix, crossfadeStart, crossfadePosition, static_cast<double> (crossfadeLength), count);
    crossfadePosition += count;
    // shorten continues from this, the weight last written.
    crossfadeMix = mix[count - 1];

    if (crossfadePosition < crossfadeLength)
        return false;

    end();
    return true;
}

void LayerCrossfade::stop() noexcept
{
    end();
    crossfadeStart = 0.0;
}

void LayerCrossfade::end() noexcept
{
    fadingLayer = -1;
    crossfadeMix = 1.0;
    crossfadeShortened = false;
}
