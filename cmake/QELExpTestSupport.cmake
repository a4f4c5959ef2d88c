# What the tests, the soak and the fuzzers share: GMP as the oracle, and the
# heap substitute that fails on demand, linked with the internal_noheap
# archive in place of the real heap.

# Debian builds no GMP for MinGW-w64: a Windows build without it leaves out
# the programs that need it (tests/CMakeLists.txt lists them). Everywhere else
# GMP is required.
if(WIN32)
  set(qelexp_gmp_required "")
else()
  set(qelexp_gmp_required REQUIRED)
endif()
find_library(QELEXP_GMP_LIBRARY gmp ${qelexp_gmp_required})
find_library(QELEXP_GMPXX_LIBRARY gmpxx ${qelexp_gmp_required})
find_path(QELEXP_GMP_INCLUDE_DIR gmpxx.h ${qelexp_gmp_required})
unset(qelexp_gmp_required)

if(QELEXP_GMP_LIBRARY AND QELEXP_GMPXX_LIBRARY AND QELEXP_GMP_INCLUDE_DIR)
  add_library(qelexp_gmp INTERFACE)
  target_include_directories(qelexp_gmp INTERFACE ${QELEXP_GMP_INCLUDE_DIR})
  target_link_libraries(qelexp_gmp INTERFACE ${QELEXP_GMPXX_LIBRARY} ${QELEXP_GMP_LIBRARY})
endif()

add_library(qelexp_faulty_heap STATIC "${PROJECT_SOURCE_DIR}/tests/support/FaultyHeap.cpp")
target_include_directories(qelexp_faulty_heap PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/include"
                                                     "${PROJECT_SOURCE_DIR}/tests")
target_compile_features(qelexp_faulty_heap PUBLIC cxx_std_20)
target_compile_definitions(qelexp_faulty_heap PUBLIC QELEXP_STATIC)
qelexp_warnings(qelexp_faulty_heap)
qelexp_sanitize(qelexp_faulty_heap)
