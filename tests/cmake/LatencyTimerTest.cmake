# cmake -P: the values TORVIK_LATENCY_TIMER_MS accepts and what they become.
# With -DREFUSE=<setting>: that setting must stop the configuration.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/LatencyTimer.cmake)

if(DEFINED REFUSE)
  torvik_latency_timer("${REFUSE}" number)
  message("accepted ${REFUSE} as ${number}")
  return()
endif()

# setting|number
set(cases "2|2" "127|127" "255|255" " 16 |16" "008|8")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 setting)
  list(GET fields 1 expected)
  torvik_latency_timer("${setting}" number)
  if(NOT number STREQUAL expected)
    message(SEND_ERROR "'${setting}' became ${number}, expected ${expected}")
  endif()
endforeach()
