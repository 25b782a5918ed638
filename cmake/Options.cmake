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

# Hardening. Linux: what Debian builds its packages with (dpkg-buildflags
# with hardening=+all: stack protector, fortified calls, full RELRO with
# immediate binding, PIE), plus stack clash protection and CET; not under
# the sanitizers, whose run time brings checks of its own. Windows: ASLR
# with relocations kept, DEP, and high-entropy ASLR on 64-bit, asked for
# rather than left to the linker's defaults. MinGW's stack protector stays
# off: its libssp would add imports (ADVAPI32's CryptGenRandom among them).
if(WIN32)
  target_link_options(torvane_options INTERFACE -Wl,--dynamicbase -Wl,--nxcompat
    $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>:-Wl,--high-entropy-va>)
elseif(NOT TORVANE_SANITIZE)
  target_compile_options(torvane_options INTERFACE -fstack-protector-strong
    -fstack-clash-protection -fcf-protection -Wformat -Werror=format-security)
  target_compile_definitions(torvane_options INTERFACE _FORTIFY_SOURCE=2)
  target_link_options(torvane_options INTERFACE -Wl,-z,relro -Wl,-z,now)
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
