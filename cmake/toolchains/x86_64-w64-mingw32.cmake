# Cross build for 64-bit Windows with MinGW-w64 and its posix thread model
# (g++-mingw-w64-x86-64-posix: std::thread and thread_local through
# winpthreads); the programs run under wine64.
#
#   cmake --preset mingw64
#   cmake -S . -B build/mingw64 --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QELEXP_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QELEXP_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QELEXP_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QELEXP_CROSS_TRIPLE}-windres)

# Headers and libraries for Windows come from the MinGW-w64 tree only, never
# from the host's /usr/include or /usr/lib; programs are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${QELEXP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QELEXP_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(QELEXP_WINE64 NAMES wine64)
if(QELEXP_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QELEXP_WINE64})
endif()
