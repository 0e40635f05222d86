#include "CorvaleAudioProcessor.h"
#include "StateTextCheck.h"

#include <cmath>
#include <vector>

void CorvaleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! corvale::isReadableStateText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Anything that is not our parameter tree is refused before touching any state.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A learn in progress would otherwise overwrite the restored MIDI settings.
    midiLearnState.store (midiLearnIdle, std::memory_order_release);

    auto tree = juce::ValueTree::fromXml (*xml);

    // A value that is not a finite number would reach the parameter, the host and the
    // next save as NaN: such a child counts as missing. The children are sorted in one
    // pass, so that a state with many of them takes time in proportion to their number.
    std::vector<juce::ValueTree> finiteChildren;
    finiteChildren.reserve (static_cast<size_t> (tree.getNumChildren()));

    for (const auto& child : tree)
        if (! child.hasProperty ("value") || std::isfinite (static_cast<float> (child.getProperty ("value"))))
            finiteChildren.push_back (child);

    if (finiteChildren.size() != static_cast<size_t> (tree.getNumChildren()))
    {
        tree.removeAllChildren (nullptr);

        for (const auto& child : finiteChildren)
            tree.appendChild (child, nullptr);
    }

    auto isPresent = [&tree] (const juce::String& parameterId)
    {
        for (const auto& child : tree)
            if (child.getProperty ("id").toString() == parameterId)
                return true;

        return false;
    };

    auto appendValue = [&tree] (const juce::String& parameterId, float plainValue)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", parameterId, nullptr);
        child.setProperty ("value", static_cast<double> (plainValue), nullptr);
        tree.appendChild (child, nullptr);
    };

    // States saved without the MIDI settings restore them to their defaults rather
    // than leaving whatever the previous session had.
    for (const auto* parameterId : { corvale::parameterIds::holdMidiCc, corvale::parameterIds::holdMidiChannel, corvale::parameterIds::directMidiEnabled })
    {
        if (isPresent (parameterId))
            continue;

        auto* parameter = parameters.getParameter (parameterId);
        const auto& range = parameter->getNormalisableRange();
        appendValue (parameterId, range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()))));
    }

    // Every other parameter that the state lacks keeps its current value. The tree
    // replacement would otherwise reset it to its default.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! isPresent (ranged->paramID))
                appendValue (ranged->paramID, parameters.getRawParameterValue (ranged->paramID)->load());

    parameters.replaceState (tree);

    // Tells the audio thread to drop its MIDI presses and latch.
    stateGeneration.fetch_add (1, std::memory_order_release);
}
