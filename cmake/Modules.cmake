# qv_module(NAME DEPS dep...): one static library per module from the .cpp files of src/NAME.
function(qv_module name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
    if(sources)
        add_library(qv_${name} STATIC ${sources})
        target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(qv_${name} PUBLIC ${ARG_DEPS})
    else()
        add_library(qv_${name} INTERFACE)
        target_include_directories(qv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(qv_${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# qv_test(NAME LABEL label SOURCES ... LIBS ... [FILTER gtest-filter]): a GoogleTest executable registered with
# CTest; FILTER leaves out of the registration the cases that only another case of the program runs.
function(qv_test name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;FILTER" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_FILTER)
        set(ARG_FILTER "*")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    # The test sources of one program are compiled together: most of a test file's compile time goes to the
    # testing framework's headers, which are then read once per program instead of once per file. (Not yet in
    # the Windows build, whose Windows-only test files have not been checked together.)
    if(NOT CMAKE_CROSSCOMPILING)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                               QV_STAGE_DIR="${QV_STAGE_DIR}")
    if(CMAKE_CROSSCOMPILING)
        # The Windows build's tests run under Wine, all under one label of their own, sharing the Wine server that
        # the wine_server fixture starts (tests/CMakeLists.txt); they are listed when CTest runs (the Wine prefix
        # is set up by then), not while building.
        gtest_discover_tests(${name} PROPERTIES LABELS wine TIMEOUT ${ARG_TIMEOUT} FIXTURES_REQUIRED wine_server
                             DISCOVERY_TIMEOUT 900 DISCOVERY_MODE PRE_TEST TEST_FILTER ${ARG_FILTER})
    else()
        gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 300
                             TEST_FILTER ${ARG_FILTER})
    endif()
endfunction()
