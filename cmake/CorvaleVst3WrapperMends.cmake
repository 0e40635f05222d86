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
# juce_VST3_Wrapper.cpp, which turns the host's state stream into the plug-in's state. A saved
# state ends with the wrapper's private block: a zero word, a value tree holding the bypass, the
# tree's size as a 64-bit word and the text "JUCEPrivateData". The framework read it as follows,
# and a project or preset file could make each of these happen:
# 3. It subtracted the size word from the state's size unchecked and read the tree at the
#    resulting address (a crash, or memory before the state read). Its value tree reader then
#    trusted every count in the tree: it recursed once per announced level of children,
#    allocated whatever a count announced, negated the smallest int, and turned a bypass stored
#    as text into a boolean through the string functions, which read past the end of a text
#    that ends inside a UTF-8 sequence.
# 4. It read a stream of known size in a loop that wrote every chunk to the start of the buffer,
#    took the host's count of the bytes read at its word (negative, or more than asked for), and
#    took a stream that ended early or failed as complete. A stream of up to 100 MB was read
#    whole, and one that did not give its size (or gave more) without any limit: gigabytes held,
#    or std::bad_alloc thrown out of setState, which ends the host.
# 5. It applied the private block's bypass even where the processor refused the state, and
#    answered kResultTrue for every state it could read from the stream.
# The copy reads a state whole and within corvale::componentState's limits before it applies
# any of it, splits it with corvale::componentState::split (every count and size checked, the
# bypass taken only from a boolean or a number), applies the bypass only after the processor
# has taken its part (corvale::CheckedStateRestore), and answers kResultFalse for a state it
# refused. setState, getState and the controller's setComponentState let no exception out.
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
"wrapper: utility headers through the module folder, and the project's state headers"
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
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

// [Corvale] The component state's limits and layout, and the processor's restore that says
// whether it took a state.
#include "CheckedStateRestore.h"
#include "ComponentState.h"]==]

"wrapper: no exception leaves an entry point"
[==[
using namespace Steinberg;]==]
[==[
using namespace Steinberg;

// [Corvale] Does the work of a VST 3 entry point so that no exception leaves it, since one
// crossing the interface ends the host: running out of memory becomes kOutOfMemory, anything
// else kInternalError.
template <typename Work>
static tresult corvaleWithoutExceptions (Work&& work) noexcept
{
    try
    {
        return work();
    }
    catch (const std::bad_alloc&)
    {
        return kOutOfMemory;
    }
    catch (...)
    {
        return kInternalError;
    }
}]==]

"controller: no exception leaves setComponentState"
[==[
    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {
        // As an IEditController member, the host should only call this from the message thread.
        assertHostMessageThread();]==]
[==[
    // [Corvale] No exception leaves the controller.
    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {
        return corvaleWithoutExceptions ([&] { return takeComponentState (stream); });
    }

    tresult takeComponentState (IBStream* stream)
    {
        // As an IEditController member, the host should only call this from the message thread.
        assertHostMessageThread();]==]

"state: the framework's reader of the private tree goes"
[==[
    void setJucePrivateStateInformation (const void* data, int sizeInBytes)
    {
        if (pluginInstance->getBypassParameter() == nullptr)
        {
            if (comPluginInstance->getBypassParameter() != nullptr)
            {
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty ("Bypass", var (false))));
            }
        }
    }]==]
