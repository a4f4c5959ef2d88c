# Installs the built library into a fresh prefix and builds and runs the
# consumer project against that prefix only.
#
#   cmake -DMODE=cmake|pkg-config -DBUILD_DIR=<library build> -DWORK_DIR=<scratch>
#         -DCONSUMER_DIR=<consumer sources> -DCXX=<compiler> [-DCC=<compiler>] [-DGENERATOR=<generator>]
#         [-DBUILD_TYPE=<type>] [-DSANITIZE_FLAGS=<flags>] [-DTOUR_DIR=<examples/tour>]
#         [-DCONSUMERS=<programs the consumer project builds>] [-DWITH_CGAL=ON]
#         [-DTOOLCHAIN=<toolchain file>] [-DEMULATOR=<program|argument|...>]
#         [-DEXECUTABLE_SUFFIX=.exe] [-DDLL_PATH_VARIABLE=<variable>] -P RunPackageTest.cmake
#
# A cross build passes its toolchain file, which the consumer project is
# configured with too, and the emulator its programs run under. A Windows
# build names its programs' suffix and the variable that tells the emulator
# where DLLs are (WINEPATH): the installed DLLs lie in the prefix's bin/.
#
# With TOUR_DIR (the main consumer project) the CMake mode also builds the
# tour's predicate example (docs/TOUR.md) and checks that an unknown component is refused;
# CONSUMERS names the programs to run after a CMake build (by default the
# main consumer project's three). WITH_CGAL asks the package for its CGAL
# kernel as a required component and runs the consumer of it as well.

foreach(var IN ITEMS MODE BUILD_DIR WORK_DIR CONSUMER_DIR CXX)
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

string(REPLACE "|" ";" emulator "${EMULATOR}")

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# The licence travels with the package: its text, and its name in every .pc
# file (the CMake package's QELExpExactArithmetic_LICENSE is checked by the
# consumer project).
file(READ "${prefix}/share/doc/QELExpExactArithmetic/LICENSE" license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) [0-9]+ The QELExpExactArithmetic authors\n")
  message(FATAL_ERROR "the installed LICENSE is not the MIT licence of the QELExpExactArithmetic authors")
endif()
file(GLOB_RECURSE pc_files "${prefix}/*.pc")
list(LENGTH pc_files pc_count)
if(pc_count EQUAL 0)
  message(FATAL_ERROR "no .pc file installed")
endif()
foreach(pc IN LISTS pc_files)
  file(STRINGS "${pc}" pc_license REGEX "^License: ")
  if(NOT pc_license STREQUAL "License: MIT")
    message(FATAL_ERROR "${pc} does not name the licence")
  endif()
endforeach()

# Each companion library finds the core beside it, whatever the prefix and
# whether or not the program names the core: its run path is $ORIGIN.
file(GLOB companions "${prefix}/*/libQELExpPredicates.so.?" "${prefix}/*/libQELExpText.so.?"
                     "${prefix}/*/libQELExpNumbers.so.?")
if(companions)
  find_program(READELF NAMES readelf REQUIRED)
  foreach(library IN LISTS companions)
    run(${READELF} -d "${library}")
    if(NOT run_output MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN\\]")
      message(FATAL_ERROR "${library} has no run path $ORIGIN:\n${run_output}")
    endif()
  endforeach()
endif()

