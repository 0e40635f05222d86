#include "LevelSmoother.h"

#include <algorithm>
#include <cmath>

namespace
{
// The glide's time constant.
constexpr double levelSmoothingSeconds = 0.01;

// One-pole smoothing of a gain toward its target, one value per sample:
// gain = target + coefficient x (gain - target), the difference in float, the rest in double.
// A step that leaves the gain unchanged (what remains is below half a float step) lands it
// on the target, where it stays, so the rest is filled without computing.
float smooth (float gain, float target, double coefficient, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto next = static_cast<float> (static_cast<double> (target) + coefficient * static_cast<double> (gain - target));

        if (next == gain)
        {
            std::fill (out + i, out + count, target);
            return target;
        }

        out[i] = next;
        gain = next;
    }

    return gain;
}
} // namespace

void LevelSmoother::prepare (double sampleRate)
{
    levelCoefficient = std::exp (-1.0 / (sampleRate * levelSmoothingSeconds));
}

void LevelSmoother::setTargets (float dry, float effect) noexcept
{
    dryTarget = dry;
    effectTarget = effect;

    if (! levelsInitialised)
    {
        levelsInitialised = true;
        dryGain = dryTarget;
        effectGain = effectTarget;
    }
}

void LevelSmoother::advance (float* dryGains, float* effectGains, int count) noexcept
{
    dryGain = smooth (dryGain, dryTarget, levelCoefficient, dryGains, count);
    effectGain = smooth (effectGain, effectTarget, levelCoefficient, effectGains, count);
}
