# The API tour in README.md shows each program of examples/tour/ in full: every
# "### ... (`examples/tour/<name>.cpp`)" heading is followed by a C++ block that
# must equal that file, and every program must have its section.
#
#   cmake -DSOURCE_DIR=<project sources> -P CheckReadmeTour.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

file(READ "${SOURCE_DIR}/README.md" readme)
file(GLOB programs RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/examples/tour/*.cpp")
set(failed FALSE)
foreach(program IN LISTS programs)
  string(FIND "${readme}" "(`${program}`)\n" heading)
  if(heading EQUAL -1)
    message(SEND_ERROR "README.md has no tour section for ${program}")
    set(failed TRUE)
    continue()
  endif()
  string(SUBSTRING "${readme}" ${heading} -1 rest)
  string(FIND "${rest}" "```cpp\n" open)
  if(open EQUAL -1)
    message(SEND_ERROR "no C++ block after the heading of ${program}")
    set(failed TRUE)
    continue()
  endif()
  math(EXPR start "${open} + 7")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "```" close)
  string(SUBSTRING "${rest}" 0 ${close} shown)
  file(READ "${SOURCE_DIR}/${program}" source)
  if(NOT shown STREQUAL source)
    message(SEND_ERROR "README.md shows a different ${program} than the file holds")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the README tour and examples/tour/ differ")
endif()
list(LENGTH programs count)
message(STATUS "README tour shows all ${count} programs as they are")
