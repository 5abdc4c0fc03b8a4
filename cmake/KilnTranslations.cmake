# The programs' translations (GNU gettext):
#
#   po/kiln-encoder.pot     the template: every text the programs show, taken
#                           from the sources by xgettext
#   po/LANG.po              one catalogue per language, kept in the repository
#
# Every build makes a fresh template in the build tree (po/kiln-encoder.pot)
# and compiles each catalogue with `msgfmt --check` (placeholders, plural
# forms and the header checked) into share/locale/LANG/LC_MESSAGES/ of the
# build tree, where the programs in bin/ find them (../share/locale beside
# the program, as after an install). Installed under the same folders.
#
#   cmake --build build --target pot         copies the fresh template to po/
#   cmake --build build --target update-po   merges it into every po/LANG.po
#
# Texts are marked in the sources with _(), wxPLURAL, wxTRANSLATE (tables of
# labels, looked up where shown with wxGetTranslation) and the
# context forms; a comment beginning "TRANSLATORS:" just before a text goes
# into the template with it.

include(GNUInstallDirs)

find_program(KILN_XGETTEXT xgettext REQUIRED)
find_program(KILN_MSGFMT msgfmt REQUIRED)
find_program(KILN_MSGMERGE msgmerge REQUIRED)

set(KILN_PO_DIR ${PROJECT_SOURCE_DIR}/po)
set(KILN_POT_BUILD ${CMAKE_BINARY_DIR}/po/kiln-encoder.pot)
set(KILN_LOCALE_BUILD_DIR ${CMAKE_BINARY_DIR}/share/locale)

# The program sources (not their tests), relative to the source tree so the
# template names them that way.
file(GLOB_RECURSE kiln_text_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/src/core/*.cpp ${PROJECT_SOURCE_DIR}/src/core/*.h
    ${PROJECT_SOURCE_DIR}/src/importers/*.cpp ${PROJECT_SOURCE_DIR}/src/importers/*.h
    ${PROJECT_SOURCE_DIR}/src/gui/*.cpp ${PROJECT_SOURCE_DIR}/src/gui/*.h
    ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h)
list(FILTER kiln_text_sources EXCLUDE REGEX "(^|/)tests/")
list(SORT kiln_text_sources)
set(kiln_text_source_list ${CMAKE_BINARY_DIR}/po/sources.txt)
string(REPLACE ";" "\n" kiln_text_source_lines "${kiln_text_sources}")
file(CONFIGURE OUTPUT ${kiln_text_source_list} CONTENT "${kiln_text_source_lines}\n")
list(TRANSFORM kiln_text_sources PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE kiln_text_source_paths)

set(KILN_XGETTEXT_KEYWORDS
    --keyword=_ --keyword=wxPLURAL:1,2 --keyword=wxTRANSLATE
    --keyword=wxGETTEXT_IN_CONTEXT:1c,2 --keyword=wxGETTEXT_IN_CONTEXT_PLURAL:1c,2,3
    --keyword=wxTRANSLATE_IN_CONTEXT:1c,2)
add_custom_command(
    OUTPUT ${KILN_POT_BUILD}
    COMMAND ${KILN_XGETTEXT} --language=C++ --from-code=UTF-8 ${KILN_XGETTEXT_KEYWORDS}
            --add-comments=TRANSLATORS: --package-name=KilnEncoder --package-version=${PROJECT_VERSION}
            "--copyright-holder=Kiln Encoder Project"
            --files-from=${kiln_text_source_list} --output=${KILN_POT_BUILD}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DEPENDS ${kiln_text_source_paths} ${kiln_text_source_list}
    COMMENT "Taking the texts to translate from the sources (po/kiln-encoder.pot)"
    VERBATIM)
add_custom_target(kiln_pot ALL DEPENDS ${KILN_POT_BUILD})

add_custom_target(pot
    COMMAND ${CMAKE_COMMAND} -E copy ${KILN_POT_BUILD} ${KILN_PO_DIR}/kiln-encoder.pot
    DEPENDS ${KILN_POT_BUILD}
    COMMENT "Copying the template to po/kiln-encoder.pot"
    VERBATIM)

# The languages: one po/LANG.po each.
file(GLOB kiln_po_files CONFIGURE_DEPENDS ${KILN_PO_DIR}/*.po)
list(SORT kiln_po_files)
set(KILN_LANGUAGES "")
set(kiln_mo_files "")
set(kiln_update_po "")
foreach(po IN LISTS kiln_po_files)
    get_filename_component(lang ${po} NAME_WE)
    list(APPEND KILN_LANGUAGES ${lang})
    set(mo ${KILN_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/kiln-encoder.mo)
    add_custom_command(
        OUTPUT ${mo}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KILN_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES
        COMMAND ${KILN_MSGFMT} --check --output-file=${mo} ${po}
        DEPENDS ${po}
        COMMENT "Compiling the ${lang} catalogue"
        VERBATIM)
    list(APPEND kiln_mo_files ${mo})
    list(APPEND kiln_update_po COMMAND ${KILN_MSGMERGE} --quiet --update --backup=none ${po} ${KILN_POT_BUILD})
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()
add_custom_target(kiln_catalogues ALL DEPENDS ${kiln_mo_files})
# The threaded tests run kilnenc in other languages: a build of them alone
# (scripts/test --tsan) makes the catalogues too.
if(TARGET threads_tests)
    add_dependencies(threads_tests kiln_catalogues)
endif()
add_custom_target(update-po ${kiln_update_po}
    DEPENDS ${KILN_POT_BUILD}
    COMMENT "Merging the template into po/*.po"
    VERBATIM)
