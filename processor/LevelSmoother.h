#pragma once

// The dry and effect levels of the hold engine, each gliding toward the level of the
// current call with a one-pole filter of 10 ms, one gain per sample. The first call after
// a reset starts at its levels without a glide.
class LevelSmoother
{
public:
    // Sets the glide's coefficient for a sample rate; the levels keep their values.
    void prepare (double sampleRate);

    // The next call's levels jump to their targets.
    void reset() noexcept { levelsInitialised = false; }

    // Takes the levels of a call (each finite, 0 ... 1.25) as the targets.
    void setTargets (float dry, float effect) noexcept;

    // Writes the dry and effect gains of the next count samples.
    void advance (float* dryGains, float* effectGains, int count) noexcept;

private:
    double levelCoefficient = 0.0;
    float dryGain = 1.0f;
    float effectGain = 1.0f;
    float dryTarget = 1.0f;
    float effectTarget = 1.0f;
    bool levelsInitialised = false;
};
