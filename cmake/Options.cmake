# Compiler settings every target of the project shares.
add_library(torvane_options INTERFACE)
target_compile_options(torvane_options INTERFACE -Wall -Wextra)
if(WIN32)
  target_compile_definitions(torvane_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
else()
  # Only the exports leave the shared object. Without unique symbols, nothing
  # keeps the library mapped after the host's last dlclose.
  target_compile_options(torvane_options INTERFACE
    -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>
    $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
endif()
