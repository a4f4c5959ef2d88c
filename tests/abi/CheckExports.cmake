# Compares the dynamic symbol table of the shared library with the committed
# list, and checks that the SONAME carries the major version.
#
#   cmake -DLIBRARY=<.so> -DEXPECTED=<list> -DSONAME=<name> -DNM=<nm> -DREADELF=<readelf> -P CheckExports.cmake
#
# Names are demangled and compared as a sorted set: a complete-object and a
# base-object constructor demangle alike, and which of them a compiler emits
# as separate symbols is its own business.

foreach(var IN ITEMS LIBRARY EXPECTED SONAME NM READELF)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc ERROR_VARIABLE nm_err)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed (${nm_rc}): ${nm_err}")
endif()

# Each line is "<address> <type> <name>"; names contain spaces and ';' must
# not split them.
string(REPLACE ";" "\\;" nm_out "${nm_out}")
string(REPLACE "\n" ";" lines "${nm_out}")
set(actual "")
set(not_functions "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    message(FATAL_ERROR "unexpected nm line: ${line}")
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  list(APPEND actual "${name}")
  # Only out-of-line functions belong to the interface: no data, no thread
  # locals, no weak copies of inline or template code. An indirect function
  # (i, chosen when the library is loaded) is a function.
  if(NOT type STREQUAL "T" AND NOT type STREQUAL "i")
    list(APPEND not_functions "${type} ${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)

file(STRINGS "${EXPECTED}" expected)
list(REMOVE_DUPLICATES expected)
list(SORT expected)

set(missing ${expected})
if(actual)
  list(REMOVE_ITEM missing ${actual})
endif()
set(unexpected ${actual})
if(expected)
  list(REMOVE_ITEM unexpected ${expected})
endif()

set(failed FALSE)
if(missing)
  list(JOIN missing "\n  " text)
  message(SEND_ERROR "exported symbols missing from the library:\n  ${text}")
  set(failed TRUE)
endif()
if(unexpected)
  list(JOIN unexpected "\n  " text)
  message(SEND_ERROR "symbols exported but not in ${EXPECTED}:\n  ${text}")
  set(failed TRUE)
endif()
if(not_functions)
  list(JOIN not_functions "\n  " text)
  message(SEND_ERROR "exported symbols that are not plain functions:\n  ${text}")
  set(failed TRUE)
endif()

execute_process(COMMAND "${READELF}" -d "${LIBRARY}"
  OUTPUT_VARIABLE dyn RESULT_VARIABLE readelf_rc ERROR_VARIABLE readelf_err)
if(NOT readelf_rc EQUAL 0)
  message(FATAL_ERROR "readelf failed (${readelf_rc}): ${readelf_err}")
endif()
if(NOT dyn MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]")
  message(SEND_ERROR "the library has no SONAME")
  set(failed TRUE)
elseif(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  message(SEND_ERROR "SONAME is '${CMAKE_MATCH_1}', expected '${SONAME}'")
  set(failed TRUE)
endif()

if(failed)
  message(FATAL_ERROR "interface check failed")
endif()
list(LENGTH actual count)
message(STATUS "${count} exported names match; SONAME ${SONAME}")
