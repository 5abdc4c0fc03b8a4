# The manual: docs/manual/ (HTML, CSS and screenshots) made into
# KilnEncoderManual.pdf beside the programs (bin/) with WeasyPrint, by
# cmake/make-manual.cmake.
#
# Where the screenshots come from:
# - The build (target "manual", part of ALL) uses the copies committed under
#   docs/manual/images/, so a plain build makes the same manual anywhere.
# - The test "manual_pdf" runs after the GUI tests of the same run, which
#   write screenshots of the real windows to <build>/screenshots/, and makes
#   the PDF again with those screenshots in place of the committed copies
#   (committed copies fill in for any the run did not take), then checks the
#   PDF. After scripts/test the manual in bin/ therefore shows the windows of
#   that very build. docs/manual/update-images copies a test run's
#   screenshots into docs/manual/images/ to refresh the committed ones.
#
# Without weasyprint (Debian package weasyprint) there is no manual; the
# rest of the build does not need it.

find_program(KILN_WEASYPRINT weasyprint)
if(NOT KILN_WEASYPRINT)
    message(STATUS "weasyprint not found: the manual KilnEncoderManual.pdf will not be made")
    return()
endif()

set(KILN_MANUAL_PDF ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KilnEncoderManual.pdf)
file(GLOB KILN_MANUAL_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/docs/manual/*.html
    ${PROJECT_SOURCE_DIR}/docs/manual/*.css
    ${PROJECT_SOURCE_DIR}/docs/manual/images/*.png
    ${PROJECT_SOURCE_DIR}/res/*.png)

add_custom_command(
    OUTPUT ${KILN_MANUAL_PDF}
    COMMAND ${CMAKE_COMMAND}
        -DWEASYPRINT=${KILN_WEASYPRINT}
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DSTAGE_DIR=${CMAKE_BINARY_DIR}/manual
        -DOUTPUT=${KILN_MANUAL_PDF}
        -P ${PROJECT_SOURCE_DIR}/cmake/make-manual.cmake
    DEPENDS ${KILN_MANUAL_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/make-manual.cmake
    COMMENT "Making the manual KilnEncoderManual.pdf"
    VERBATIM)
add_custom_target(manual ALL DEPENDS ${KILN_MANUAL_PDF})

if(KILN_BUILD_TESTS)
    find_program(KILN_PDFINFO pdfinfo)
    find_program(KILN_PDFTOTEXT pdftotext)
    find_program(KILN_PDFIMAGES pdfimages)
    if(KILN_PDFINFO AND KILN_PDFTOTEXT AND KILN_PDFIMAGES)
        add_test(NAME manual_pdf
            COMMAND ${CMAKE_COMMAND}
                -DWEASYPRINT=${KILN_WEASYPRINT}
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DSTAGE_DIR=${CMAKE_BINARY_DIR}/manual-test
                -DSCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
                -DOUTPUT=${KILN_MANUAL_PDF}
                -DPDFINFO=${KILN_PDFINFO}
                -DPDFTOTEXT=${KILN_PDFTOTEXT}
                -DPDFIMAGES=${KILN_PDFIMAGES}
                -P ${PROJECT_SOURCE_DIR}/cmake/make-manual.cmake)
        # After every test of the desktop program's windows: those are the
        # ones that take the screenshots.
        get_directory_property(kiln_gui_tests DIRECTORY ${PROJECT_SOURCE_DIR}/src/gui/tests TESTS)
        set_tests_properties(manual_pdf PROPERTIES
            DEPENDS "${kiln_gui_tests}"
            LABELS manual
            TIMEOUT 300)
    else()
        message(STATUS "pdfinfo, pdftotext or pdfimages not found (poppler-utils): no manual_pdf test")
    endif()
endif()
