# Turns the files under res/ into C++ data compiled into the program:
#
#   cmake -DOUTPUT=file.cpp -DFILES="a.png;b.xpm" -P embed-resources.cmake
#
# The output defines kilnResources[] (file name without folder, bytes, size)
# and kilnResourceCount, declared in src/gui/resources.cpp.
cmake_minimum_required(VERSION 3.25)

set(body "")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" length)
    math(EXPR size "${length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # about 20 bytes a line
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n    " bytes "${bytes}")
    get_filename_component(name "${file}" NAME)
    string(APPEND body "const unsigned char resource${index}[${size}] = {\n    ${bytes}\n};\n\n")
    string(APPEND table "    {\"${name}\", resource${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from res/ by res/embed-resources.cmake.\n"
"#include <cstddef>\n\n"
"struct KilnResource {\n    const char* name;\n    const unsigned char* data;\n    std::size_t size;\n};\n\n"
"namespace {\n\n${body}} // namespace\n\n"
"extern const KilnResource kilnResources[] = {\n${table}};\n"
"extern const std::size_t kilnResourceCount = ${index};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
