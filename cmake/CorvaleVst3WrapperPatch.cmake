# The VST 3 wrapper of JUCE 7.0.5 (Debian's juce-modules-source) is built against a mended
# copy of one framework header, juce_VST3Common.h, whose buffer mapper turns the host's audio
# buses into the processor's buffer:
#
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
# The copy is made at configure time from the installed header, only from the exact file it
# was written for (checked by SHA-256), and goes first on the include path of the VST 3
# wrapper target alone: the plug-in's own code and the test host use the framework as is.

set(corvaleVst3CommonSource "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
set(corvaleVst3CommonSha256 "bd22209c331dda6a1bc7eab610a440a581bf24058db16fab9312563893bb80ac")
set(corvaleVst3PatchDir "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")
set(corvaleVst3CommonPatched "${corvaleVst3PatchDir}/juce_audio_processors/format_types/juce_VST3Common.h")

if(NOT EXISTS "${corvaleVst3CommonSource}")
    message(FATAL_ERROR "The VST 3 wrapper mend needs JUCE 7.0.5's ${corvaleVst3CommonSource}, which is missing.")
endif()

file(SHA256 "${corvaleVst3CommonSource}" corvaleVst3CommonActual)
if(NOT corvaleVst3CommonActual STREQUAL corvaleVst3CommonSha256)
    message(FATAL_ERROR
        "The VST 3 wrapper mend (cmake/CorvaleVst3WrapperPatch.cmake) was written for JUCE 7.0.5's "
        "juce_VST3Common.h (SHA-256 ${corvaleVst3CommonSha256}), but ${corvaleVst3CommonSource} "
        "has SHA-256 ${corvaleVst3CommonActual}. Check whether this JUCE version still needs the "
        "mend, then port it and update the checksum.")
endif()

# Re-run the configure (and the check) whenever the installed header changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${corvaleVst3CommonSource}")

file(READ "${corvaleVst3CommonSource}" corvaleVst3Common)
# The framework ships it with CRLF line ends; the copy has plain LF ones.
string(REPLACE "\r\n" "\n" corvaleVst3Common "${corvaleVst3Common}")

# Replaces text that must occur exactly once in the header.
function(corvale_vst3_common_replace from to)
    string(FIND "${corvaleVst3Common}" "${from}" first)
    string(FIND "${corvaleVst3Common}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "VST 3 wrapper mend: the text to replace is not found exactly once:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" result "${corvaleVst3Common}")
    set(corvaleVst3Common "${result}" PARENT_SCOPE)
endfunction()

# 1. More host channels than the layout pass the check; fewer are still refused.
corvale_vst3_common_replace(
"        // Null channels are allowed if the bus is inactive
        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() != it->numChannels))"
"        // Null channels are allowed if the bus is inactive. [Corvale] A host bus may carry more
        // channels than the layout (Ardour 7.3 after narrowing the buses): the first ones are used.
        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() > it->numChannels))")

# 2. No per-block copy of the mapping record.
corvale_vst3_common_replace(
"            const auto mapping = map[busIndex];"
"            const auto& mapping = map[busIndex]; // [Corvale] no copy (and allocation) per block")

# 1. The host's output channels beyond the layout carry silence.
corvale_vst3_common_replace(
"                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);
                    }
                }
            }

            if (mapping.isClientActive())
                juceBusOffset += mapping.size();"
"                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);
                    }
                }

                // [Corvale] Host channels beyond the layout are cleared.
                for (auto j = mapping.size(); j < (size_t) bus.numChannels; ++j)
                    FloatVectorOperations::clear (getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j], (size_t) data.numSamples);
            }

            if (mapping.isClientActive())
                juceBusOffset += mapping.size();")

# Written only when it changes, so that a re-configure does not rebuild the wrapper.
set(corvaleVst3CommonOld "")
if(EXISTS "${corvaleVst3CommonPatched}")
    file(READ "${corvaleVst3CommonPatched}" corvaleVst3CommonOld)
endif()
if(NOT corvaleVst3CommonOld STREQUAL corvaleVst3Common)
    file(WRITE "${corvaleVst3CommonPatched}" "${corvaleVst3Common}")
endif()

target_include_directories(Corvale_VST3 BEFORE PRIVATE "${corvaleVst3PatchDir}")
