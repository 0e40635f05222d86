# Fetches the Inter faces that the plug-in embeds and turns them into TrueType files.
#
# The faces come from the npm registry's inter-ui package at a pinned version. npm
# checks the tarball against the registry's integrity hash; the SHA-256 sums below
# pin the tarball and each web font inside it as well. woff2_decompress then writes
# the TrueType files. Everything lands in the build tree and is kept there: later
# configure runs find the files in place and fetch nothing.
#
# This runs while CMake configures, so that the font files are in place before the
# build embeds them (resources/EmbedResources.cmake).

set(CORVALE_INTER_PACKAGE "inter-ui@4.0.2")
set(CORVALE_INTER_TARBALL "inter-ui-4.0.2.tgz")
set(CORVALE_INTER_TARBALL_SHA256 "d56a0497387ca7280940b31cb78894e61ae0dfeedd410b473224eae4988847b5")
set(CORVALE_INTER_Regular_SHA256 "b6f9db9e45be20f3c1312c97fbee7ec36b7d8280f8caa4d53c9ba0408cc9997a")
set(CORVALE_INTER_SemiBold_SHA256 "8e52a861dc26ff4608c50bd7ff89b65d0d6216a2afe7b47ce5d84544811ca400")
set(CORVALE_INTER_Medium_SHA256 "8458f8afa67b5691c1fcbe51607a2dafb53a9839e48131c608a186b65415d96d")

function(_corvale_file_has_hash path expected result)
    set(${result} FALSE PARENT_SCOPE)
    if(EXISTS "${path}")
        file(SHA256 "${path}" actual)
        if(actual STREQUAL expected)
            set(${result} TRUE PARENT_SCOPE)
        endif()
    endif()
endfunction()

# corvale_fetch_inter_fonts(<dir> <faces...>)
# Leaves Inter-<face>.ttf in <dir> for every face named (Regular, SemiBold, Medium).
function(corvale_fetch_inter_fonts dir)
    set(faces ${ARGN})
    set(web "${dir}/package/web")
    file(MAKE_DIRECTORY "${dir}")

    set(missing)
    foreach(face IN LISTS faces)
        _corvale_file_has_hash("${web}/Inter-${face}.woff2" "${CORVALE_INTER_${face}_SHA256}" woff2_ok)
        if(NOT woff2_ok OR NOT EXISTS "${dir}/Inter-${face}.ttf")
            list(APPEND missing ${face})
        endif()
    endforeach()

    if(NOT missing)
        return()
    endif()

    find_program(CORVALE_WOFF2_DECOMPRESS woff2_decompress)
    if(NOT CORVALE_WOFF2_DECOMPRESS)
        message(FATAL_ERROR "woff2_decompress not found: install the woff2 package (scripts/install-deps.sh)")
    endif()

    set(tarball "${dir}/${CORVALE_INTER_TARBALL}")
    _corvale_file_has_hash("${tarball}" "${CORVALE_INTER_TARBALL_SHA256}" tarball_ok)

    if(NOT tarball_ok)
        find_program(CORVALE_NPM NAMES npm npm.cmd)
        if(NOT CORVALE_NPM)
            message(FATAL_ERROR "npm not found: it is needed once to fetch ${CORVALE_INTER_PACKAGE} (scripts/install-deps.sh)")
        endif()

        message(STATUS "Fetching ${CORVALE_INTER_PACKAGE} from the npm registry")
        file(REMOVE "${tarball}")
        execute_process(COMMAND "${CORVALE_NPM}" pack "${CORVALE_INTER_PACKAGE}" --silent
                                --pack-destination "${dir}"
                        WORKING_DIRECTORY "${dir}"
                        RESULT_VARIABLE npm_result
                        OUTPUT_QUIET)

        _corvale_file_has_hash("${tarball}" "${CORVALE_INTER_TARBALL_SHA256}" tarball_ok)
        if(NOT npm_result EQUAL 0 OR NOT tarball_ok)
            file(REMOVE "${tarball}")
            message(FATAL_ERROR "Could not fetch ${CORVALE_INTER_PACKAGE}, or its SHA-256 differs from the pinned one")
        endif()
    endif()

    foreach(face IN LISTS missing)
        set(woff2 "${web}/Inter-${face}.woff2")
        file(REMOVE "${woff2}" "${web}/Inter-${face}.ttf")
        file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${dir}" PATTERNS "package/web/Inter-${face}.woff2")

        _corvale_file_has_hash("${woff2}" "${CORVALE_INTER_${face}_SHA256}" woff2_ok)
        if(NOT woff2_ok)
            file(REMOVE "${woff2}")
            message(FATAL_ERROR "Inter-${face}.woff2 in ${CORVALE_INTER_TARBALL} does not have the pinned SHA-256")
        endif()

        # woff2_decompress writes Inter-<face>.ttf next to its input; it is moved into
        # place only once it is complete.
        execute_process(COMMAND "${CORVALE_WOFF2_DECOMPRESS}" "${woff2}"
                        RESULT_VARIABLE decompress_result
                        OUTPUT_QUIET ERROR_QUIET)
        if(NOT decompress_result EQUAL 0 OR NOT EXISTS "${web}/Inter-${face}.ttf")
            message(FATAL_ERROR "woff2_decompress failed on Inter-${face}.woff2")
        endif()

        file(RENAME "${web}/Inter-${face}.ttf" "${dir}/Inter-${face}.ttf")
        message(STATUS "Made Inter-${face}.ttf")
    endforeach()
endfunction()
