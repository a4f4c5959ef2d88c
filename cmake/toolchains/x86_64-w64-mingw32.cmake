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
# Appended to, so that a project may name further roots (-DCMAKE_FIND_ROOT_PATH=...).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QELEXP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run under wine64 through wine64-run.sh: in a Wine prefix of the
# build tree's own, with the MinGW-w64 run-time DLLs on the search path (the
# libraries' DLLs lie beside the programs, in bin/).
find_program(QELEXP_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(QELEXP_WINE64 NAMES wine64)
if(QELEXP_WINE64)
  set(qelexp_runtime_dirs "")
  foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}")
      get_filename_component(dir "${path}" DIRECTORY)
      get_filename_component(dir "${dir}" REALPATH)
      list(APPEND qelexp_runtime_dirs "${dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES qelexp_runtime_dirs)
  list(JOIN qelexp_runtime_dirs ":" qelexp_runtime_dirs)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh ${QELEXP_WINE64} ${CMAKE_BINARY_DIR}/wine "${qelexp_runtime_dirs}")
  unset(qelexp_runtime_dirs)
endif()
