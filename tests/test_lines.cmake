cmake_minimum_required(VERSION 3.25)
# scripts/test refuses a line of work it does not know before doing anything:
# exit status 2, and one line that names the lines it knows. No name it
# knows is ever given: this test runs among the lines.
foreach(name no-such-line "linux asan" "")
  execute_process(COMMAND ${SCRIPT} "${name}" RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT out STREQUAL ""
     OR NOT err MATCHES "^[^\n]*: linux asan windows fuzz release fresh-machine\n$")
    message(FATAL_ERROR "scripts/test '${name}': status ${status}, output [${out}${err}]")
  endif()
endforeach()
