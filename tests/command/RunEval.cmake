# Runs `qelexp eval` on a file and compares its standard output with the
# expected one byte for byte, its exit status with 1 (the file has bad lines)
# and its messages with the bad lines' numbers. The files keep their bytes
# (.gitattributes): a line ends in CR LF on purpose.
#
#   cmake -DCOMMAND=<qelexp> [-DEMULATOR=<program|argument|...>] -DINPUT=<queries>
#         -DEXPECTED=<answers> -DWORK_DIR=<scratch> -P RunEval.cmake

foreach(var IN ITEMS COMMAND INPUT EXPECTED WORK_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")

# The input is copied beside the output so the command is given a plain
# relative name, which every emulator's file system reaches alike.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY_FILE "${INPUT}" "${WORK_DIR}/cases.txt")
execute_process(COMMAND ${emulator} "${COMMAND}" eval cases.txt
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_FILE "${WORK_DIR}/answers.txt" ERROR_VARIABLE messages RESULT_VARIABLE status)

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/answers.txt" "${EXPECTED}"
  RESULT_VARIABLE different)
if(different)
  file(READ "${WORK_DIR}/answers.txt" answers)
  message(FATAL_ERROR "the answers differ from ${EXPECTED}:\n${answers}\n${messages}")
endif()
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1 (bad lines)\n${messages}")
endif()
foreach(expected IN ITEMS "cases.txt:28: 'inf' is infinite" "cases.txt:29: 'nan' is a NaN"
                          "cases.txt:30: orient2d needs 6 numbers, found 3" "cases.txt:31: unknown query 'frobnicate'"
                          "cases.txt:32: '2x' is not a number" "cases.txt:33: the line holds the control character \\x1a")
  string(FIND "${messages}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no message '${expected}':\n${messages}")
  endif()
endforeach()
file(STRINGS "${EXPECTED}" lines)
list(LENGTH lines count)
message(STATUS "eval: ${count} answers as expected")
