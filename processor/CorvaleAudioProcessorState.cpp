#include "CorvaleAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
// Our own saved text is valid UTF-8 with a single processing instruction, the XML
// declaration at its very start. The framework's XML reader misbehaves on two kinds of
// text that a corrupt or foreign state can hold: text that ends inside a multi-byte
// UTF-8 sequence makes it read past the end of its buffer, and a processing instruction
// followed by text inside an element makes it loop forever. Such text is refused.
// Data that does not frame XML text at all passes here and is refused by the
// framework's own checks.
bool isReadableStateText (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength <= 0)
        return true;

    // The framework's string ends the text at its first zero byte.
    const auto* text = bytes + headerSize;
    const std::string_view view (text, strnlen (text, static_cast<size_t> (juce::jmin (textLength, sizeInBytes - headerSize))));

    if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (view.size())))
        return false;

    size_t afterDeclaration = 0;

    if (view.substr (0, 5) == "<?xml")
    {
        const auto declarationEnd = view.find ("?>");
        afterDeclaration = declarationEnd == std::string_view::npos ? view.size() : declarationEnd + 2;
    }

    return view.find ("<?", afterDeclaration) == std::string_view::npos;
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
    if (! isReadableStateText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Anything that is not our parameter tree is refused before touching any state.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A learn in progress would otherwise overwrite the restored MIDI settings.
    midiLearnState.store (midiLearnIdle, std::memory_order_release);

    auto tree = juce::ValueTree::fromXml (*xml);

    // A value that is not a finite number would reach the parameter, the host and the
    // next save as NaN: such a child counts as missing.
    for (auto i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);

        if (child.hasProperty ("value") && ! std::isfinite (static_cast<float> (child.getProperty ("value"))))
            tree.removeChild (i, nullptr);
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
    for (const auto* parameterId : { "holdMidiCc", "holdMidiChannel", "directMidiEnabled" })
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
