cmake_minimum_required(VERSION 3.25)
# Runs PROGRAM with ARGS ("|"-joined) in WORKING_DIRECTORY, under EMULATOR
# ("|"-joined, may be empty): it must exit with status 0 and write exactly
# EXPECTED to standard output. A launcher's findings (valgrind's error exit
# status, say) fail it whatever the output.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
torvane_execute_process(COMMAND ${emulator} ${PROGRAM} ${args} WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM}: exit status ${status}\n${out}${err}")
endif()
if(NOT out STREQUAL EXPECTED)
  message(FATAL_ERROR "${PROGRAM}: output\n${out}\nexpected\n${EXPECTED}\n${err}")
endif()
message(STATUS "${PROGRAM}: exit status 0, output as expected")
