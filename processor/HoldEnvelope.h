#pragma once

// The attack/release envelope of the held layers: a gain of 0 ... 1 that rises toward 1
// with the attack time as time constant while a held sound is wanted, and otherwise falls
// toward 0 with the release time, down to a silence floor where the held sound ends.
class HoldEnvelope
{
public:
    // Back to silence; the next setTimes computes both coefficients.
    void reset() noexcept;

    // Takes the attack and release times of a call (each finite and positive); a
    // coefficient is computed only when its time has changed.
    void setTimes (double sampleRate, float attackSeconds, float releaseSeconds);

    // Writes the gain of each of the next count samples, rising when up, otherwise falling.
    // A fall below the silence floor gives 0. If endsHeldSound, the first sample at which
    // that happens is the last one written, and heldSoundEnds is set. Returns the number of
    // samples written.
    int advance (bool up, bool endsHeldSound, float* gains, int count, bool& heldSoundEnds) noexcept;

    float getGain() const noexcept { return layerGain; }
    float getAttackSeconds() const noexcept { return lastAttackSeconds; }

private:
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    float lastAttackSeconds = -1.0f; // -1: none since the last reset
    float lastReleaseSeconds = -1.0f;
    float layerGain = 0.0f;
};
