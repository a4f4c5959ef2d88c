# What the tests, the soak and the fuzzers share: GMP as the oracle, and the
# heap substitute that fails on demand, linked with the internal_noheap
# archive in place of the real heap.

find_library(QELEXP_GMP_LIBRARY gmp REQUIRED)
find_library(QELEXP_GMPXX_LIBRARY gmpxx REQUIRED)
find_path(QELEXP_GMP_INCLUDE_DIR gmpxx.h REQUIRED)

add_library(qelexp_gmp INTERFACE)
target_include_directories(qelexp_gmp INTERFACE ${QELEXP_GMP_INCLUDE_DIR})
target_link_libraries(qelexp_gmp INTERFACE ${QELEXP_GMPXX_LIBRARY} ${QELEXP_GMP_LIBRARY})

add_library(qelexp_faulty_heap STATIC "${PROJECT_SOURCE_DIR}/tests/support/FaultyHeap.cpp")
target_include_directories(qelexp_faulty_heap PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/include"
                                                     "${PROJECT_SOURCE_DIR}/tests")
target_compile_features(qelexp_faulty_heap PUBLIC cxx_std_20)
qelexp_warnings(qelexp_faulty_heap)
qelexp_sanitize(qelexp_faulty_heap)
