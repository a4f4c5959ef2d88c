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
function(qelexp_shared_link_flags target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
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

# The library converts to and from double and must stay IEEE-exact: no fused
# multiply-add, no fast-math. Calls inside the library bind locally.
function(qelexp_library_flags target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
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
