# Installs the build into a fresh prefix and checks that the desktop finds Bollard there: the program in bin, its
# menu entry in share/applications, and the icon the entry names in the hicolor theme, in every usual size.
# -DENTRY=capstan checks Capstan's entry instead.
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DENTRY=capstan] -P CheckInstall.cmake

if(NOT DEFINED ENTRY)
    set(ENTRY bollard)
endif()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}); are the programs built?")
endif()

set(entry ${PREFIX}/share/applications/${ENTRY}.desktop)
if(NOT EXISTS ${entry})
    message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(STRINGS ${entry} lines)
set(exec "")
set(icon "")
foreach(line IN LISTS lines)
    if(line MATCHES "^Exec=([^ ]+)")
        set(exec ${CMAKE_MATCH_1})
    elseif(line MATCHES "^Icon=(.+)$")
        set(icon ${CMAKE_MATCH_1})
    endif()
endforeach()
if(NOT "${lines}" MATCHES "\\[Desktop Entry\\];Type=Application")
    message(FATAL_ERROR "${entry} does not start as an application entry")
endif()

set(program ${PREFIX}/bin/${exec})
if(exec STREQUAL "" OR NOT EXISTS ${program} OR IS_DIRECTORY ${program})
    message(FATAL_ERROR "the entry's Exec '${exec}' is not an installed program")
endif()
execute_process(COMMAND test -x ${program} RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
    message(FATAL_ERROR "${program} cannot be run")
endif()

foreach(size 16 22 24 32 48 64 128 256)
    set(png ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${icon}.png)
    if(icon STREQUAL "" OR NOT EXISTS ${png})
        message(FATAL_ERROR "the entry's Icon '${icon}' has no ${size}x${size} picture")
    endif()
endforeach()
message(STATUS "installed: ${program}, ${entry}, icon '${icon}'")
