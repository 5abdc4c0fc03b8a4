# The desktop install (cmake --install <build> [--prefix DIR]):
#
#   bin/                                 kiln-encoder, kilnenc, kvcinfo
#   share/doc/KilnEncoder/               KilnEncoderManual.pdf (when made)
#   share/applications/                  org.kilnencoder.KilnEncoder.desktop
#   share/icons/hicolor/NxN/apps/        org.kilnencoder.KilnEncoder.png (16 to 256)
#   share/icons/hicolor/scalable/apps/   org.kilnencoder.KilnEncoder.svg
#   share/metainfo/                      org.kilnencoder.KilnEncoder.metainfo.xml
#   share/mime/packages/                 org.kilnencoder.KilnEncoder.xml
#   share/locale/LANG/LC_MESSAGES/       kiln-encoder.mo (KilnTranslations.cmake)
#
# The menu entry, the icon, the AppStream metainfo (what software centres
# show) and the MIME types carry one reverse-DNS id, so the desktop matches
# them; the MIME types make .kbl files batch lists, which the entry opens with
# kiln-encoder, and files that start as Kiln movies do (.kvc) Kiln movies. Installed without DESTDIR, the desktop's
# caches of MIME types, menu entries and icons are refreshed at once.
# The test install_tree installs into a scratch DESTDIR and checks the tree.

include(GNUInstallDirs)

set(KILN_APP_ID org.kilnencoder.KilnEncoder)

install(TARGETS kiln-encoder kilnenc kvcinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(KILN_WEASYPRINT)
    install(FILES ${KILN_MANUAL_PDF} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/desktop/${KILN_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${KILN_APP_ID}.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${KILN_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/res/kiln-encoder-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${KILN_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/kiln-encoder.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${KILN_APP_ID}.svg)

find_program(KILN_UPDATE_MIME_DATABASE update-mime-database)
find_program(KILN_UPDATE_DESKTOP_DATABASE update-desktop-database)
find_program(KILN_GTK_UPDATE_ICON_CACHE gtk-update-icon-cache)
set(kiln_refresh "")
# The data folder as the install sees it: --prefix may move it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
    set(kiln_datadir "${CMAKE_INSTALL_DATADIR}")
else()
    set(kiln_datadir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}")
endif()
if(KILN_UPDATE_MIME_DATABASE)
    string(APPEND kiln_refresh
        "message(STATUS \"Refreshing the MIME database in ${kiln_datadir}/mime\")\n"
        "execute_process(COMMAND \"${KILN_UPDATE_MIME_DATABASE}\" \"${kiln_datadir}/mime\")\n")
endif()
if(KILN_UPDATE_DESKTOP_DATABASE)
    string(APPEND kiln_refresh
        "message(STATUS \"Refreshing the menu entries in ${kiln_datadir}/applications\")\n"
        "execute_process(COMMAND \"${KILN_UPDATE_DESKTOP_DATABASE}\" -q \"${kiln_datadir}/applications\")\n")
endif()
if(KILN_GTK_UPDATE_ICON_CACHE)
    # Only a theme folder with its index may get a cache.
    string(APPEND kiln_refresh
        "if(EXISTS \"${kiln_datadir}/icons/hicolor/index.theme\")\n"
        "    message(STATUS \"Refreshing the icon cache in ${kiln_datadir}/icons/hicolor\")\n"
        "    execute_process(COMMAND \"${KILN_GTK_UPDATE_ICON_CACHE}\" -q -t \"${kiln_datadir}/icons/hicolor\")\n"
        "endif()\n")
endif()
install(CODE "if(\"\$ENV{DESTDIR}\" STREQUAL \"\")\n${kiln_refresh}endif()")

if(KILN_BUILD_TESTS)
    add_test(NAME install_tree
        COMMAND ${PROJECT_SOURCE_DIR}/tests/install/check-install.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_PREFIX} ${KILN_APP_ID}
            ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_DOCDIR}
            "$<IF:$<BOOL:${KILN_WEASYPRINT}>,manual,no-manual>"
            ${CMAKE_INSTALL_LOCALEDIR} "${KILN_LANGUAGES}")
    # It starts the installed program's window on the suite's X server:
    # not while a window test clicks or takes screenshots there.
    set_tests_properties(install_tree PROPERTIES
        LABELS install
        RESOURCE_LOCK x_display
        TIMEOUT 120)
    # The manual_pdf test remakes the installed PDF: not at the same time.
    if(TEST manual_pdf)
        set_tests_properties(install_tree PROPERTIES DEPENDS manual_pdf)
    endif()
endif()
