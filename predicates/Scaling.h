// Copies of a query's points scaled by a power of two, for the points that
// miss a stage's input range (the guard's window, the adaptive stage's range)
// by their magnitude alone: far below 1 or far above it, but not far apart
// from one another.
//
// Why a copy answers for the points: every predicate's determinant is a
// homogeneous polynomial of degree n in the coordinates' differences
// (QELExpPredicatePolynomials.h), so multiplying every coordinate by 2^k
// multiplies it by 2^(k n) > 0 and keeps its sign, zero included. So do the
// perturbed predicates' ranks (comparisons of coordinates) and minors (each
// homogeneous in every column). And the product of a double by 2^k is exact
// whenever its exact value is zero or a normal double: only the exponent
// moves, and even a subnormal's significand, shorter than 53 bits, fits.
// A copy whose non-zero coordinates all land in a normal range is therefore
// the query itself as far as every stage is concerned, at the cost it has
// there.
//
// The copy is made in integer arithmetic on the bit patterns: it reads no
// floating-point environment and no environment changes it (under
// denormals-are-zero a multiplication would take a subnormal coordinate for
// zero), and it raises no exception. It exists when every coordinate is
// finite and the exponents of the non-zero ones, from the smallest e_min to
// the largest e_max, fit the window [lo, hi): e_max - e_min <= hi - 1 - lo.
// The factor puts e_max at 0 where the window allows, and otherwise as near
// as it does.
#ifndef QELEXP_PREDICATES_SCALING_H
#define QELEXP_PREDICATES_SCALING_H

#include "Filters.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace QELExpPredicates::Detail {

constexpr std::uint64_t kExponentBits = 0x7FF0'0000'0000'0000u;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;

/// The exponent e of a finite non-zero magnitude's bits: 2^e <= |x| < 2^(e + 1).
[[gnu::always_inline]] inline int ExponentOfBits(std::uint64_t magnitude) {
  if (magnitude >= kHiddenBit) return static_cast<int>(magnitude >> 52) - 1023;
  return static_cast<int>(std::bit_width(magnitude)) - 1 - 1074;  // subnormal: the leading bit's place
}

/// x 2^k, for a result known to be zero or normal and finite: the exponent
/// field moved by k, a subnormal's significand first normalised.
[[gnu::always_inline]] inline double TimesPowerOfTwo(double x, int k) {
  const std::uint64_t bits = BitsOf(x);
  std::uint64_t magnitude = bits & kMagnitudeBits;
  if (magnitude == 0) return x;
  if (magnitude < kHiddenBit) {
    // m 2^-1074 with m < 2^52: shifted so that its leading bit is the hidden
    // one, m 2^s carries the biased exponent 1 and stands for 2^s times too
    // much, which the exponent then takes back.
    const int s = std::countl_zero(magnitude) - 11;
    magnitude = (magnitude << s) + (static_cast<std::uint64_t>(k - s) << 52);
  } else {
    magnitude += static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) << 52;
  }
  return std::bit_cast<double>((bits & ~kMagnitudeBits) | magnitude);
}

/// A scaled copy of one query's points, and the arguments that point into it.
template <class Shape>
struct ScaledPoints {
  double coordinates[Shape::kPoints][Shape::kDimension];
  typename Shape::Arguments p;
};

/// The copy for points with a subnormal coordinate, one coordinate at a time.
template <class Shape>
[[gnu::noinline]] void ScaleWithSubnormals(const typename Shape::Arguments& p, int k, ScaledPoints<Shape>& copy) {
  for (std::size_t i = 0; i < Shape::kPoints; ++i) {
    for (std::size_t d = 0; d < Shape::kDimension; ++d) copy.coordinates[i][d] = TimesPowerOfTwo(p[i][d], k);
    copy.p[i] = copy.coordinates[i];
  }
}

/// Makes the copy of p scaled into the window of exponents [window.low,
/// window.high) and returns true, or returns false when there is none other
/// than p itself: a non-finite coordinate, every coordinate zero, exponents
/// too far apart, or every coordinate inside the window with e_max at 0
/// already.
///
/// The common case, no subnormal, takes no branch per coordinate: the
/// largest magnitude and the smallest non-zero one (the smallest magnitude
/// less one, which wraps a zero's to the top) are an unsigned max and min of
/// the bit patterns, and a normal coordinate's copy is its pattern plus k in
/// the exponent field, a zero's itself.
template <class Shape>
bool ScaleInto(const typename Shape::Arguments& p, Window window, ScaledPoints<Shape>& copy) {
  std::uint64_t largest = 0, smallestLessOne = ~std::uint64_t{0};
  for (const double* point : p) {
    for (std::size_t d = 0; d < Shape::kDimension; ++d) {
      const std::uint64_t magnitude = BitsOf(point[d]) & kMagnitudeBits;
      largest = std::max(largest, magnitude);
      smallestLessOne = std::min(smallestLessOne, magnitude - 1);
    }
  }
  // An infinity or a NaN, or nothing but zeros.
  if (largest >= kExponentBits || largest == 0) return false;
  const std::uint64_t smallest = smallestLessOne + 1;
  const int top = ExponentOfBits(largest), bottom = ExponentOfBits(smallest);
  if (top - bottom > window.high - 1 - window.low) return false;
  const int k = std::clamp(-top, window.low - bottom, window.high - 1 - top);
  if (k == 0) return false;
  if (smallest < kHiddenBit) [[unlikely]] {
    ScaleWithSubnormals<Shape>(p, k, copy);
    return true;
  }
  // Every exponent field moves by k and stays in [1, 2046]: no carry reaches
  // the sign bit. A zero adds nothing: its mask is all zeros.
  const std::uint64_t shift = static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) << 52;
  for (std::size_t i = 0; i < Shape::kPoints; ++i) {
    for (std::size_t d = 0; d < Shape::kDimension; ++d) {
      const std::uint64_t bits = BitsOf(p[i][d]);
      const std::uint64_t nonZero = 0 - static_cast<std::uint64_t>((bits & kMagnitudeBits) != 0);
      copy.coordinates[i][d] = std::bit_cast<double>(bits + (shift & nonZero));
    }
    copy.p[i] = copy.coordinates[i];
  }
  return true;
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_SCALING_H
