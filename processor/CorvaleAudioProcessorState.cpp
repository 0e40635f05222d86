#include "CorvaleAudioProcessor.h"

void CorvaleAudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void CorvaleAudioProcessor::setStateInformation (const void*, int) {}
