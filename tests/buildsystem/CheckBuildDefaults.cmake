# What a user gets from a plain configure, and what a parent gets:
#
#   cmake -DSOURCE_DIR=<library source> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         [-DGENERATOR=<generator>] -P CheckBuildDefaults.cmake
#
# - built on its own with no build type, the project builds Release (an
#   unoptimised library runs its predicates at a quarter of the speed), and a
#   type that is given is kept;
# - pulled in by a parent, it leaves the parent's (empty) build type alone;
# - with QELEXP_INSTALL=OFF it adds nothing to the parent's install.
# Configurations only: nothing is built.

foreach(var IN ITEMS SOURCE_DIR WORK_DIR CXX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(common -DCMAKE_CXX_COMPILER=${CXX} -DQELEXP_BUILD_TESTS=OFF -DQELEXP_BUILD_EXAMPLES=OFF)
if(GENERATOR)
  list(APPEND common -G "${GENERATOR}")
endif()

function(configure source binary)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${source}" -B "${binary}" ${common} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${source} failed (${rc}):\n${out}\n${err}")
  endif()
  set(configure_output "${out}" PARENT_SCOPE)
endfunction()

function(build_type binary out)
  load_cache("${binary}" READ_WITH_PREFIX "" CMAKE_BUILD_TYPE)
  set(${out} "${CMAKE_BUILD_TYPE}" PARENT_SCOPE)
endfunction()

configure("${SOURCE_DIR}" "${WORK_DIR}/top")
build_type("${WORK_DIR}/top" type)
if(NOT type STREQUAL "Release" OR NOT configure_output MATCHES "no CMAKE_BUILD_TYPE given, building Release")
  message(FATAL_ERROR "with no build type the project configures '${type}', not Release, or says nothing")
endif()
configure("${SOURCE_DIR}" "${WORK_DIR}/top" -DCMAKE_BUILD_TYPE=Debug)
build_type("${WORK_DIR}/top" type)
if(NOT type STREQUAL "Debug")
  message(FATAL_ERROR "a given build type became '${type}'")
endif()

configure("${SOURCE_DIR}/tests/subproject" "${WORK_DIR}/parent" -DQELEXP_SOURCE_DIR=${SOURCE_DIR}
          -DQELEXP_INSTALL=OFF)
build_type("${WORK_DIR}/parent" type)
if(NOT type STREQUAL "")
  message(FATAL_ERROR "as a subproject the library set the parent's build type to '${type}'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${WORK_DIR}/parent" --prefix "${WORK_DIR}/parent-prefix"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB_RECURSE installed "${WORK_DIR}/parent-prefix/*")
if(NOT rc EQUAL 0 OR installed)
  message(FATAL_ERROR "with QELEXP_INSTALL=OFF the parent's install added (${rc}): ${installed}\n${out}\n${err}")
endif()
message(STATUS "build defaults: Release on its own, the parent's type and no install as a subproject")
