cmake_minimum_required(VERSION 3.25)
# The Windows preset's configure (PRESET) in copies of the checkout
# (SOURCE) under WORK: below a folder anyone may change it names that
# folder and what to do in one line; below one of the user's own it says
# nothing of it.
include(${CMAKE_CURRENT_LIST_DIR}/checkout_copy.cmake)
file(REMOVE_RECURSE "${WORK}")
set(open "${WORK}/open to all")
file(MAKE_DIRECTORY "${open}")
file(CHMOD "${open}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_WRITE WORLD_EXECUTE)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" open_pattern "${open}")
set(said "(^|\n)Torvane: ${open_pattern} may be changed by anyone, [^\n]*; clone the project below a folder of your own, or run scripts/test, which tests a copy of the checkout\n")
foreach(case "open to all/checkout=1" "closed/checkout=0")
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${case}")
  set(copy "${WORK}/${CMAKE_MATCH_1}")
  set(expected ${CMAKE_MATCH_2})
  torvane_copy_checkout("${SOURCE}" "${copy}")
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} WORKING_DIRECTORY "${copy}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${copy}: cmake --preset ${PRESET}: exit status ${status}\n${out}${err}")
  endif()
  if(expected AND NOT err MATCHES "${said}")
    message(FATAL_ERROR "${copy}: cmake --preset ${PRESET} does not say \"${said}\":\n${err}")
  elseif(NOT expected AND err MATCHES "may be changed by anyone")
    message(FATAL_ERROR "${copy}: cmake --preset ${PRESET} names an open folder:\n${err}")
  endif()
endforeach()
message(STATUS "cmake --preset ${PRESET}: below a folder anyone may change, one line says so")
