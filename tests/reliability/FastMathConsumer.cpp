// Compiled with -ffast-math -ffp-contract=fast (see CMakeLists.txt).
#include "FloatingPointProbe.h"

#if !defined(__FAST_MATH__)
#error "this consumer must be compiled with -ffast-math"
#endif

std::vector<std::uint64_t> ProbeWithFastMath() { return ProbeLibrary(); }
