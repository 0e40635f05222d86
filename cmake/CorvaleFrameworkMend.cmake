# Mended copies of framework files, made at configure time from the installed ones.
#
#   corvale_mend_framework_file(<path> [<edit name> <text> <replacement>]...)
#
# reads ${CORVALE_FRAMEWORK_SOURCE_DIR}/<path>, replaces each edit's text, which must occur
# exactly once in the file at that point, by its replacement, and writes the result to
# ${CORVALE_FRAMEWORK_MEND_DIR}/<path> (only when it changed, so that a re-configure rebuilds
# nothing). An edit whose text is missing or occurs more than once stops the configure with a
# message naming the edit and the file: the framework changed there, and the edit has to be
# checked and ported. Changes anywhere else in the file pass through into the copy.
#
# The framework ships its sources with CRLF line ends; the copies have plain LF ones, and the
# texts of the edits are written with LF.
#
# CORVALE_FRAMEWORK_SOURCE_DIR defaults to the installed JUCE modules; setting it (-D on the
# command line) makes the copies from another tree, e.g. to try the edits against a changed
# framework. Works in script mode too (cmake -P), where it only writes the copies.

if(NOT DEFINED CORVALE_FRAMEWORK_SOURCE_DIR)
    set(CORVALE_FRAMEWORK_SOURCE_DIR "${JUCE_MODULES_DIR}")
endif()

function(corvale_mend_framework_file path)
    set(source "${CORVALE_FRAMEWORK_SOURCE_DIR}/${path}")
    set(destination "${CORVALE_FRAMEWORK_MEND_DIR}/${path}")

    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "Framework mend: ${source} is missing.")
    endif()

    math(EXPR extra "(${ARGC} - 1) % 3")
    if(NOT extra EQUAL 0)
        message(FATAL_ERROR "Framework mend of ${path}: each edit needs a name, a text and its replacement.")
    endif()

    file(READ "${source}" content)
    string(REPLACE "\r\n" "\n" content "${content}")

    # ARGV<n> keeps each argument whole, semicolons included (C++ is full of them).
    math(EXPR lastName "${ARGC} - 3")
    if(lastName GREATER_EQUAL 1)
        foreach(nameIndex RANGE 1 ${lastName} 3)
            math(EXPR textIndex "${nameIndex} + 1")
            math(EXPR replacementIndex "${nameIndex} + 2")
            set(name "${ARGV${nameIndex}}")
            set(text "${ARGV${textIndex}}")

            string(FIND "${content}" "${text}" first)
            string(FIND "${content}" "${text}" last REVERSE)

            if(first EQUAL -1)
                message(FATAL_ERROR "Framework mend '${name}' no longer fits ${source}: the text it replaces is not there. "
                                    "Check whether this framework version still needs the edit, then port it.\n${text}")
            elseif(NOT first EQUAL last)
                message(FATAL_ERROR "Framework mend '${name}' no longer fits ${source}: the text it replaces occurs more than once. "
                                    "Check whether this framework version still needs the edit, then port it.\n${text}")
            endif()

            string(REPLACE "${text}" "${ARGV${replacementIndex}}" content "${content}")
        endforeach()
    endif()

    set(old "")
    if(EXISTS "${destination}")
        file(READ "${destination}" old)
    endif()
    if(NOT old STREQUAL content)
        file(WRITE "${destination}" "${content}")
    endif()

    # A change of the installed file (a package update) re-runs the configure, and with it the edits.
    if(NOT CMAKE_SCRIPT_MODE_FILE)
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    endif()
endfunction()
