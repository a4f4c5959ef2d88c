# Cross build for Linux on aarch64 with Debian's cross compilers
# (g++-aarch64-linux-gnu); the programs run under qemu-user.
#
#   cmake --preset aarch64-linux
#   cmake -S . -B build/aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
#
# Libraries for the target come from the multiarch directories
# (/usr/lib/aarch64-linux-gnu, e.g. libgmp-dev:arm64, libgtest-dev:arm64);
# CMake searches them by the compiler's library architecture.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QELEXP_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QELEXP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QELEXP_CROSS_TRIPLE}-g++)

# The target's own run-time files (loader, libc, libstdc++) are in the cross
# compiler's sysroot; the host's programs (cmake, pkg-config) are run as they are.
# Appended to, so that a project may name further roots (-DCMAKE_FIND_ROOT_PATH=...).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QELEXP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Test programs and the checks that run what was built go through qemu. The
# loader and the C library must come from one installation: the multiarch
# one (libc6:arm64, which libgmp-dev:arm64 brings) when it is there, since
# the libraries found at run time are the multiarch ones; the cross
# compiler's own copy otherwise. A loader of one with the C library of the
# other starts, but hangs in the first pthread_create.
find_program(QELEXP_QEMU_AARCH64 qemu-aarch64)
if(QELEXP_QEMU_AARCH64)
  if(EXISTS /lib/${QELEXP_CROSS_TRIPLE}/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QELEXP_QEMU_AARCH64} -L /)
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QELEXP_QEMU_AARCH64} -L /usr/${QELEXP_CROSS_TRIPLE})
  endif()
endif()
