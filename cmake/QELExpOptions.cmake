# Build switches and the flags the project's own targets share.

option(QELEXP_WERROR "Treat warnings in the project's own code as errors" ON)
set(QELEXP_SANITIZE "" CACHE STRING "Sanitizers for compile and link, e.g. address;undefined")

# Warnings for the project's own targets only, never global flags.
function(qelexp_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast
    # const bool and const int results are part of the fixed interface.
    -Wno-ignored-qualifiers)
  if(QELEXP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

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
