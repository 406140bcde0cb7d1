# torvik_add_tests(<target> [gtest_discover_tests options...])
# Natively every test case becomes a ctest test. Under Wine every program
# start costs a Wine start, so a Windows test program runs as one ctest test
# (the PROPERTIES given apply to it, TEST_PREFIX names it).
function(torvik_add_tests target)
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} ${ARGN})
    return()
  endif()
  cmake_parse_arguments(T "" "TEST_PREFIX;DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
  set(name ${T_TEST_PREFIX}${target})
  add_test(NAME ${name} COMMAND ${target} --gtest_brief=1
           WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
  if(T_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${T_PROPERTIES})
  endif()
  set_property(TEST ${name} APPEND PROPERTY LABELS windows)
endfunction()

# GoogleTest's headers (with the library headers most tests use) cost every
# test source more than its own code: they are compiled once, by
# torvik_test_headers, and every C++ test target of the tests/ tree reuses
# them (torvik_precompile_test_headers, called once the tree is read).
option(TORVIK_PRECOMPILE_TEST_HEADERS "Compile GoogleTest's headers once for all test programs" ON)

function(torvik_precompile_test_headers directory)
  if(NOT TORVIK_PRECOMPILE_TEST_HEADERS)
    return()
  endif()
  # Qt's tests are built position-independent, and a header is reused only
  # with the same setting: all test code is (Windows code always is).
  if(NOT WIN32)
    set(pic -fPIC)
  endif()
  if(NOT TARGET torvik_test_headers)
    file(WRITE ${CMAKE_BINARY_DIR}/torvik_test_headers.cpp "// The precompiled test headers' own source.\n")
    add_library(torvik_test_headers OBJECT ${CMAKE_BINARY_DIR}/torvik_test_headers.cpp)
    target_link_libraries(torvik_test_headers PRIVATE GTest::gmock GTest::gtest)
    torvik_target_warnings(torvik_test_headers)
    target_compile_options(torvik_test_headers PRIVATE ${pic})
    target_precompile_headers(torvik_test_headers PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional> <string> <string_view> <vector>)
  endif()
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    # Only targets made of C++ alone (the reused header is C++'s) that build
    # with GoogleTest's settings (a header compiled with others is refused).
    list(FILTER sources EXCLUDE REGEX "\\.(cpp|h)$")
    list(FILTER libraries INCLUDE REGEX "^GTest::")
    if(type MATCHES "EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY" AND NOT sources AND libraries
       AND NOT target STREQUAL "torvik_test_headers")
      target_precompile_headers(${target} REUSE_FROM torvik_test_headers)
      target_compile_options(${target} PRIVATE ${pic})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    torvik_precompile_test_headers(${subdirectory})
  endforeach()
endfunction()
