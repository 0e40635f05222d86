/*
 * Sets up the plug-in's processor: the parameter tree, stereo buses and the cached atomic
 * parameter pointers that the audio thread reads every block. It also starts a 30 Hz timer whose
 * callback applies a controller learnt on the audio thread. prepareToPlay and releaseResources
 * reset the engine and clear the displayed hold, and prepareToPlay also restarts the hold control
 * from released. Mono or stereo is accepted on input and output.
 */
#include "CorvaleAudioProcessor.h"

#include "CorvaleAudioProcessorEditor.h"

#include <limits>

CorvaleAudioProcessor::CorvaleAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    // This must follow the construction of `parameters`, because processBlock and the hold control
    // dereference these pointers without checking them.
    cacheRawParameterPointers();
    // At 30 Hz a learnt controller reaches the parameters within about 33 ms of its Control
    // Change.
    startTimerHz (30);
}

CorvaleAudioProcessor::~CorvaleAudioProcessor()
{
    // Stopping the timer first keeps a callback from writing parameters while the processor is
    // being torn down.
    stopTimer();
}

juce::AudioProcessor::BusesProperties CorvaleAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

void CorvaleAudioProcessor::cacheRawParameterPointers()
{
    using namespace corvale;

    rawHold = parameters.getRawParameterValue (parameterIds::hold);
    rawMode = parameters.getRawParameterValue (parameterIds::mode);
    rawEffectLevel = parameters.getRawParameterValue (parameterIds::effectLevel);
    rawDryLevel = parameters.getRawParameterValue (parameterIds::dryLevel);
    rawAttack = parameters.getRawParameterValue (parameterIds::attack);
    rawRelease = parameters.getRawParameterValue (parameterIds::release);
    rawHoldMidiCc = parameters.getRawParameterValue (parameterIds::holdMidiCc);
    rawHoldMidiChannel = parameters.getRawParameterValue (parameterIds::holdMidiChannel);
    rawDirectMidiEnabled = parameters.getRawParameterValue (parameterIds::directMidiEnabled);
}

const juce::String CorvaleAudioProcessor::getName() const { return "Corvale"; }

double CorvaleAudioProcessor::getTailLengthSeconds() const
{
    // An infinite tail tells the host that output may go on after the input stops.
    return std::numeric_limits<double>::infinity();
}

bool CorvaleAudioProcessor::acceptsMidi() const { return true; }
bool CorvaleAudioProcessor::producesMidi() const { return false; }
bool CorvaleAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* CorvaleAudioProcessor::createEditor()
{
    return new CorvaleAudioProcessorEditor (*this);
}

bool CorvaleAudioProcessor::hasEditor() const { return true; }

int CorvaleAudioProcessor::getNumPrograms() { return 1; }
int CorvaleAudioProcessor::getCurrentProgram() { return 0; }
void CorvaleAudioProcessor::setCurrentProgram (int) {}
const juce::String CorvaleAudioProcessor::getProgramName (int) { return {}; }
void CorvaleAudioProcessor::changeProgramName (int, const juce::String&) {}

bool CorvaleAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    return isMonoOrStereo (layouts.getMainInputChannelSet())
           && isMonoOrStereo (layouts.getMainOutputChannelSet());
}

void CorvaleAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // resetHoldControl takes the MIDI settings as they stand now, so the first block does not
    // treat them as changed.
    engine.prepare (sampleRate, getTotalNumInputChannels());
    resetHoldControl();
    // This stays false for the editor until the first block stores the real decision.
    holdEngaged.store (false, std::memory_order_relaxed);
}

void CorvaleAudioProcessor::releaseResources()
{
    engine.reset();
    holdEngaged.store (false, std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaleAudioProcessor();
}
