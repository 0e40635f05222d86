# The project's own sources compile at -Wall -Wextra; JUCE's module sources keep
# the framework's own warning flags.
function(corvale_enable_warnings)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
    elseif(MSVC)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "/W4")
    endif()
endfunction()
