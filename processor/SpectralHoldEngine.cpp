#include "SpectralHoldEngine.h"

void SpectralHoldEngine::prepare (double, int) {}

void SpectralHoldEngine::reset() {}

void SpectralHoldEngine::process (juce::AudioBuffer<float>&, int, int, int, int, const Settings&) {}
