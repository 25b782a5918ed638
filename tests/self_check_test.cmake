cmake_minimum_required(VERSION 3.25)
# torvane-host --check: it passes for the built library and for a sound
# stand-in, and fails, naming the check, for each stand-in with a planted
# fault. STANDINS is a list of name=expected-failing-check pairs, "|"-joined.
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(check library status expect)
  execute_process(COMMAND ${emulator} ${HOST} --check --library ${library}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE actual)
  if(NOT actual STREQUAL status)
    message(SEND_ERROR "${library}: exit status ${actual}, expected ${status}\n${out}${err}")
  elseif(NOT out MATCHES "${expect}")
    message(SEND_ERROR "${library}: output does not match \"${expect}\":\n${out}")
  else()
    message(STATUS "${library}: exit status ${actual}, as expected")
  endif()
endfunction()

check(${LIBRARY} 0 "\nPASS  [^\n]*: all [0-9]+ checks hold\n$")
string(REPLACE "|" ";" standins "${STANDINS}")
foreach(standin IN LISTS standins)
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${standin}")
  set(file ${CMAKE_MATCH_1})
  set(failing "${CMAKE_MATCH_2}")
  if(failing STREQUAL "")
    check(${file} 0 "\nPASS  [^\n]*: all [0-9]+ checks hold\n$")
  else()
    check(${file} 1 "\nFAIL  ${failing}[^\n]*\n.*\nFAIL  [^\n]*: [0-9]+ of [0-9]+ checks failed\n$")
  endif()
endforeach()
