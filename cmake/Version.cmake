# Everything that carries the version is made from the project version:
# the chief header, the Windows version resource and the release string.
set(TORVANE_GENERATED ${CMAKE_BINARY_DIR}/generated)
math(EXPR TORVANE_FILTER_VERSION_DECIMAL
  "(${PROJECT_VERSION_MAJOR} << 8) | ${PROJECT_VERSION_MINOR}")
math(EXPR TORVANE_FILTER_VERSION "${TORVANE_FILTER_VERSION_DECIMAL}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" digits ${TORVANE_FILTER_VERSION})
string(LENGTH ${digits} length)
if(length LESS 4)
  math(EXPR padding "4 - ${length}")
  string(REPEAT 0 ${padding} zeros)
  set(digits ${zeros}${digits})
endif()
string(TOUPPER ${digits} digits)
set(TORVANE_FILTER_VERSION 0x${digits})
foreach(file torvane.h version.h version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/interface/${file}.in ${TORVANE_GENERATED}/interface/${file}
    @ONLY)
endforeach()
target_include_directories(torvane_options INTERFACE ${TORVANE_GENERATED})
