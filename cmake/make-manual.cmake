# Makes the manual, KilnEncoderManual.pdf, from docs/manual/ with WeasyPrint:
#
#   cmake -DWEASYPRINT=/usr/bin/weasyprint -DSOURCE_DIR=<source tree>
#         -DSTAGE_DIR=<scratch folder> -DOUTPUT=<pdf>
#         [-DSCREENSHOT_DIR=<build tree>/screenshots]
#         [-DPDFINFO=... -DPDFTOTEXT=... -DPDFIMAGES=...]
#         -P make-manual.cmake
#
# The manual's pictures are named in manual.html: images/NAME.png are
# screenshots of the program's windows, res/NAME.png the program's own
# pictures from res/. A screenshot is taken from SCREENSHOT_DIR when that
# folder holds one of the same name (written there by the GUI tests of the
# same build tree), otherwise from the copy committed under
# docs/manual/images/ (refreshed with docs/manual/update-images). The
# build's manual target passes no SCREENSHOT_DIR and so always uses the
# committed copies; the manual_pdf test passes the build tree's screenshots.
#
# With PDFINFO, PDFTOTEXT and PDFIMAGES the new PDF is checked as a reader
# would meet it: its title, every chapter heading in its text, every code
# span whole on one line, and every picture of the manual embedded at its
# own size. The PDF replaces OUTPUT
# only once it is complete and, when asked, checked.
cmake_minimum_required(VERSION 3.25)

foreach(var WEASYPRINT SOURCE_DIR STAGE_DIR OUTPUT)
    if(NOT ${var})
        message(FATAL_ERROR "make-manual.cmake: ${var} is not set")
    endif()
endforeach()

set(manual_dir "${SOURCE_DIR}/docs/manual")
file(REMOVE_RECURSE "${STAGE_DIR}")
file(MAKE_DIRECTORY "${STAGE_DIR}/images" "${STAGE_DIR}/res")
file(COPY "${manual_dir}/manual.html" "${manual_dir}/manual.css" DESTINATION "${STAGE_DIR}")

# Width and height of a PNG file, from its IHDR chunk.
function(png_size file out)
    file(READ "${file}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        message(FATAL_ERROR "${file} is not a PNG file")
    endif()
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    set(${out} "${width} ${height}" PARENT_SCOPE)
endfunction()

file(READ "${manual_dir}/manual.html" html)
string(REGEX MATCHALL "src=\"(images|res)/[A-Za-z0-9_.-]+\\.png\"" references "${html}")
list(REMOVE_DUPLICATES references)

set(fresh "")
set(committed "")
set(expected_sizes "")
foreach(reference IN LISTS references)
    string(REGEX REPLACE "^src=\"(images|res)/(.*)\"$" "\\1" kind "${reference}")
    string(REGEX REPLACE "^src=\"(images|res)/(.*)\"$" "\\2" name "${reference}")
    if(kind STREQUAL "res")
        set(source "${SOURCE_DIR}/res/${name}")
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "the manual shows res/${name}, which is not in res/")
        endif()
    elseif(SCREENSHOT_DIR AND EXISTS "${SCREENSHOT_DIR}/${name}")
        set(source "${SCREENSHOT_DIR}/${name}")
        list(APPEND fresh "${name}")
    elseif(EXISTS "${manual_dir}/images/${name}")
        set(source "${manual_dir}/images/${name}")
        list(APPEND committed "${name}")
    else()
        message(FATAL_ERROR "the manual shows images/${name}: there is no screenshot of that name "
                            "in ${SCREENSHOT_DIR} nor a copy in docs/manual/images/")
    endif()
    configure_file("${source}" "${STAGE_DIR}/${kind}/${name}" COPYONLY)
    png_size("${source}" size)
    list(APPEND expected_sizes "${size}")
endforeach()

if(fresh)
    string(REPLACE ";" ", " list "${fresh}")
    message(STATUS "Screenshots from this build tree's test run: ${list}")
endif()
if(committed)
    string(REPLACE ";" ", " list "${committed}")
    message(STATUS "Screenshots from docs/manual/images/: ${list}")
endif()

