# Imported targets for the system libraries, all from Debian packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)

# wxWidgets through wx-config: CMake 3.25's FindwxWidgets has no imported targets.
find_program(WX_CONFIG wx-config REQUIRED)

function(kiln_wx_target target components)
    execute_process(COMMAND ${WX_CONFIG} --cxxflags ${components}
        OUTPUT_VARIABLE cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${WX_CONFIG} --libs ${components}
        OUTPUT_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(cxxflags UNIX_COMMAND "${cxxflags}")
    separate_arguments(libs UNIX_COMMAND "${libs}")
    set(includes "")
    set(defines "")
    set(options "")
    foreach(flag IN LISTS cxxflags)
        if(flag MATCHES "^-I(.*)")
            list(APPEND includes "${CMAKE_MATCH_1}")
        elseif(flag STREQUAL "-DwxUSE_GUI=0")
            # Not passed on: the layers above the core build the same headers
            # with the GUI enabled, and a target may not see both. The core
            # still links only the base library, so a GUI call there fails
            # to link.
        elseif(flag MATCHES "^-D(.*)")
            list(APPEND defines "${CMAKE_MATCH_1}")
        else()
            list(APPEND options "${flag}")
        endif()
    endforeach()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${includes})
    target_compile_definitions(${target} INTERFACE ${defines})
    target_compile_options(${target} INTERFACE ${options})
    target_link_libraries(${target} INTERFACE ${libs})
endfunction()

kiln_wx_target(kiln_wxbase "base")
