# kiln_add_test(NAME SOURCES ... LIBS ... [OWN_MAIN] [X_DISPLAY] [LABELS ...] [FIXTURES ...] [TIMEOUT s])
# One GoogleTest program per call, registered with CTest as a single test.
# The helpers tests share are the libraries of tests/support (see its
# CMakeLists.txt).
# OWN_MAIN: the sources or libraries bring main() (for example
# kiln_testsupport_wxmain, which initialises the toolkit's base library, or
# the windowed one of kiln_testsupport_gui).
# X_DISPLAY: the test shows windows, clicks and takes screenshots; the test
# command runs the whole suite in one X server, so such tests hold its lock
# (RESOURCE_LOCK x_display) and run one at a time.
# Tests find the build and source trees through KILN_BUILD_DIR and
# KILN_SOURCE_DIR, and run in the C.UTF-8 locale with LANGUAGE unset (the
# programs' English texts).
# LABELS threads: the test runs more than one thread of the program (encode
# sessions, the importers' streaming thread, kilnenc stopped by a signal);
# `scripts/test --tsan` builds them through the target threads_tests and runs
# them alone (ctest -L threads) under ThreadSanitizer.
if(NOT TARGET threads_tests)
    add_custom_target(threads_tests)
endif()
function(kiln_add_test name)
    cmake_parse_arguments(T "OWN_MAIN;X_DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES;LAUNCHER" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest Threads::Threads)
    if(NOT T_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # LAUNCHER: a command the test program runs under (its arguments first).
    if(T_LAUNCHER)
        add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_property(TEST ${name} PROPERTY ENVIRONMENT
        "KILN_BUILD_DIR=${CMAKE_BINARY_DIR}" "KILN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    # The programs speak the user's language: tests see the English texts
    # whatever the developer's language is, unless they ask for another.
    set_property(TEST ${name} PROPERTY ENVIRONMENT_MODIFICATION "LC_ALL=set:C.UTF-8" "LANGUAGE=unset:")
    if(T_LABELS)
        set_property(TEST ${name} PROPERTY LABELS ${T_LABELS})
        if("threads" IN_LIST T_LABELS)
            add_dependencies(threads_tests ${name})
        endif()
    endif()
    if(T_X_DISPLAY)
        set_property(TEST ${name} PROPERTY RESOURCE_LOCK x_display)
    endif()
    if(T_FIXTURES)
        set_property(TEST ${name} PROPERTY FIXTURES_REQUIRED ${T_FIXTURES})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_property(TEST ${name} PROPERTY TIMEOUT ${T_TIMEOUT})
endfunction()
