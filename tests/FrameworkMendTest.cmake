# Checks the framework mends against changed copies of the installed framework files, as a
# package update could change them (cmake -P, from CTest):
# - a copy with a comment line added to each file is mended, and the mended files are the
#   build's own copies with that line added;
# - a copy where one line that an edit replaces has changed stops, naming that edit.
#
#   -DJUCE_MODULES_DIR=<installed modules> -DMENDS=<the mends' .cmake file>
#   -DEXPECTED=<the build's mended copies> -DWORK_DIR=<scratch folder>

set(files
    juce_audio_processors/format_types/juce_VST3Common.h
    juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp)

# Copies the installed files into <folder>, each with a comment line in front.
function(copy_with_comment folder)
    file(REMOVE_RECURSE "${folder}")
    foreach(path IN LISTS files)
        file(READ "${JUCE_MODULES_DIR}/${path}" content)
        file(WRITE "${folder}/${path}" "// A line added by an update of the framework.\r\n${content}")
    endforeach()
endfunction()

# Runs the mends from <source> into <destination>; sets <result> and <output>.
function(run_mends source destination result output)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DCORVALE_FRAMEWORK_SOURCE_DIR=${source}"
                            "-DCORVALE_FRAMEWORK_MEND_DIR=${destination}" -P "${MENDS}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${result} "${code}" PARENT_SCOPE)
    set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# A comment added anywhere passes through.
copy_with_comment("${WORK_DIR}/commented")
run_mends("${WORK_DIR}/commented" "${WORK_DIR}/commented-mended" result output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The mends stopped on a copy with an added comment line:\n${output}")
endif()
foreach(path IN LISTS files)
    file(READ "${WORK_DIR}/commented-mended/${path}" mended)
    file(READ "${EXPECTED}/${path}" expected)
    if(NOT mended STREQUAL "// A line added by an update of the framework.\n${expected}")
        message(FATAL_ERROR "The mended copy of ${path} made from the commented files differs from the build's own.")
    endif()
endforeach()

# A changed line that an edit replaces stops the mends, naming the edit.
function(expect_stop path installed changed edit)
    copy_with_comment("${WORK_DIR}/changed")
    file(READ "${WORK_DIR}/changed/${path}" content)
    string(REPLACE "${installed}" "${changed}" content "${content}")
    file(WRITE "${WORK_DIR}/changed/${path}" "${content}")

    run_mends("${WORK_DIR}/changed" "${WORK_DIR}/changed-mended" result output)
    if(result EQUAL 0)
        message(FATAL_ERROR "The mends went through although '${edit}' no longer fits ${path}.")
    endif()
    # CMake wraps the message's lines.
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    string(FIND "${flat}" "Framework mend '${edit}' no longer fits" named)
    if(named EQUAL -1)
        message(FATAL_ERROR "The mends stopped without naming '${edit}':\n${output}")
    endif()
endfunction()

expect_stop(juce_audio_processors/format_types/juce_VST3Common.h
    "const auto mapping = map[busIndex];"
    "const auto mapping = map.at (busIndex);"
    "buses: no per-block copy of the mapping record")
expect_stop(juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    "&bytesRead) != kResultOk)"
    "&bytesRead) != kResultTrue)"
    "state: read from the host's stream within the limit, its counts checked")

message(STATUS "The mends fit a commented copy and name each edit that no longer fits.")
