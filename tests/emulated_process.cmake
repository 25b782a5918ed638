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

# Runs a command as above, stopped as hung after HANG_SECONDS; its exit
# status must be expected_status. Its output is left in out and err.
macro(torvane_run label expected_status)
  torvane_execute_process(COMMAND ${ARGN} TIMEOUT ${HANG_SECONDS} OUTPUT_VARIABLE out ERROR_VARIABLE err
    RESULT_VARIABLE actual)
  if(NOT actual STREQUAL "${expected_status}")
    message(SEND_ERROR "${label}: exit status ${actual}, not ${expected_status}\n${out}${err}")
  endif()
endmacro()
