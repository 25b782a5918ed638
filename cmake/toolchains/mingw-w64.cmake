# Shared by the MinGW-w64 toolchains; TORVANE_MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model: nothing is built on winpthreads, whose imports
# (GetTickCount64 among them) Windows XP does not have.
set(CMAKE_C_COMPILER ${TORVANE_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TORVANE_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${TORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${TORVANE_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# libgcc and libstdc++ go into each binary, so that nothing
# but the system's DLLs is needed beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
