# 32-bit Windows, the library's home.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TORVANE_PE_MACHINE i386)
set(TORVANE_MINGW_TRIPLE i686-w64-mingw32)
# The same machine to llvm-dlltool and to clang in MSVC mode.
set(TORVANE_DLLTOOL_MACHINE i386)
set(TORVANE_MSVC_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
