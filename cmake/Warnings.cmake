# Warnings for our own targets: torvik_target_warnings(<target>)
function(torvik_target_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference)
  if(TORVIK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
