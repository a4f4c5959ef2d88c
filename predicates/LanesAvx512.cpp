// The lane filters of LaneFilters.h on eight lanes, with AVX-512F, compiled
// and chosen as LanesAvx2.cpp is (this file alone with -mavx512f).
#include "LaneFilters.h"

#include <immintrin.h>

#include <cstddef>

namespace QELExpPredicates::Detail {
namespace {

struct Avx512Lanes {
  static constexpr int kWidth = 8;
  using V = double __attribute__((vector_size(64)));  // as __m512d, without its attributes
  using Mask = __mmask8;
  [[gnu::always_inline]] static V Broadcast(double x) { return _mm512_set1_pd(x); }
  template <std::size_t kStride>
  [[gnu::always_inline]] static V Strided(const double* p) {
    return _mm512_set_pd(p[7 * kStride], p[6 * kStride], p[5 * kStride], p[4 * kStride], p[3 * kStride],
                         p[2 * kStride], p[kStride], p[0]);
  }
  [[gnu::always_inline]] static V Abs(V x) { return _mm512_abs_pd(x); }
  // a > b ? a : b and a < b ? a : b, as the scalar filters select. (The
  // masked forms with every lane set: GCC 12 warns of the unmasked ones'
  // undefined source operand.)
  [[gnu::always_inline]] static V Max(V a, V b) { return _mm512_mask_max_pd(a, 0xFF, a, b); }
  [[gnu::always_inline]] static V Min(V a, V b) { return _mm512_mask_min_pd(a, 0xFF, a, b); }
  [[gnu::always_inline]] static Mask Ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  [[gnu::always_inline]] static Mask And(Mask a, Mask b) { return static_cast<Mask>(a & b); }
  [[gnu::always_inline]] static unsigned Bits(Mask m) { return m; }
};

}  // namespace

// The general batches keep AVX2's four lanes: their points are scattered,
// and putting eight lanes together from single loads costs more than the
// wider arithmetic saves (measured on the benchmarks' random pools: eight
// lanes took 1.2-1.5 x the time of four, on a processor whose 512-bit
// operations take two 256-bit halves). The batches against one line or
// plane read their points one after another and gain from all eight.
extern const LaneKernels kAvx512Kernels = {
    8, &kAvx2Kernels, nullptr, nullptr, nullptr, nullptr, &LineChunk<Avx512Lanes>, &PlaneChunk<Avx512Lanes>};

}  // namespace QELExpPredicates::Detail
