cmake_minimum_required(VERSION 3.25)
# The installed tree as a host developer uses it, through the examples
# (EXAMPLES, the folder): examples/cmake-host finds it with find_package and
# builds a C++ host that links with the library and the C host that loads it
# at run time, given the installed library's path; on Linux the Python host
# loads it too, and examples/pkg-config-host/build.sh builds a C host with
# pkg-config's flags. Each answers as it must, and the hosts that load the
# library say so and fail when the path names no library (MISSING) or one
# without the exports (NO_EXPORTS). On Windows also: a host built by MinGW
# against lib/libTorvane.dll.a, one built by clang in MSVC mode and linked
# by lld-link against lib/Torvane.lib, and torvane.h compiled as C and C++
# in both modes.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
# A prefix with the characters that users' folder names hold.
set(install "${WORK}/Prüf & Co's (prefix)")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs a command in WORKING_DIRECTORY (WORK by default): it must exit with
# STATUS (0 by default), write exactly EXPECT_OUT if given, and write to
# standard error what MATCH_ERR matches if given.
function(run)
  cmake_parse_arguments(RUN "" "WORKING_DIRECTORY;EXPECT_OUT;STATUS;MATCH_ERR" "COMMAND" ${ARGN})
  if(NOT RUN_WORKING_DIRECTORY)
    set(RUN_WORKING_DIRECTORY ${WORK})
  endif()
  if(NOT DEFINED RUN_STATUS)
    set(RUN_STATUS 0)
  endif()
  torvane_execute_process(COMMAND ${RUN_COMMAND} WORKING_DIRECTORY ${RUN_WORKING_DIRECTORY}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  list(JOIN RUN_COMMAND " " command)
  if(NOT status STREQUAL RUN_STATUS)
    message(FATAL_ERROR "${command}: exit status ${status}, not ${RUN_STATUS}\n${out}${err}")
  endif()
  if(DEFINED RUN_EXPECT_OUT AND NOT out STREQUAL RUN_EXPECT_OUT)
    message(FATAL_ERROR "${command}: output\n${out}\nexpected\n${RUN_EXPECT_OUT}")
  endif()
  if(DEFINED RUN_MATCH_ERR AND NOT err MATCHES "${RUN_MATCH_ERR}")
    message(FATAL_ERROR "${command}: standard error\n${err}\ndoes not match\n${RUN_MATCH_ERR}")
  endif()
endfunction()

set(operands ST0012 X10)
set(answer "ST0012: 3 results\n9 0012\n10 0012\n90 0012\nX10: 0 results\n")
# A host that loads the library from the path given (COMMAND ... PATH): it
# answers, and fails with FAILURE_STATUS, naming what went wrong, where there
# is no library or no exports.
function(check_loading_host failure_status)
  run(COMMAND ${ARGN} ${library} ${operands} EXPECT_OUT "${answer}")
  run(COMMAND ${ARGN} ${WORK}/missing-library ${operands} STATUS ${failure_status}
    EXPECT_OUT "" MATCH_ERR "missing-library")
  run(COMMAND ${ARGN} ${NO_EXPORTS} ${operands} STATUS ${failure_status} EXPECT_OUT ""
    MATCH_ERR "DllFilterGetVersion")
endfunction()

run(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${install})

# examples/cmake-host, with the same compilers, every warning an error.
set(toolchain)
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
set(hosts ${WORK}/cmake-host)
run(COMMAND ${CMAKE_COMMAND} -S ${EXAMPLES}/cmake-host -B ${hosts} -G Ninja
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${install} -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  ${toolchain})
run(COMMAND ${CMAKE_COMMAND} --build ${hosts})
if(WIN32_TARGET)
  set(library ${install}/bin/Torvane.dll)
  set(exe .exe)
else()
  set(library ${install}/lib/libTorvane.so.1)
  set(exe)
endif()
# From another folder than their own, as a user starts them.
run(COMMAND ${emulator} ${hosts}/host${exe} ${operands} EXPECT_OUT "${answer}")
check_loading_host(2 ${emulator} ${hosts}/load_at_run_time${exe})
message(STATUS "examples/cmake-host: the linked host and the loading host answer")
if(NOT WIN32_TARGET)
  check_loading_host(1 ${PYTHON} ${EXAMPLES}/load_at_run_time.py)
  message(STATUS "examples/load_at_run_time.py answers")
endif()

set(warnings -Wall -Wextra -Werror)
if(WIN32_TARGET)
  # The hosts below run in WORK, beside the DLL.
  file(COPY ${install}/bin/Torvane.dll DESTINATION ${WORK})
  # MinGW: the header in C and C++, and a host linked with libTorvane.dll.a.
  run(COMMAND ${C_COMPILER} ${warnings} -x c -I${install}/include -c ${SOURCE}/header_check.c
    -o ${WORK}/header_mingw_c.o)
  run(COMMAND ${CXX_COMPILER} ${warnings} -x c++ -I${install}/include -c ${SOURCE}/header_check.c
    -o ${WORK}/header_mingw_cxx.o)
  run(COMMAND ${C_COMPILER} ${warnings} -I${install}/include ${SOURCE}/linked_host.c
    -L${install}/lib -lTorvane -o ${WORK}/mingw_host.exe)
  run(COMMAND ${emulator} ${WORK}/mingw_host.exe)
  message(STATUS "MinGW: torvane.h as C and C++; a host linked with libTorvane.dll.a runs")

  # MSVC mode, with no MSVC headers or libraries: the compiler's own
  # freestanding headers, and no C runtime.
  set(msvc ${CLANG} --target=${MSVC_TARGET} -ffreestanding ${warnings} -I${install}/include)
  run(COMMAND ${msvc} -x c -c ${SOURCE}/header_check.c -o ${WORK}/header_msvc_c.obj)
  run(COMMAND ${msvc} -x c++ -c ${SOURCE}/header_check.c -o ${WORK}/header_msvc_cxx.obj)
  run(COMMAND ${msvc} -x c -c ${SOURCE}/linked_host.c -o ${WORK}/msvc_host.obj)
  run(COMMAND ${LLD_LINK} /nologo /entry:main /subsystem:console /nodefaultlib
    /out:${WORK}/msvc_host.exe ${WORK}/msvc_host.obj ${install}/lib/Torvane.lib)
  run(COMMAND ${emulator} ${WORK}/msvc_host.exe)
  message(STATUS "MSVC mode: torvane.h as C and C++; a host linked with Torvane.lib runs")
else()
  # pkg-config reads a quote in the folder name of a .pc file as a quote
  # (and so loses it); so this tree goes outside the build folder, whose
  # name may hold one. Of the other characters, it leaves "(" and ")" bare
  # for a shell, which build.sh must survive.
  set(temp $ENV{TMPDIR})
  if(NOT temp)
    set(temp /tmp)
  endif()
  string(RANDOM LENGTH 12 tag)
  set(outside ${temp}/torvane-installed-tree-${tag})
  set(install "${outside}/Prüf & Co (pkg-config)")
  run(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${install})
  # Built with no warning, and run with no LD_LIBRARY_PATH from elsewhere.
  run(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${install}/lib/pkgconfig
    PKG_CONFIG=${PKG_CONFIG} CC=${C_COMPILER} ${EXAMPLES}/pkg-config-host/build.sh
    ${EXAMPLES}/pkg-config-host/host.c ${WORK}/pkg_config_host MATCH_ERR "^$")
  run(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK}/pkg_config_host ${operands}
    WORKING_DIRECTORY ${temp} EXPECT_OUT "${answer}")
  file(REMOVE_RECURSE ${outside})
  message(STATUS "examples/pkg-config-host: built with pkg-config's flags, the host answers")
endif()
