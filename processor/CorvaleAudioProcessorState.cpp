#include "CorvaleAudioProcessor.h"
#include "StateTextCheck.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The child whose value a parameter takes from a restored tree: the framework's parameter
// tree connects each parameter to the last child, of any type, whose "id" is the parameter's.
juce::ValueTree childFollowedBy (const juce::ValueTree& tree, const juce::String& parameterId)
{
    juce::ValueTree followed;

    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterId)
            followed = child;

    return followed;
}

// Whether some element of the tree, read from XML, had an attribute twice. The tree keeps
// both, and the first is read where the XML writer keeps the last: reloading what the
// plug-in wrote would differ from what it restored. XML forbids it.
bool hasRepeatedAttribute (const juce::ValueTree& tree)
{
    std::vector<juce::Identifier> names;
    names.reserve (static_cast<size_t> (tree.getNumProperties()));

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i));

    std::sort (names.begin(), names.end());

    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    return std::any_of (tree.begin(), tree.end(), [] (const juce::ValueTree& child)
                        { return hasRepeatedAttribute (child); });
}
} // namespace

void CorvaleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool CorvaleAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (! corvale::isReadableStateText (data, sizeInBytes))
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Anything that is not our parameter tree is refused before touching any state.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (hasRepeatedAttribute (tree))
        return false;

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
        if (childFollowedBy (tree, parameterId).isValid())
            continue;

        auto* parameter = parameters.getParameter (parameterId);
        const auto& range = parameter->getNormalisableRange();
        appendValue (parameterId, range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()))));
    }

    // Every other parameter that the state lacks keeps its current value. The tree
    // replacement would otherwise reset it to its default.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! childFollowedBy (tree, ranged->paramID).isValid())
                appendValue (ranged->paramID, parameters.getRawParameterValue (ranged->paramID)->load());

    if (! writesReadableState (tree))
        return false;

    // A learn in progress would otherwise overwrite the restored MIDI settings.
    midiLearnState.store (midiLearnIdle, std::memory_order_release);

    parameters.replaceState (tree);

    // The tree carries each parameter's value as the parameter took it, as a number: text
    // that the parameter read differently (out of range, or not a plain number) is not
    // written back.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            childFollowedBy (parameters.state, ranged->paramID)
                .setProperty ("value", static_cast<double> (parameters.getRawParameterValue (ranged->paramID)->load()), nullptr);

    // Tells the audio thread to drop its MIDI presses and latch.
    stateGeneration.fetch_add (1, std::memory_order_release);
    return true;
}

// Whether the state that the plug-in writes after restoring this tree passes the checks of
// a restore: what it writes is the tree, with each parameter's value as a number in the
// child that the parameter follows. The framework writes such a number in at most 23
// characters; here a stand-in of 32 digits takes its place.
bool CorvaleAudioProcessor::writesReadableState (const juce::ValueTree& restored) const
{
    auto written = restored.createCopy();

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            childFollowedBy (written, ranged->paramID).setProperty ("value", juce::String::repeatedString ("9", 32), nullptr);

    const auto xml = written.createXml();

    if (xml == nullptr)
        return false;

    juce::MemoryBlock state;
    copyXmlToBinary (*xml, state);
    return corvale::isReadableStateText (state.getData(), static_cast<int> (state.getSize()));
}
