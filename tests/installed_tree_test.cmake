cmake_minimum_required(VERSION 3.25)
# The installed tree as a host developer uses it: a consumer project finds
# it with find_package and builds and runs a host that links with the
# library and one that loads it at run time. On Windows also: a host built
# by MinGW against lib/libTorvane.dll.a, one built by clang in MSVC mode and
# linked by lld-link against lib/Torvane.lib, and torvane.h compiled as C
# and C++ in both modes; on Linux a host built with pkg-config's flags.
include(${CMAKE_CURRENT_LIST_DIR}/emulated_process.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
# A prefix with the characters that users' folder names hold.
set(install "${WORK}/Prüf & Co's (prefix)")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  cmake_parse_arguments(RUN "" "WORKING_DIRECTORY;EXPECT_OUT" "COMMAND" ${ARGN})
  if(NOT RUN_WORKING_DIRECTORY)
    set(RUN_WORKING_DIRECTORY ${WORK})
  endif()
  torvane_execute_process(COMMAND ${RUN_COMMAND} WORKING_DIRECTORY ${RUN_WORKING_DIRECTORY}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN RUN_COMMAND " " command)
    message(FATAL_ERROR "${command}: exit status ${status}\n${out}${err}")
  endif()
  if(DEFINED RUN_EXPECT_OUT AND NOT out STREQUAL RUN_EXPECT_OUT)
    message(FATAL_ERROR "${RUN_COMMAND}: output\n${out}\nexpected\n${RUN_EXPECT_OUT}")
  endif()
endfunction()

run(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${install})

# The consumer project, with the same compilers.
set(toolchain)
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/consumer -B ${WORK}/consumer -G Ninja
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${install} ${toolchain})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK}/consumer)
set(answer "ST0012: 3 results\n9 0012\n10 0012\n90 0012\n")
if(WIN32_TARGET)
  file(COPY ${install}/bin/Torvane.dll DESTINATION ${WORK}/consumer)
  file(COPY ${install}/bin/Torvane.dll DESTINATION ${WORK})
  run(COMMAND ${emulator} ${WORK}/consumer/linked_host.exe WORKING_DIRECTORY ${WORK}/consumer)
  run(COMMAND ${emulator} ${WORK}/consumer/loading_host.exe ./Torvane.dll ST0012
    WORKING_DIRECTORY ${WORK}/consumer EXPECT_OUT "${answer}")
else()
  run(COMMAND ${WORK}/consumer/linked_host)
  run(COMMAND ${WORK}/consumer/loading_host ${install}/lib/libTorvane.so.1 ST0012
    EXPECT_OUT "${answer}")
endif()
message(STATUS "consumer project: both hosts run")

set(warnings -Wall -Wextra -Werror)
if(WIN32_TARGET)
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
  # (and so loses it); every other character of the prefix it escapes. So
  # this tree goes outside the build folder, whose name may hold one.
  set(temp $ENV{TMPDIR})
  if(NOT temp)
    set(temp /tmp)
  endif()
  string(RANDOM LENGTH 12 tag)
  set(outside ${temp}/torvane-installed-tree-${tag})
  set(install "${outside}/Prüf & Co (pkg-config)")
  run(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${install})
  set(ENV{PKG_CONFIG_PATH} ${install}/lib/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs torvane OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(COMMAND ${C_COMPILER} ${warnings} ${SOURCE}/linked_host.c ${flags} -o ${WORK}/pkg_config_host)
  run(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${install}/lib ${WORK}/pkg_config_host)
  file(REMOVE_RECURSE ${outside})
  message(STATUS "pkg-config: a host built with its flags runs")
endif()
