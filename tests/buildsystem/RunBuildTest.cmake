# Configures and builds the sources anew, the way a user would, and checks the
# result.
#
#   cmake -DMODE=subproject|fast-math -DSOURCE_DIR=<the library's sources> -DWORK_DIR=<scratch>
#         -DCXX=<compiler> [-DGENERATOR=<generator>] [-DBUILD_TYPE=<type>]
#         [-DNM=<nm>] [-DREFERENCE=<qelexp of the normal build>] -P RunBuildTest.cmake
#
# subproject: tests/subproject pulls the library in with add_subdirectory
#   under strict warning flags of its own, with static libraries; its program
#   must run.
# fast-math: the library and the command configured with -ffast-math in
#   CMAKE_CXX_FLAGS and in the linker flags. No start-up file that sets
#   flush-to-zero may be linked in, a host program built with default flags
#   must find its environment untouched, and the command must answer as the
#   normal build's REFERENCE does.
#
# The build runs two jobs unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.

foreach(var IN ITEMS MODE SOURCE_DIR WORK_DIR CXX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(configure -B "${build}" -DCMAKE_CXX_COMPILER=${CXX})
if(GENERATOR)
  list(APPEND configure -G "${GENERATOR}")
endif()
if(BUILD_TYPE)
  list(APPEND configure -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
endif()
set(parallel "")
if("$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" STREQUAL "")
  set(parallel --parallel 2)
endif()

if(MODE STREQUAL "subproject")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/subproject" ${configure}
      -DQELEXP_SOURCE_DIR=${SOURCE_DIR}
      "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wfloat-equal -Wuseless-cast -Weffc++ -Werror"
      -DBUILD_SHARED_LIBS=OFF)
  run(${CMAKE_COMMAND} --build "${build}" ${parallel})
  run("${build}/parent")
  message(STATUS "${run_output}")
elseif(MODE STREQUAL "fast-math")
  foreach(var IN ITEMS NM REFERENCE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "${var} not set")
    endif()
  endforeach()
  # Only what is checked below: the three libraries and the command.
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" ${configure}
      -DCMAKE_CXX_FLAGS=-ffast-math
      -DCMAKE_SHARED_LINKER_FLAGS=-ffast-math
      -DCMAKE_EXE_LINKER_FLAGS=-ffast-math
      -DQELEXP_BUILD_TESTS=OFF)
  run(${CMAKE_COMMAND} --build "${build}" ${parallel}
      --target QELExpExactArithmetic QELExpPredicates QELExpText qelexp)

  # gcc's and clang's crtfastmath.o brings a constructor named set_fast_math.
  set(libraries "${build}/libQELExpExactArithmetic.so" "${build}/predicates/libQELExpPredicates.so"
                "${build}/text/libQELExpText.so")
  foreach(binary IN LISTS libraries ITEMS "${build}/examples/qelexp")
    run(${NM} -a "${binary}")
    if(run_output MATCHES "set_fast_math")
      message(FATAL_ERROR "${binary} links crtfastmath.o, which turns on flush-to-zero in its host")
    endif()
  endforeach()

  # The host program: the compiler's default flags, the three libraries.
  set(host "${WORK_DIR}/host")
  set(link "")
  foreach(library IN LISTS libraries)
    get_filename_component(directory "${library}" DIRECTORY)
    list(APPEND link "${library}" "-Wl,-rpath,${directory}")
  endforeach()
  run(${CXX} -std=c++20 -O2 -I${SOURCE_DIR}/include -I${SOURCE_DIR}/predicates/include
      -I${SOURCE_DIR}/text/include "${CMAKE_CURRENT_LIST_DIR}/FastMathHost.cpp" ${link} -o "${host}")
  run("${host}")
  message(STATUS "${run_output}")

  # The command's answers where fast-math would change them: infinities and
  # NaNs refused, subnormal sums exact (and not looping), the naive double
  # evaluation neither reassociated nor assumed finite. One process a line,
  # in a shell that caps its memory: a sum that never ends must not take the
  # machine with it.
  set(lines
    "sum inf"
    "sum nan"
    "sum 0x1p-1022 -0x1p-1074"
    "sum 0x1p-1074 0x1p-1074"
    "sum 1e308 1e308"
    "sum 1e16 1 -1e16"
    "orient2d 0x1.0000000000001p-1 0.5 12 12 24 24")
  set(i 0)
  foreach(line IN LISTS lines)
    math(EXPR i "${i} + 1")
    file(WRITE "${WORK_DIR}/line-${i}.txt" "${line}\n")
    foreach(which IN ITEMS reference fast)
      if(which STREQUAL "reference")
        set(command "${REFERENCE}")
      else()
        set(command "${build}/examples/qelexp")
      endif()
      execute_process(COMMAND sh -c "ulimit -v 2000000 && exec \"$0\" eval" "${command}"
                      INPUT_FILE "${WORK_DIR}/line-${i}.txt" TIMEOUT 30
                      RESULT_VARIABLE ${which}_rc OUTPUT_VARIABLE ${which}_out ERROR_VARIABLE ${which}_err)
    endforeach()
    if(NOT "${fast_rc}|${fast_out}|${fast_err}" STREQUAL "${reference_rc}|${reference_out}|${reference_err}")
      message(FATAL_ERROR "qelexp eval built with -ffast-math answers '${line}' with\n"
                          "${fast_out}${fast_err}(status ${fast_rc}); the normal build answers\n"
                          "${reference_out}${reference_err}(status ${reference_rc})")
    endif()
    string(STRIP "${reference_out}" answer)
    message(STATUS "${line}: ${answer}")
  endforeach()
  message(STATUS "fast-math build: no crtfastmath, environment untouched, qelexp answers as normal")
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
