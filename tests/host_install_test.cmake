cmake_minimum_required(VERSION 3.25)
# doc/building.md's commands for the installed tree, as written, in a copy
# of the checkout (SOURCE) under WORK: the host preset configured and
# built, then installed; the tree must hold what the install rules put in
# it, and its tool must match an operand with its library.
include(${CMAKE_CURRENT_LIST_DIR}/checkout_copy.cmake)
file(REMOVE_RECURSE "${WORK}")
set(copy "${WORK}/checkout")
set(prefix "${WORK}/installed tree")
torvane_copy_checkout("${SOURCE}" "${copy}")
# A share of the machine's cores; the commands stay as written.
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 4)
foreach(command "cmake;--preset;host" "cmake;--build;--preset;host"
    "cmake;--install;build/host;--prefix;${prefix}")
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${copy}" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN command " " written)
    message(FATAL_ERROR "${written}: exit status ${status}\n${out}${err}")
  endif()
endforeach()
foreach(file bin/torvane-host lib/libTorvane.so.1 include/torvane.h lib/pkgconfig/torvane.pc
    share/doc/Torvane/integrators-guide.md share/doc/Torvane/integrators-guide.html
    share/doc/Torvane/THIRD-PARTY-NOTICES.txt share/doc/Torvane/sbom.cdx.json)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "cmake --install build/host: no ${file} in the tree")
  endif()
endforeach()
execute_process(COMMAND "${prefix}/bin/torvane-host" T5 RESULT_VARIABLE status OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "T5\t3\t5:5\t6:5\t18:5\n")
  message(FATAL_ERROR "the installed tool: exit status ${status}\n${out}${err}")
endif()
# Without python3-debian and python3-pefile (as scripts/host leaves a
# fresh machine), the install says what it needs before it writes notices.
execute_process(COMMAND ${CMAKE_COMMAND} -DTORVANE_PYTHON=${WORK}/no-python build/host
  WORKING_DIRECTORY "${copy}" OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
execute_process(COMMAND ${CMAKE_COMMAND} --install build/host --prefix "${WORK}/without python"
  WORKING_DIRECTORY "${copy}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " said "${err}")
if(status EQUAL 0 OR NOT said MATCHES "need Debian's Python, [^ ]*no-python, with python3-debian and python3-pefile: apt-get install python3-debian python3-pefile")
  message(FATAL_ERROR "cmake --install build/host without Debian's Python: exit status ${status}\n${out}${err}")
endif()
message(STATUS "cmake --preset host, --build --preset host, --install build/host: the whole tree; without Debian's Python, what it needs")
