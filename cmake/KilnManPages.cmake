# Manual pages of the three programs (section 1), made at build time from
# their own --help and --version by help2man (Debian package help2man), so
# they never disagree with the programs; installed under share/man/man1.
# Without help2man the build goes on without them.
include(GNUInstallDirs)

find_program(KILN_HELP2MAN help2man)
if(NOT KILN_HELP2MAN)
    message(STATUS "help2man not found: the manual pages are not made (Debian package help2man)")
    return()
endif()

set(kiln_man_dir ${CMAKE_BINARY_DIR}/man/man1)
set(kiln_man_pages)
foreach(entry
        "kilnenc|encode movies into Kiln movie files without a desktop"
        "kvcinfo|show, validate and extract Kiln movie files"
        "kiln-encoder|the Kiln Encoder desktop program: batches of movies encoded into Kiln movie files")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 summary)
    set(page ${kiln_man_dir}/${program}.1)
    # In English whatever the builder's language, without a display.
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${kiln_man_dir}
        COMMAND ${CMAKE_COMMAND} -E env LANGUAGE= LC_ALL=C.UTF-8 --unset=DISPLAY --unset=WAYLAND_DISPLAY
                ${KILN_HELP2MAN} --no-info --section=1 --name=${summary} --output=${page} $<TARGET_FILE:${program}>
        DEPENDS ${program}
        COMMENT "Making the manual page of ${program}"
        VERBATIM)
    list(APPEND kiln_man_pages ${page})
endforeach()
add_custom_target(kiln_man_pages ALL DEPENDS ${kiln_man_pages})
install(FILES ${kiln_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
