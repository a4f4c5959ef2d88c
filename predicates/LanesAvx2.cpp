// The lane filters of LaneFilters.h on four lanes, with AVX2. This file
// alone is compiled with -mavx2; everything it instantiates depends on the
// operations type below, whose name is local to it, and everything else it
// calls is always inlined, so no code of this build can stand in for the
// baseline one elsewhere. Called only where the processor has AVX2
// (BatchKernels, QELExpPredicates.cpp).
#include "LaneFilters.h"

#include <immintrin.h>

#include <cstddef>

namespace QELExpPredicates::Detail {
namespace {

struct Avx2Lanes {
  static constexpr int kWidth = 4;
  // (The intrinsics' own type carries attributes that a template argument
  // drops.)
  using V = double __attribute__((vector_size(32)));
  using Mask = V;  // all ones in a lane that passed
  [[gnu::always_inline]] static V Broadcast(double x) { return _mm256_set1_pd(x); }
  [[gnu::always_inline]] static V Gather(const double* p, const std::size_t* offsets) {
    return _mm256_set_pd(p[offsets[3]], p[offsets[2]], p[offsets[1]], p[offsets[0]]);
  }
  template <std::size_t kStride>
  [[gnu::always_inline]] static V Strided(const double* p) {
    return _mm256_set_pd(p[3 * kStride], p[2 * kStride], p[kStride], p[0]);
  }
  [[gnu::always_inline]] static V Abs(V x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
  // a > b ? a : b and a < b ? a : b, as the scalar filters select.
  [[gnu::always_inline]] static V Max(V a, V b) { return _mm256_max_pd(a, b); }
  [[gnu::always_inline]] static V Min(V a, V b) { return _mm256_min_pd(a, b); }
  [[gnu::always_inline]] static Mask Ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  [[gnu::always_inline]] static Mask And(Mask a, Mask b) { return _mm256_and_pd(a, b); }
  [[gnu::always_inline]] static unsigned Bits(Mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
};

}  // namespace

extern const LaneKernels kAvx2Kernels = {4,
                                         nullptr,
                                         &FilterChunk<Avx2Lanes, Orient2dShape>,
                                         &FilterChunk<Avx2Lanes, Orient3dShape>,
                                         &FilterChunk<Avx2Lanes, InCircleShape>,
                                         &FilterChunk<Avx2Lanes, InSphereShape>,
                                         &LineChunk<Avx2Lanes>,
                                         &PlaneChunk<Avx2Lanes>};

}  // namespace QELExpPredicates::Detail
