# Everything that carries the version is made from the project version:
# the chief header, the Windows version resource and the release string.
set(TORVANE_GENERATED ${CMAKE_BINARY_DIR}/generated)
math(EXPR TORVANE_FILTER_VERSION_DECIMAL
  "(${PROJECT_VERSION_MAJOR} << 8) | ${PROJECT_VERSION_MINOR}")
# As four hex digits: a leading 1 keeps the zeros, then it is cut off.
math(EXPR padded "0x10000 | ${TORVANE_FILTER_VERSION_DECIMAL}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING ${padded} 3 4 digits)
string(TOUPPER ${digits} digits)
set(TORVANE_FILTER_VERSION 0x${digits})
foreach(file torvane.h version.h version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/interface/${file}.in ${TORVANE_GENERATED}/interface/${file}
    @ONLY)
endforeach()
target_include_directories(torvane_options INTERFACE ${TORVANE_GENERATED})
