# The project's own sources compile with JUCE's recommended warning flags; JUCE's module
# sources keep the framework's own flags. With CORVALE_WARNINGS_AS_ERRORS (the test
# script turns it on) every warning in the project's own code fails the build.
option(CORVALE_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" OFF)

function(corvale_enable_warnings)
    get_target_property(options juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)

    if(CORVALE_WARNINGS_AS_ERRORS)
        list(APPEND options $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
    endif()

    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
