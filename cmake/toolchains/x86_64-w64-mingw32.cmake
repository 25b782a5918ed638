# 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TORVANE_PE_MACHINE amd64)
set(TORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
# The same machine to llvm-dlltool and to clang in MSVC mode.
set(TORVANE_DLLTOOL_MACHINE i386:x86-64)
set(TORVANE_MSVC_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
