#pragma once

// The crossfade from a layer that fades out to the layer that now sounds: the weight of
// the sounding layer follows a smoothstep from its start value to 1, over the attack time
// but at least 10 ms. A press may cut a running crossfade once to 10 ms, from where it
// stands.
class LayerCrossfade
{
public:
    // Starts fading out the given layer over max (attackSeconds, 10 ms), from weight 0.
    void begin (int layer, double sampleRate, float attackSeconds) noexcept;

    // A running crossfade not cut before continues from its current weight over 10 ms.
    void shorten (double sampleRate) noexcept;

    // Writes the sounding layer's weight for each of the next count samples, at most
    // getSamplesLeft. Returns true when the crossfade ended on the last of them.
    bool advance (double* mix, int count) noexcept;

    // No crossfade: the sounding layer alone has full weight.
    void stop() noexcept;

    bool isRunning() const noexcept { return fadingLayer >= 0; }
    int getFadingLayer() const noexcept { return fadingLayer; } // -1 for none
    int getSamplesLeft() const noexcept { return crossfadeLength - crossfadePosition; }
    int getLength() const noexcept { return crossfadeLength; }
    double getStart() const noexcept { return crossfadeStart; }
    double getMix() const noexcept { return crossfadeMix; }
    bool isShortened() const noexcept { return crossfadeShortened; }

private:
    // Ends the crossfade; its start value stays until the next begins.
    void end() noexcept;

    int fadingLayer = -1;
    int crossfadePosition = 0; // samples into the crossfade
    int crossfadeLength = 1; // at least 1
    double crossfadeStart = 0.0; // the weight it starts from
    double crossfadeMix = 1.0; // the sounding layer's weight; 1 when none runs
    bool crossfadeShortened = false;
};
