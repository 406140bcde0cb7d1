# The latency timer the device link leaves set in the interface's USB chip,
# from the TORVIK_LATENCY_TIMER_MS setting: torvik_latency_timer(<setting>
# <number-var>) gives it as a plain number of milliseconds. The chip takes 2
# to 255; anything else stops the configuration.
function(torvik_latency_timer setting number_var)
  string(STRIP "${setting}" text)
  if(NOT text MATCHES "^[0-9]+$")
    message(FATAL_ERROR "TORVIK_LATENCY_TIMER_MS: ${setting} is not a number of milliseconds (2 to 255)")
  endif()
  math(EXPR number "${text}")
  if(number LESS 2 OR number GREATER 255)
    message(FATAL_ERROR "TORVIK_LATENCY_TIMER_MS: ${setting} is outside the chip's 2 to 255 ms")
  endif()
  set(${number_var} ${number} PARENT_SCOPE)
endfunction()
