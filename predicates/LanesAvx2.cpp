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
  /// The coordinates of one point of each lane, one vector a coordinate:
  /// x and y as pairs, lanes 0 and 2 and lanes 1 and 3 in one register each,
  /// unpacked into x0 x1 x2 x3 and y0 y1 y2 y3; z one by one.
  template <std::size_t kDimension>
  [[gnu::always_inline]] static void GatherPoint(const double* p, const std::size_t* offsets, V* out) {
    const V even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + offsets[0])),
                                        _mm_loadu_pd(p + offsets[2]), 1);
    const V odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + offsets[1])),
                                       _mm_loadu_pd(p + offsets[3]), 1);
    out[0] = _mm256_unpacklo_pd(even, odd);
    out[1] = _mm256_unpackhi_pd(even, odd);
    if constexpr (kDimension == 3) {
      out[2] = _mm256_set_pd(p[offsets[3] + 2], p[offsets[2] + 2], p[offsets[1] + 2], p[offsets[0] + 2]);
    }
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
