// Error-free transformations of doubles: a sum or a product written exactly as
// the rounded result plus its rounding error, both doubles. The adaptive
// stages (Adaptive.h) are built on them.
//
// They are exact in round-to-nearest, which is all the predicates ever compute
// in: every entry point switches a caller's other environment (directed
// rounding, flush-to-zero, denormals-are-zero, unmasked exceptions) to the
// default one for the duration of the call (Environment.h). Ties go to even
// there too, although nothing below depends on it.
//
// Conditions
// ----------
// Overflow: TwoSum is exact when a + b does not overflow; Split needs
// |a| <= 2^995 (the product by 2^27 + 1 must stay finite); TwoProduct needs
// both factors within that and |a b| below 2^1023.
//
// Underflow: none of the three needs more than this. An operation whose exact
// result is a multiple of 2^-1074 rounds exactly as it would with an unbounded
// exponent range: at or above 2^-1022 both round to 53 bits alike, and below
// it such a multiple has at most 52 significant bits and is representable in
// both. The exact sum or difference of two doubles is always such a multiple.
// A product x y is one whenever x is a multiple of 2^i and y of 2^j with
// i + j >= -1074. Rounding a multiple of 2^m gives a multiple of 2^m (it is
// either representable, or rounded to a grid coarser than its lowest bit), so
// every value Split computes from a is a multiple of a's lowest bit, and every
// product inside TwoProduct is a multiple of 2^(i + j). Hence: TwoSum and
// Split are exact for all finite arguments in range, and TwoProduct is exact
// when x is a multiple of 2^i and y of 2^j with i + j >= -1074, as they are
// with unbounded exponents (Knuth, TAOCP vol. 2, 4.2.2, theorem B; Dekker,
// "A floating-point technique for extending the available precision", 1971).
// The adaptive stages choose their input ranges so that every product they
// form has this property.
#ifndef QELEXP_PREDICATES_ERRORFREETRANSFORMATIONS_H
#define QELEXP_PREDICATES_ERRORFREETRANSFORMATIONS_H

namespace QELExpPredicates::Detail {

/// hi + lo == the exact value. After TwoSum and TwoProduct, hi is the rounded
/// result and |lo| <= ulp(hi) / 2 <= 2^-53 |hi|.
struct Pair {
  double hi;
  double lo;
};

/// a + b = s + e exactly, s = fl(a + b), for any finite a, b whose sum does
/// not overflow (Knuth's two-sum: no comparison of magnitudes needed).
[[gnu::always_inline]] inline Pair TwoSum(double a, double b) {
  const double s = a + b;
  const double bVirtual = s - a;
  const double aVirtual = s - bVirtual;
  return {s, (a - aVirtual) + (b - bVirtual)};
}

/// a - b = s + e exactly, s = fl(a - b).
[[gnu::always_inline]] inline Pair TwoDiff(double a, double b) {
  const double s = a - b;
  const double bVirtual = a - s;
  const double aVirtual = s + bVirtual;
  return {s, (a - aVirtual) + (bVirtual - b)};
}

/// a = hi + lo exactly with hi and lo of at most 26 significant bits each
/// (Veltkamp's splitting with 2^27 + 1), for |a| <= 2^995. Their products
/// with the halves of another split double are therefore exact.
[[gnu::always_inline]] inline Pair Split(double a) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double c = kSplitter * a;
  const double big = c - a;
  const double hi = c - big;
  return {hi, a - hi};
}

/// a b = p + e exactly, p = fl(a b), from the halves of both factors as Split
/// gives them (Dekker's product: no fused multiply-add needed).
[[gnu::always_inline]] inline Pair TwoProductOfSplit(double a, const Pair& as, double b, const Pair& bs) {
  const double p = a * b;
  const double error = ((p - as.hi * bs.hi) - as.lo * bs.hi) - as.hi * bs.lo;
  return {p, as.lo * bs.lo - error};
}

/// a b = p + e exactly, p = fl(a b), under the conditions above.
[[gnu::always_inline]] inline Pair TwoProduct(double a, double b) {
  return TwoProductOfSplit(a, Split(a), b, Split(b));
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_ERRORFREETRANSFORMATIONS_H
