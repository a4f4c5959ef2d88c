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
#include <climits>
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

/// Makes the copy of p scaled into the window of exponents [window.low,
/// window.high) and returns true, or returns false when there is none other
/// than p itself: a non-finite coordinate, every coordinate zero, exponents
/// too far apart, or every coordinate inside the window with e_max at 0
/// already.
template <class Shape>
bool ScaleInto(const typename Shape::Arguments& p, Window window, ScaledPoints<Shape>& copy) {
  int top = INT_MIN, bottom = INT_MAX;
  for (const double* point : p) {
    for (std::size_t k = 0; k < Shape::kDimension; ++k) {
      const std::uint64_t magnitude = BitsOf(point[k]) & kMagnitudeBits;
      if (magnitude == 0) continue;
      if (magnitude >= kExponentBits) return false;  // an infinity or a NaN
      const int e = ExponentOfBits(magnitude);
      top = std::max(top, e);
      bottom = std::min(bottom, e);
    }
  }
  if (top == INT_MIN || top - bottom > window.high - 1 - window.low) return false;
  const int k = std::clamp(-top, window.low - bottom, window.high - 1 - top);
  if (k == 0) return false;
  for (std::size_t i = 0; i < Shape::kPoints; ++i) {
    for (std::size_t d = 0; d < Shape::kDimension; ++d) copy.coordinates[i][d] = TimesPowerOfTwo(p[i][d], k);
    copy.p[i] = copy.coordinates[i];
  }
  return true;
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_SCALING_H
