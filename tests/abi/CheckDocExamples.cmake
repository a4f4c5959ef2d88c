# The documents show example programs in full, and each shown program must be
# its file, character for character:
# - docs/TOUR.md, every program of examples/tour/: a heading ending in
#   "(`examples/tour/<name>.cpp`)" followed by a C++ block;
# - README.md, every program of examples/start/: the same with
#   "(`examples/start/<name>.cpp`)" or ".c", followed by a C++ or a C block.
# Every program must have its section.
#
#   cmake -DSOURCE_DIR=<project sources> -P CheckDocExamples.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(failed FALSE)
set(checked 0)

# check_shown(<document> <glob of programs>)
function(check_shown document pattern)
  file(READ "${SOURCE_DIR}/${document}" text)
  file(GLOB programs RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${pattern}")
  if(NOT programs)
    message(SEND_ERROR "no programs match ${pattern}")
    set(failed TRUE PARENT_SCOPE)
  endif()
  foreach(program IN LISTS programs)
    if(program MATCHES "\\.c$")
      set(fence "```c\n")
    else()
      set(fence "```cpp\n")
    endif()
    string(LENGTH "${fence}" fence_length)
    string(FIND "${text}" "(`${program}`)\n" heading)
    if(heading EQUAL -1)
      message(SEND_ERROR "${document} has no section for ${program}")
      set(failed TRUE PARENT_SCOPE)
      continue()
    endif()
    string(SUBSTRING "${text}" ${heading} -1 rest)
    string(FIND "${rest}" "${fence}" open)
    if(open EQUAL -1)
      message(SEND_ERROR "no code block after the heading of ${program} in ${document}")
      set(failed TRUE PARENT_SCOPE)
      continue()
    endif()
    math(EXPR start "${open} + ${fence_length}")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "```" close)
    string(SUBSTRING "${rest}" 0 ${close} shown)
    file(READ "${SOURCE_DIR}/${program}" source)
    if(NOT shown STREQUAL source)
      message(SEND_ERROR "${document} shows a different ${program} than the file holds")
      set(failed TRUE PARENT_SCOPE)
    endif()
  endforeach()
  list(LENGTH programs count)
  math(EXPR total "${checked} + ${count}")
  set(checked ${total} PARENT_SCOPE)
endfunction()

check_shown(docs/TOUR.md "examples/tour/*.cpp")
check_shown(README.md "examples/start/*.c*")
if(failed)
  message(FATAL_ERROR "the documents and their example programs differ")
endif()
message(STATUS "the documents show all ${checked} example programs as they are")
