cmake_minimum_required(VERSION 3.25)
# torvane-host --check: it passes for the built library and for a sound
# stand-in, and fails, naming the check, for each stand-in with a planted
# fault. STANDINS is a list of file=expected-failing-check pairs, "|"-joined;
# each line of the check's output is "ok    CHECK" or "FAIL  CHECK: WHY".
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(check library status expect)
  # A check that hangs fails, after HANG_SECONDS.
  torvane_execute_process(COMMAND ${emulator} ${HOST} --check --library ${library} TIMEOUT ${HANG_SECONDS}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE actual)
  if(NOT actual STREQUAL status)
    message(SEND_ERROR "${library}: exit status ${actual}, expected ${status}\n${out}${err}")
  elseif(NOT "\n${out}" MATCHES "${expect}")
    message(SEND_ERROR "${library}: output does not match \"${expect}\":\n${out}")
  elseif(NOT out MATCHES "(all ([0-9]+) checks hold|([0-9]+) of ([0-9]+) checks failed)\n$")
    message(SEND_ERROR "${library}: no verdict line:\n${out}")
  else()
    # The verdict's counts are the lines': a line a check, ok or FAIL.
    set(failed "${CMAKE_MATCH_3}")
    set(total "${CMAKE_MATCH_2}${CMAKE_MATCH_4}")
    if(failed STREQUAL "")
      set(failed 0)
    endif()
    string(REGEX MATCHALL "(^|\n)ok    " held "${out}")
    string(REGEX MATCHALL "(^|\n)FAIL  " failing "${out}")
    list(LENGTH held held)
    list(LENGTH failing failing)
    if(failed GREATER 0)
      math(EXPR failing "${failing} - 1") # the verdict's own line
    endif()
    math(EXPR lines "${held} + ${failing}")
    if(NOT failed EQUAL failing OR NOT total EQUAL lines)
      message(SEND_ERROR "${library}: the verdict says ${failed} of ${total} failed, the lines "
        "${failing} of ${lines}:\n${out}")
    endif()
    message(STATUS "${library}: exit status ${actual}, as expected")
  endif()
endfunction()

check(${LIBRARY} 0 "\nPASS  [^\n]*: all [0-9]+ checks hold\n$")
string(REPLACE "|" ";" standins "${STANDINS}")
if(NOT standins)
  message(FATAL_ERROR "no stand-ins to check")
endif()
foreach(standin IN LISTS standins)
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${standin}")
  set(file ${CMAKE_MATCH_1})
  set(failing "${CMAKE_MATCH_2}")
  if(failing STREQUAL "")
    check(${file} 0 "\nPASS  [^\n]*: all [0-9]+ checks hold\n$")
  else()
    check(${file} 1 "\nFAIL  ${failing}[^\n]*\n(.*\n)?FAIL  [^\n]*: [0-9]+ of [0-9]+ checks failed\n$")
  endif()
endforeach()
