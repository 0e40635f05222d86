# The VST 3 wrapper of JUCE 7.0.5 (Debian's juce-modules-source) is built from mended copies of
# three framework files (made by cmake/CorvaleFrameworkMend.cmake; see there for how an edit
# that no longer fits is reported). The wrapper target alone compiles them: the plug-in's own
# code and the test host use the framework as it is installed.
#
# juce_VST3Common.h, whose buffer mapper turns the host's audio buses into the processor's buffer:
# 1. It refused every host bus whose channel count differed from the bus's current layout and
#    then handed the processor silence and cleared the outputs. Ardour 7.3 narrows a mono
#    track's buses with setBusArrangements (mono in, stereo or mono out) but keeps passing the
#    channel counts that getBusInfo reported at load (two in, two out), so Corvale was silent
#    on mono tracks. The copy accepts a host bus with MORE channels than the layout: the
#    processor reads and writes its first channels and the extra host output channels are
#    cleared. A bus with fewer channels stays refused, and a host that passes the layout's
#    own channel counts goes through the framework's unchanged code.
# 2. It copied each bus's channel-mapping record, vector included, on every block: a heap
#    allocation and free on the audio thread. The copy takes it by reference.
#
# juce_VST3_Wrapper.cpp, which turns the host's state stream into the plug-in's state:
# 3. A saved state ends with the wrapper's private block: a zero word, a value tree, the tree's
#    size as a 64-bit word and the text "JUCEPrivateData". The wrapper subtracted the size word
#    from the state's size unchecked and read the tree at the resulting address: a preset whose
#    word does not fit inside the state crashed the host or read memory before the state. Such
#    a state is now refused as corrupt: nothing of it is restored.
# 4. Reading the private tree, the framework's value tree reader trusts every count it reads:
#    it recurses once per announced level of children (a few hundred kilobytes of nested
#    children exhaust the stack) and allocates whatever a count announces (gigabytes from a
#    handful of bytes). Only the root's properties are needed (the bypass): they are read with
#    every step inside the private block's bytes, without the children.
# 5. The stream was read in a loop that wrote every chunk to the start of the buffer: a host
#    stream handing out fewer bytes per call than asked for (which IBStream allows) restored
#    garbage. The chunks now follow each other.
# 6. Its relative includes of the framework's utility headers name them through the module
#    folder instead, so that the copy compiles from the build tree.
#
# juce_audio_plugin_client_VST3.cpp, the wrapper's translation unit, is copied unchanged so that
# its relative include finds the mended juce_VST3_Wrapper.cpp beside it.

if(NOT DEFINED CORVALE_FRAMEWORK_MEND_DIR)
    set(CORVALE_FRAMEWORK_MEND_DIR "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CorvaleFrameworkMend.cmake)

corvale_mend_framework_file(juce_audio_processors/format_types/juce_VST3Common.h
"buses: more host channels than the layout pass the check"
[==[
        // Null channels are allowed if the bus is inactive
        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() != it->numChannels))]==]
[==[
        // Null channels are allowed if the bus is inactive. [Corvale] A host bus may carry more
        // channels than the layout (Ardour 7.3 after narrowing the buses): the first ones are used.
        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() > it->numChannels))]==]

"buses: no per-block copy of the mapping record"
[==[
            const auto mapping = map[busIndex];]==]
[==[
            const auto& mapping = map[busIndex]; // [Corvale] no copy (and allocation) per block]==]

"buses: host channels beyond the layout carry silence"
[==[
                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);
                    }
                }
            }

            if (mapping.isClientActive())
                juceBusOffset += mapping.size();]==]
[==[
                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);
                    }
                }

                // [Corvale] Host channels beyond the layout are cleared.
                for (auto j = mapping.size(); j < (size_t) bus.numChannels; ++j)
                    FloatVectorOperations::clear (getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j], (size_t) data.numSamples);
            }

            if (mapping.isClientActive())
                juceBusOffset += mapping.size();]==])

corvale_mend_framework_file(juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
"state: utility headers through the module folder"
[==[
#include "../utility/juce_CheckSettingMacros.h"
#include "../utility/juce_IncludeSystemHeaders.h"
#include "../utility/juce_IncludeModuleHeaders.h"
#include "../utility/juce_WindowsHooks.h"
#include "../utility/juce_LinuxMessageThread.h"]==]
[==[
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/utility/juce_WindowsHooks.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>]==]

"state: a private block must fit inside the state"
[==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
]==]
[==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // [Corvale] The private block, its size word, the identifier and the zero word in
                // front of the block must all lie inside the state; otherwise the state is corrupt
                // and nothing of it is restored.
                const auto framing = jucePrivDataIdentifierSize + 2 * sizeof (uint64);

                if (size < framing || privateDataSize > size - framing)
                    return;
]==]

"state: the private tree's root properties read within its bytes"
[==[
    void setJucePrivateStateInformation (const void* data, int sizeInBytes)
    {]==]
[==[
    // [Corvale] The property of the private tree's root with this name, read as the framework's
    // value tree reader reads the root (values through var::readFromStream), but with every
    // step inside the block's bytes and without reading the children. Arrays and binary data,
    // which the wrapper never writes, are skipped whole.
    static var readPrivateRootProperty (const void* data, size_t sizeInBytes, const Identifier& name)
    {
        MemoryInputStream in (data, sizeInBytes, false);
        var value;

        if (in.readString().isEmpty())
            return value;

        for (auto numProperties = in.readCompressedInt(); --numProperties >= 0 && ! in.isExhausted();)
        {
            const auto propertyName = in.readString();

            if (propertyName.isEmpty())
                continue;

            const auto start = in.getPosition();
            const auto numBytes = in.readCompressedInt();
            const auto marker = numBytes > 0 ? in.readByte() : 0;
            constexpr char arrayMarker = 7, binaryMarker = 8;

            if (marker == arrayMarker || marker == binaryMarker)
            {
                in.skipNextBytes (numBytes - 1);

                if (propertyName == name.toString())
                    value = marker == arrayMarker ? var (Array<var>()) : var (MemoryBlock());

                continue;
            }

            in.setPosition (start);
            const auto property = var::readFromStream (in);

            if (propertyName == name.toString())
                value = property;
        }

        return value;
    }

    void setJucePrivateStateInformation (const void* data, int sizeInBytes)
    {]==]

"state: the bypass read without the framework's tree reader"
[==[
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty ("Bypass", var (false))));]==]
[==[
                setBypassed (static_cast<bool> (readPrivateRootProperty (data, static_cast<size_t> (sizeInBytes), "Bypass")));]==]

"state: chunks of a short-reading stream follow each other"
[==[
                if (state->read (block.getData(), static_cast<int32> (block.getSize()), &bytesRead) != kResultOk)]==]
[==[
                if (state->read (static_cast<char*> (block.getData()) + len, static_cast<int32> (block.getSize()) - len, &bytesRead) != kResultOk) // [Corvale] after the bytes read so far]==])

corvale_mend_framework_file(juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    # The mended header goes first on the wrapper's include path, and the wrapper's translation
    # unit is compiled from the copy instead of the installed module.
    target_include_directories(Corvale_VST3 BEFORE PRIVATE "${CORVALE_FRAMEWORK_MEND_DIR}")
    set_source_files_properties("${CORVALE_FRAMEWORK_SOURCE_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
                                "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
                                PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(Corvale_VST3 PRIVATE "${CORVALE_FRAMEWORK_MEND_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
endif()
