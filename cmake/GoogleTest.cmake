# GoogleTest is built from the sources that Debian's googletest package
# installs, with the project's own compiler: natively, under the sanitizers
# and for Windows alike.
set(TORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${TORVANE_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${TORVANE_GOOGLETEST_SOURCE}")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  # The win32 thread model has no std::mutex; the one class of GoogleTest
  # that needs it is supplied on the Win32 API instead, for GoogleTest and
  # for the test programs that include its headers alike. (The file name
  # is joined to -include, so that a folder name with blanks stays whole.)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:-include${PROJECT_SOURCE_DIR}/tests/support/gtest_win32_notification.h>")
endif()
add_subdirectory(${TORVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
