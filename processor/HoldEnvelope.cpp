/*
 * Runs the held layers' gain as a one-pole filter, one step per sample. setTimes turns the attack
 * and release times into per-sample coefficients, and advance steps the gain toward 1 or 0 with
 * one of them. reset returns the gain to 0 and makes the next setTimes recompute both.
 */
#include "HoldEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
// A gain released below this (-100 dB) has faded out: the held sound ends.
constexpr float silenceFloor = 1e-5f;
} // namespace

void HoldEnvelope::reset() noexcept
{
    lastAttackSeconds = -1.0f;
    lastReleaseSeconds = -1.0f;
    layerGain = 0.0f;
}

void HoldEnvelope::setTimes (double sampleRate, float attackSeconds, float releaseSeconds)
{
    if (attackSeconds != lastAttackSeconds)
    {
        lastAttackSeconds = attackSeconds;
        // At 48000 Hz and 0.025 s this is exp (-1 / 1200), about 0.99917: the distance to the
        // target shrinks by about 63% every 25 ms.
        attackCoefficient = std::exp (-1.0 / (sampleRate * static_cast<double> (attackSeconds)));
    }

    if (releaseSeconds != lastReleaseSeconds)
    {
        lastReleaseSeconds = releaseSeconds;
        releaseCoefficient = std::exp (-1.0 / (sampleRate * static_cast<double> (releaseSeconds)));
    }
}

int HoldEnvelope::advance (bool up, bool endsHeldSound, float* gains, int count, bool& heldSoundEnds) noexcept
{
    const double target = up ? 1.0 : 0.0;
    const double coefficient = up ? attackCoefficient : releaseCoefficient;

    for (int i = 0; i < count; ++i)
    {
        float next = static_cast<float> (target + coefficient * (static_cast<double> (layerGain) - target));

        // Only a falling gain is clamped to 0. Once it is 0, the next step gives 0 again and the
        // fill below ends the loop.
        if (! up && next < silenceFloor)
        {
            next = 0.0f;

            if (endsHeldSound)
            {
                gains[i] = 0.0f;
                layerGain = 0.0f;
                heldSoundEnds = true;
                // Samples after this one are left unwritten; the return value tells the caller how
                // many were written.
                return i + 1;
            }
        }

        gains[i] = next;

        // Once a step leaves the gain unchanged it stays there.
        if (next == layerGain)
        {
            std::fill (gains + i + 1, gains + count, next);
            break;
        }

        layerGain = next;
    }

    return count;
}