if(MODE STREQUAL "cmake")
  set(args -S "${CONSUMER_DIR}" -B "${WORK_DIR}/build"
      -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_CXX_COMPILER=${CXX}
      # The consumer must find the package in the fresh prefix and nowhere else.
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  if(GENERATOR)
    list(APPEND args -G "${GENERATOR}")
  endif()
  if(TOOLCHAIN)
    # The toolchain confines the search to its own root; the fresh prefix is
    # one more.
    list(APPEND args --toolchain "${TOOLCHAIN}" "-DCMAKE_FIND_ROOT_PATH=${prefix}")
  endif()
  if(BUILD_TYPE)
    list(APPEND args -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
  endif()
  if(CC)
    list(APPEND args -DCMAKE_C_COMPILER=${CC})
  endif()
  if(TOUR_DIR)
    # An unknown component must stop the consumer's configuration.
    execute_process(COMMAND ${CMAKE_COMMAND} ${args} -B "${WORK_DIR}/unknown-component"
                            -DQELEXP_CONSUMER_COMPONENTS=Predicates\;Bogus
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "Bogus")
      message(FATAL_ERROR "an unknown component was accepted (${rc}):\n${out}\n${err}")
    endif()
    list(APPEND args -DQELEXP_TOUR_DIR=${TOUR_DIR})
  endif()
  if(WITH_CGAL)
    list(APPEND args -DQELEXP_CONSUMER_CGAL=ON)
  endif()
  run(${CMAKE_COMMAND} ${args})
  run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
  if(NOT CONSUMERS)
    set(CONSUMERS consumer consumer-c tour-predicate)
  endif()
  if(WITH_CGAL)
    list(APPEND CONSUMERS consumer-cgal)
  endif()
  set(consumers "")
  foreach(name IN LISTS CONSUMERS)
    list(APPEND consumers "${WORK_DIR}/build/${name}${EXECUTABLE_SUFFIX}")
  endforeach()
  set(environment "")
  if(DLL_PATH_VARIABLE)
    set(environment "${DLL_PATH_VARIABLE}=${prefix}/bin")
  endif()
elseif(MODE STREQUAL "pkg-config")
  find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  file(GLOB pc_files "${prefix}/*/pkgconfig/QELExpPredicates.pc" "${prefix}/*/*/pkgconfig/QELExpPredicates.pc")
  list(LENGTH pc_files found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "expected one installed QELExpPredicates.pc, found: ${pc_files}")
  endif()
  get_filename_component(pc_dir "${pc_files}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}")
  # The predicates' file requires the core's, so it names both libraries.
  run(${PKG_CONFIG} --cflags --libs QELExpPredicates)
  string(STRIP "${run_output}" flags)
  if(NOT flags MATCHES "-lQELExpPredicates" OR NOT flags MATCHES "-lQELExpExactArithmetic" OR flags MATCHES "-std=")
    message(FATAL_ERROR "unexpected pkg-config flags: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # Everything the package names must lie in the fresh prefix.
  foreach(flag IN LISTS flags)
    # A plain prefix test, not a regular expression: build directories may
    # hold characters such as '+'.
    if(flag MATCHES "^-[IL](.*)$")
      string(FIND "${CMAKE_MATCH_1}" "${prefix}" at)
      if(NOT at EQUAL 0)
        message(FATAL_ERROR "pkg-config names ${flag}, outside the prefix ${prefix}")
      endif()
    endif()
  endforeach()
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
  # The .pc file names no language standard; the consumer picks one at least
  # as new as the minimum the README states (the compiler's default may be
  # older: clang 14 defaults to C++14).
  run(${CXX} -std=c++20 ${sanitize} "${CONSUMER_DIR}/Consumer.cpp" ${flags} -o "${WORK_DIR}/consumer${EXECUTABLE_SUFFIX}")
  run(${CC} -std=c99 -Wall -Wextra -Wpedantic -Werror ${sanitize} "${CONSUMER_DIR}/ConsumerC.c" ${flags}
      -o "${WORK_DIR}/consumer-c${EXECUTABLE_SUFFIX}")
  set(consumers "${WORK_DIR}/consumer${EXECUTABLE_SUFFIX}" "${WORK_DIR}/consumer-c${EXECUTABLE_SUFFIX}")
  # pkg-config gives no run path; the loader is told where the prefix is.
  get_filename_component(libdir "${pc_dir}" DIRECTORY)
  if(DLL_PATH_VARIABLE)
    set(environment "${DLL_PATH_VARIABLE}=${prefix}/bin")
  else()
    set(environment "LD_LIBRARY_PATH=${libdir}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

foreach(consumer IN LISTS consumers)
  if(environment)
    run(${CMAKE_COMMAND} -E env ${environment} ${emulator} "${consumer}")
  else()
    run(${emulator} "${consumer}")
  endif()
  message(STATUS "${run_output}")
endforeach()