[==[
    // [Corvale] The private block is read by setStateInformation (corvale::componentState::split).]==]

"state: restored whole or not at all, and said so"
[==[
    void setStateInformation (const void* data, int sizeAsInt)
    {
        bool unusedState = false;
        auto& flagToSet = juceVST3EditController != nullptr ? juceVST3EditController->inSetState : unusedState;
        const ScopedValueSetter<bool> scope (flagToSet, true);

        auto size = (uint64) sizeAsInt;

        // Check if this data was written with a newer JUCE version
        // and if it has the JUCE private data magic code at the end
        auto jucePrivDataIdentifierSize = std::strlen (kJucePrivateDataIdentifier);

        if ((size_t) size >= jucePrivDataIdentifierSize + sizeof (int64))
        {
            auto buffer = static_cast<const char*> (data);

            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
            {
                // found a JUCE private data section
                uint64 privateDataSize;

                std::memcpy (&privateDataSize,
                             buffer + ((size_t) size - jucePrivDataIdentifierSize - sizeof (uint64)),
                             sizeof (uint64));

                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
            }
        }

        if (size > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (size));
    }]==]
[==[
    // [Corvale] Restores a whole component state or nothing of it, and says which. A state
    // that is corrupt (corvale::componentState::split) or that the processor refuses changes
    // nothing: neither the processor nor the bypass that the private block holds, which is
    // applied only after the processor took its part, and only from a boolean or a number.
    bool setStateInformation (const void* data, int sizeAsInt)
    {
        bool unusedState = false;
        auto& flagToSet = juceVST3EditController != nullptr ? juceVST3EditController->inSetState : unusedState;
        const ScopedValueSetter<bool> scope (flagToSet, true);

        const auto parts = corvale::componentState::split (data, (size_t) jmax (0, sizeAsInt));
        auto* processor = dynamic_cast<corvale::CheckedStateRestore*> (pluginInstance);

        if (! parts.has_value() || processor == nullptr
            || ! processor->restoreState (parts->processorData, (int) parts->processorSize))
            return false;

        if (parts->bypass.has_value() && pluginInstance->getBypassParameter() == nullptr)
            setBypassed (*parts->bypass);

        return true;
    }]==]

"state: read from the host's stream within the limit, its counts checked"
[==[
    void loadStateData (const void* data, int size)
    {
       #if JUCE_VST3_CAN_REPLACE_VST2
        if (loadVST2CompatibleState ((const char*) data, size))
            return;
       #endif
        setStateInformation (data, size);
    }

    bool readFromMemoryStream (IBStream* state)
    {
        FUnknownPtr<ISizeableStream> s (state);
        Steinberg::int64 size = 0;

        if (s != nullptr
             && s->getStreamSize (size) == kResultOk
             && size > 0
             && size < 1024 * 1024 * 100) // (some hosts seem to return junk for the size)
        {
            MemoryBlock block (static_cast<size_t> (size));

            // turns out that Cubase 9 might give you the incorrect stream size :-(
            Steinberg::int32 bytesRead = 1;
            int len;

            for (len = 0; bytesRead > 0 && len < static_cast<int> (block.getSize()); len += bytesRead)
                if (state->read (block.getData(), static_cast<int32> (block.getSize()), &bytesRead) != kResultOk)
                    break;

            if (len == 0)
                return false;

            block.setSize (static_cast<size_t> (len));

            // Adobe Audition CS6 hack to avoid trying to use corrupted streams:
            if (getHostType().isAdobeAudition())
                if (block.getSize() >= 5 && memcmp (block.getData(), "VC2!E", 5) == 0)
                    return false;

            loadStateData (block.getData(), (int) block.getSize());
            return true;
        }

        return false;
    }

    bool readFromUnknownStream (IBStream* state)
    {
        MemoryOutputStream allData;

        {
            const size_t bytesPerBlock = 4096;
            HeapBlock<char> buffer (bytesPerBlock);

            for (;;)
            {
                Steinberg::int32 bytesRead = 0;
                auto status = state->read (buffer, (Steinberg::int32) bytesPerBlock, &bytesRead);

                if (bytesRead <= 0 || (status != kResultTrue && ! getHostType().isWavelab()))
                    break;

                allData.write (buffer, static_cast<size_t> (bytesRead));
            }
        }

        const size_t dataSize = allData.getDataSize();

        if (dataSize <= 0 || dataSize >= 0x7fffffff)
            return false;

        loadStateData (allData.getData(), (int) dataSize);
        return true;
    }]==]
[==[
    // [Corvale] Whether the state was taken.
    bool loadStateData (const void* data, int size)
    {
       #if JUCE_VST3_CAN_REPLACE_VST2
        if (loadVST2CompatibleState ((const char*) data, size))
            return true;
       #endif
        return setStateInformation (data, size);
    }

    // [Corvale] The whole state from the host's stream, or nothing where the state is corrupt
    // or too large. The host's count of the bytes each read handed out is taken only from 0 to
    // what was asked for. A stream that gives its size (some hosts give none, or junk) is
    // refused over corvale::componentState::maximumBytes before anything is read, and must
    // hand out all it announced: a read that fails or hands out nothing before that is a
    // corrupt state. Any other stream is read to its end, but only up to one byte beyond the
    // limit; a read that fails after handing out bytes is a corrupt state too (except in
    // Wavelab, whose stream hands out its bytes with an error).
    std::optional<MemoryBlock> readWholeState (IBStream* state)
    {
        constexpr auto limit = (Steinberg::int64) corvale::componentState::maximumBytes;
        FUnknownPtr<ISizeableStream> sizeable (state);
        Steinberg::int64 size = 0;

        if (! getHostType().isFruityLoops() && sizeable != nullptr && sizeable->getStreamSize (size) == kResultOk && size > 0)
        {
            if (size > limit)
                return {};

            MemoryBlock block ((size_t) size);

            for (Steinberg::int64 done = 0; done < size;)
            {
                const auto asked = (Steinberg::int32) (size - done);
                Steinberg::int32 got = 0;

                if (state->read (static_cast<char*> (block.getData()) + done, asked, &got) != kResultOk || got <= 0 || got > asked)
                    return {};

                done += got;
            }

            // Adobe Audition CS6 hack to avoid trying to use corrupted streams:
            if (getHostType().isAdobeAudition() && size >= 5 && memcmp (block.getData(), "VC2!E", 5) == 0)
                return {};

            return block;
        }

        // Room for one byte beyond the limit, of which only what is read is touched.
        MemoryBlock block ((size_t) limit + 1);
        Steinberg::int64 done = 0;

        while (done <= limit)
        {
            const auto asked = (Steinberg::int32) (limit + 1 - done);
            Steinberg::int32 got = 0;
            const auto status = state->read (static_cast<char*> (block.getData()) + done, asked, &got);

            if (got < 0 || got > asked || (status != kResultOk && got > 0 && ! getHostType().isWavelab()))
                return {};

            if (got == 0)
                break;

            done += got;
        }

        if (done == 0 || done > limit)
            return {};

        block.setSize ((size_t) done);
        return block;
    }]==]

"state: refused states answered with kResultFalse, and no exception leaves setState"
[==[
        if (state->seek (0, IBStream::kIBSeekSet, nullptr) == kResultTrue)
        {
            if (! getHostType().isFruityLoops() && readFromMemoryStream (state))
                return kResultTrue;

            if (readFromUnknownStream (state))
                return kResultTrue;
        }

        return kResultFalse;]==]
[==[
        // [Corvale] kResultFalse where the state was refused, which changes nothing.
        return corvaleWithoutExceptions ([&]
        {
            if (state->seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
                return kResultFalse;

            const auto whole = readWholeState (state);
            return whole.has_value() && loadStateData (whole->getData(), (int) whole->getSize()) ? kResultTrue : kResultFalse;
        });]==]

"state: no exception leaves getState"
[==[
    tresult PLUGIN_API getState (IBStream* state) override
    {
       if (state == nullptr)
           return kInvalidArgument;]==]
[==[
    // [Corvale] No exception leaves the component.
    tresult PLUGIN_API getState (IBStream* state) override
    {
        return corvaleWithoutExceptions ([&] { return writeState (state); });
    }

    tresult writeState (IBStream* state)
    {
       if (state == nullptr)
           return kInvalidArgument;]==])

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
