# Build switches and the flags the project's own targets share.

# Off by default, so that a newer compiler's new warning never breaks a user's
# build; the presets and CI turn it on.
option(QELEXP_WERROR "Treat warnings in the project's own code as errors" OFF)
set(QELEXP_SANITIZE "" CACHE STRING "Sanitizers for compile and link, e.g. address;undefined")

# Warnings for the project's own targets only, never global flags.
function(qelexp_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast
    # const bool and const int results are part of the fixed interface.
    -Wno-ignored-qualifiers)
  if(QELEXP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  elseif(NOT PROJECT_IS_TOP_LEVEL)
    # Embedded in another project: its warning flags (say -Wfloat-equal with
    # -Werror in CMAKE_CXX_FLAGS) must not turn into errors in our code.
    target_compile_options(${target} PRIVATE -Wno-error)
  endif()
endfunction()

# Calls from one part of a shared library to another bind inside it, not
# through the PLT: nothing is meant to interpose the library's own functions.
# A DLL binds its own calls inside itself anyway; its name carries the ABI
# version as a SONAME does (libQELExpPredicates-2.dll), the import library
# keeps the plain one, so a consumer links -lQELExpPredicates as elsewhere.
function(qelexp_shared_link_flags target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "SHARED_LIBRARY")
    return()
  endif()
  if(WIN32)
    get_target_property(abi ${target} SOVERSION)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_NAME "${target}-${abi}")
  else()
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
endfunction()

# A companion library reaches the core through its exports only: the arena's
# record and allocator are hidden there, and an inline use of them would
# leave a reference that only a consumer's link reports. Refuse it here.
# The sanitizers' runtimes are not linked into shared libraries, so their
# builds are left out.
function(qelexp_companion_link_flags target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" AND NOT QELEXP_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# Flags for one target processor are chosen by the processor the build is
# for (a toolchain file's CMAKE_SYSTEM_PROCESSOR), never by the host's.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" qelexp_processor)
if(qelexp_processor MATCHES "^(x86_64|amd64|x64)$")
  set(QELEXP_TARGET_X86_64 ON)
else()
  set(QELEXP_TARGET_X86_64 OFF)
endif()
unset(qelexp_processor)

# -Ofast is the one fast-math flag a later -fno-fast-math does not cancel on a
# link line: the drivers still add the start-up file that sets flush-to-zero,
# unless a later -O level replaces it.
set(qelexp_ofast_seen OFF)
foreach(kind IN ITEMS CXX_FLAGS SHARED_LINKER_FLAGS EXE_LINKER_FLAGS MODULE_LINKER_FLAGS)
  set(values "${CMAKE_${kind}}")
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
    string(TOUPPER "${config}" config)
    string(APPEND values " ${CMAKE_${kind}_${config}}")
  endforeach()
  if(values MATCHES "(^| )-Ofast( |$)")
    set(qelexp_ofast_seen ON)
  endif()
endforeach()
get_directory_property(qelexp_directory_link_options LINK_OPTIONS)
if("-Ofast" IN_LIST qelexp_directory_link_options)
  set(qelexp_ofast_seen ON)
endif()
unset(qelexp_directory_link_options)

# The floating-point semantics of the library and the command: every product
# and sum rounded on its own to double, in the IEEE environment the caller
# set. The flags come after the user's (CMAKE_CXX_FLAGS, a parent's
# add_compile_options), so -ffast-math and its parts, -Ofast, -ffp-contract=fast
# or -mfpmath=387 there change nothing. The link line matters as much: with
# -ffast-math on it, gcc and clang link crtfastmath.o, whose constructor turns
# on flush-to-zero and denormals-are-zero for the whole process that loads the
# library; and link-time optimisation reads its semantics from the link line.
# CMake writes CMAKE_SHARED_LINKER_FLAGS and CMAKE_EXE_LINKER_FLAGS after a
# target's link options, so the link flags go with the link items, which come
# last. gcc's driver adds the start-up file for -funsafe-math-optimizations
# too, which only its own negation cancels; clang's -fno-fast-math cancels
# both, and clang's -fno-unsafe-math-optimizations would turn on strict
# floating-point exceptions, a different code generation altogether.
function(qelexp_floating_point_flags target)
  set(options -ffp-contract=off -fno-fast-math)
  if(QELEXP_TARGET_X86_64)
    list(APPEND options -mfpmath=sse)
  endif()
  target_compile_options(${target} PRIVATE ${options})
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND options -fno-unsafe-math-optimizations)
    endif()
    if(qelexp_ofast_seen)
      list(APPEND options -O3)
    endif()
    target_link_libraries(${target} PRIVATE ${options})
  endif()
endfunction()

# The library converts to and from double and must stay IEEE-exact: no fused
# multiply-add, no fast-math. Calls inside the library bind locally.
function(qelexp_library_flags target)
  qelexp_floating_point_flags(${target})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
endfunction()

function(qelexp_sanitize target)
  if(QELEXP_SANITIZE)
    list(JOIN QELEXP_SANITIZE "," sanitizers)
    target_compile_options(${target} PRIVATE -fsanitize=${sanitizers} -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=${sanitizers})
  endif()
endfunction()
