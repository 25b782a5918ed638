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

# Sanitizers, for every target (GoogleTest included): a list such as
# "address;undefined" or "thread". Every finding stops the program.
set(TORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address;undefined")
if(TORVANE_SANITIZE)
  list(JOIN TORVANE_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizers})
endif()
# libFuzzer's coverage for every target; only the fuzz targets link its main.
if(TORVANE_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A build that gives the same bytes wherever and whenever it runs: no build
# path in what is compiled (the source tree, and the build tree inside it,
# seen as /torvane) and no time stamp in a PE header.
option(TORVANE_REPRODUCIBLE "Build for a release: reproducible binaries" OFF)
if(TORVANE_REPRODUCIBLE)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/torvane)
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()