set(pdf "${STAGE_DIR}/KilnEncoderManual.pdf")
execute_process(COMMAND "${WEASYPRINT}" "${STAGE_DIR}/manual.html" "${pdf}"
    RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${pdf}")
    message(FATAL_ERROR "weasyprint failed (${result}):\n${errors}")
endif()
# WeasyPrint reports what it could not load or lay out as warnings, with
# the PDF made all the same: a missing picture must not pass unnoticed.
if(errors MATCHES "(ERROR|WARNING)")
    message(FATAL_ERROR "weasyprint complained:\n${errors}")
endif()

if(PDFINFO AND PDFTOTEXT AND PDFIMAGES)
    execute_process(COMMAND "${PDFINFO}" "${pdf}" OUTPUT_VARIABLE info RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pdfinfo cannot read the manual")
    endif()
    if(NOT info MATCHES "Title: +Kiln Encoder — User Manual")
        message(FATAL_ERROR "the manual's PDF has not the title of the manual:\n${info}")
    endif()
    string(REGEX MATCH "Pages: +([0-9]+)" pages "${info}")
    message(STATUS "The manual has ${CMAKE_MATCH_1} pages")

    # Every chapter heading is in the text (the chapters were laid out),
    # and the contents list gives each a page number.
    execute_process(COMMAND "${PDFTOTEXT}" -layout "${pdf}" - OUTPUT_VARIABLE text RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pdftotext cannot read the manual")
    endif()
    string(REGEX MATCHALL "<h2>[^<]+</h2>" headings "${html}")
    foreach(heading IN LISTS headings)
        string(REGEX REPLACE "</?h2>" "" heading "${heading}")
        string(REPLACE "&amp;" "&" heading "${heading}")
        string(FIND "${text}" "${heading}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "the chapter \"${heading}\" is missing from the manual's text")
        endif()
        if(NOT text MATCHES "${heading} *\\.+ *[0-9]+")
            message(FATAL_ERROR "the contents give no page for \"${heading}\"")
        endif()
    endforeach()

    # A code span (a command, an option, a file name) is never broken over two
    # lines, so that what a reader copies from the page works: each is found
    # whole on one line of the text. The log lines quoted in the table of
    # messages are sentences and may wrap.
    execute_process(COMMAND "${PDFTOTEXT}" "${pdf}" - OUTPUT_VARIABLE flowing RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pdftotext cannot read the manual")
    endif()
    string(REGEX REPLACE "[ \t]+" " " flowing "${flowing}")
    set(spans_html "${html}")
    string(FIND "${spans_html}" "<table class=\"plain messages\">" messages_at)
    if(NOT messages_at EQUAL -1)
        string(SUBSTRING "${spans_html}" 0 ${messages_at} before)
        string(SUBSTRING "${spans_html}" ${messages_at} -1 after)
        string(FIND "${after}" "</table>" end)
        math(EXPR end "${end} + 8")
        string(SUBSTRING "${after}" ${end} -1 after)
        set(spans_html "${before}${after}")
    endif()
    string(REPLACE ";" "<semicolon>" spans_html "${spans_html}")
    string(REGEX MATCHALL "<code>[^<]*</code>" spans "${spans_html}")
    set(broken "")
    foreach(span IN LISTS spans)
        string(REGEX REPLACE "</?code>" "" span "${span}")
        string(REPLACE "<semicolon>" ";" span "${span}")
        string(REPLACE "&lt;" "<" span "${span}")
        string(REPLACE "&gt;" ">" span "${span}")
        string(REPLACE "&amp;" "&" span "${span}")
        string(REGEX REPLACE "[ \t\r\n]+" " " span "${span}")
        string(STRIP "${span}" span)
        string(FIND "${flowing}" "${span}" at)
        if(at EQUAL -1)
            string(APPEND broken "\n  ${span}")
        endif()
    endforeach()
    if(broken)
        message(FATAL_ERROR "code spans broken over two lines in the manual (manual.css keeps them whole):${broken}")
    endif()

    # Every picture is embedded, at the size of the file it came from.
    execute_process(COMMAND "${PDFIMAGES}" -list "${pdf}" OUTPUT_VARIABLE list RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pdfimages cannot read the manual")
    endif()
    set(embedded "")
    string(REPLACE "\n" ";" lines "${list}")
    foreach(line IN LISTS lines)
        # page num type width height ...
        if(line MATCHES "^ *[0-9]+ +[0-9]+ +image +([0-9]+) +([0-9]+) ")
            list(APPEND embedded "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
        endif()
    endforeach()
    foreach(size IN LISTS expected_sizes)
        list(FIND embedded "${size}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "no picture of ${size} pixels in the manual's PDF; it holds: ${embedded}")
        endif()
    endforeach()
endif()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(RENAME "${pdf}" "${OUTPUT}")
