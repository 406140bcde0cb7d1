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
