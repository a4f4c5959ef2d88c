# Compiles every header installed under a prefix the way a consumer would,
# with warnings as errors, in both include styles:
#
#   #include <QELExpBigIntegerTS.h>                       with -I<prefix>/include/QELExpExactArithmetic
#   #include <QELExpExactArithmetic/QELExpBigIntegerTS.h> with -I<prefix>/include
#
#   cmake -DPREFIX=<install prefix> -DWORK_DIR=<scratch> -DCXX=<C++ compiler>
#         -DCXX_FLAGS=<a|b|c> [-DCC=<C compiler>] [-DC_HEADERS=<a.h|b.h>]
#         [-DCXX17_HEADERS=<a.h|b.h>] [-DCXX20_HEADERS=<a.h|b.h>] -P CheckHeaders.cmake
#
# Lists are separated by '|'. Each C++ header is compiled on its own as C++20
# and C++23, and once more all together before and after a wide set of
# standard headers (the traits the headers define are asked about every type
# that meets the library's operators, the standard library's own classes among
# them). CXX17_HEADERS also compile as C++17, C_HEADERS also as C99;
# CXX20_HEADERS, under C++17, stop with their own message that they need
# C++20.

cmake_minimum_required(VERSION 3.25)

foreach(var IN ITEMS PREFIX WORK_DIR CXX CXX_FLAGS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
foreach(var IN ITEMS CXX_FLAGS C_HEADERS CXX17_HEADERS CXX20_HEADERS)
  string(REPLACE "|" ";" ${var} "${${var}}")
endforeach()

set(prefix "${PREFIX}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/tu")
set(package_dir "${prefix}/include/QELExpExactArithmetic")
file(GLOB headers RELATIVE "${package_dir}" "${package_dir}/*.h")
if(NOT headers)
  message(FATAL_ERROR "no headers installed under ${package_dir}")
endif()

set(failures 0)
set(count 0)
# compile(<compiler> <source text> <name> <flags...>)
function(compile compiler text name)
  set(source "${WORK_DIR}/tu/${name}")
  file(WRITE "${source}" "${text}")
  execute_process(COMMAND ${compiler} ${ARGN} -fsyntax-only "${source}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    string(REPLACE ";" " " flags "${ARGN}")
    message(SEND_ERROR "${name}: ${compiler} ${flags}\n${out}${err}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  endif()
endfunction()

# refused(<compiler> <source text> <name> <message> <flags...>): the
# compilation must fail, and its first error must be the header's own.
function(refused compiler text name expected)
  set(source "${WORK_DIR}/tu/${name}")
  file(WRITE "${source}" "${text}")
  execute_process(COMMAND ${compiler} ${ARGN} -fsyntax-only "${source}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  string(REGEX MATCH "error: [^\n]*" first "${err}")
  string(FIND "${first}" "${expected}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "${name}: expected the error '${expected}' first, got:\n${out}${err}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  endif()
endfunction()

# Each style: the include directive's prefix and the include directory.
set(styles bare qualified)
set(bare_dir "${package_dir}")
set(bare_path "")
set(qualified_dir "${prefix}/include")
set(qualified_path "QELExpExactArithmetic/")

set(cxx_headers "")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER "${header}" id)
  foreach(style IN LISTS styles)
    set(text "#include <${${style}_path}${header}>\n")
    foreach(std IN ITEMS c++20 c++2b)
      compile(${CXX} "${text}" "${id}-${style}-${std}.cpp" -std=${std} ${CXX_FLAGS} -I${${style}_dir})
    endforeach()
    if(header IN_LIST CXX17_HEADERS)
      compile(${CXX} "${text}" "${id}-${style}-c++17.cpp" -std=c++17 ${CXX_FLAGS} -I${${style}_dir})
    endif()
    if(header IN_LIST CXX20_HEADERS)
      refused(${CXX} "${text}" "${id}-${style}-c++17.cpp" "${header} needs C++20 or later" -std=c++17 ${CXX_FLAGS}
              -I${${style}_dir})
    endif()
    if(CC AND header IN_LIST C_HEADERS)
      compile(${CC} "${text}" "${id}-${style}-c99.c" -std=c99 -Wall -Wextra -Werror -pedantic -I${${style}_dir})
    endif()
  endforeach()
  string(APPEND cxx_headers "#include <QELExpExactArithmetic/${header}>\n")
endforeach()

set(standard "")
foreach(std_header IN ITEMS algorithm array bit chrono cmath complex concepts cstdint functional iostream
                            iterator limits map memory numeric optional random ranges span sstream string
                            string_view tuple type_traits utility valarray variant vector)
  string(APPEND standard "#include <${std_header}>\n")
endforeach()
compile(${CXX} "${cxx_headers}${standard}" "all-then-standard.cpp" -std=c++20 ${CXX_FLAGS} -I${prefix}/include)
compile(${CXX} "${standard}${cxx_headers}" "standard-then-all.cpp" -std=c++20 ${CXX_FLAGS} -I${prefix}/include)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} header compilations failed")
endif()
list(LENGTH headers header_count)
message(STATUS "${count} compilations of ${header_count} installed headers are warning-free")
