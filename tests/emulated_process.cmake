# execute_process for a program that may run under Wine, which now and then
# dies at its start, before the program runs ("wine client error"): such a
# start is tried again, three times in all. The call must name its standard
# error ERROR_VARIABLE err.
macro(torvane_execute_process)
  foreach(attempt RANGE 2)
    execute_process(${ARGN})
    if(NOT err MATCHES "wine client error")
      break()
    endif()
  endforeach()
endmacro()
