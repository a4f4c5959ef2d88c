// What users reach for beyond the classes' own interface: conversions between
// the three classes, fractions built from two parts with an exact product and
// quotient, correctly rounded doubles and hashes. A companion library
// (QELExpNumbers, CMake target QELExpExactArithmetic::Numbers) with exports of
// its own; the core library is unchanged.
//
// Every number these functions return keeps its words in the calling thread's
// arena, like the result of any operator, and the arena's std::bad_alloc and
// std::length_error pass through. A number without a value (a sign other
// than -1, 0 or +1, QELExpSignUndefined among them: the sign of a
// default-constructed number) is refused with std::invalid_argument where a
// number is built from it; the doubles and hashes of such a number are
// described with each function.
#ifndef QELEXP_NUMBERS_INCLUDE_QELEXPNUMBERS_H
#define QELEXP_NUMBERS_INCLUDE_QELEXPNUMBERS_H

#include "QELExpBigIntegerTS.h"
#include "QELExpFloatFieldExtensionTS.h"
#include "QELExpFloatRingExtensionTS.h"
#include "QELExpSThreadAllocatorLifeCycle.h"

#include <cstddef>
#include <functional>
#include <limits>

// As QELEXP_API for the core library (QELExpSThreadAllocatorLifeCycle.h): the
// component's build defines QELEXP_NUMBERS_BUILDING_LIBRARY, a static build
// QELEXP_STATIC.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QELEXP_STATIC)
#define QELEXP_NUMBERS_API
#elif defined(QELEXP_NUMBERS_BUILDING_LIBRARY)
#define QELEXP_NUMBERS_API __declspec(dllexport)
#else
#define QELEXP_NUMBERS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define QELEXP_NUMBERS_API __attribute__((visibility("default")))
#else
#define QELEXP_NUMBERS_API
#endif

// --- conversions -----------------------------------------------------------------

/// x with exponent 0, exactly: one request of x's words.
QELEXP_NUMBERS_API QELExpFloatRingExtensionTS QELExpFloatRingExtensionFromBigInteger(const QELExpBigIntegerTS& x);
/// x over 1, exactly, normalised.
QELEXP_NUMBERS_API QELExpFloatFieldExtensionTS QELExpFloatFieldExtensionFromFloatRingExtension(
    const QELExpFloatRingExtensionTS& x);
QELEXP_NUMBERS_API QELExpFloatFieldExtensionTS QELExpFloatFieldExtensionFromBigInteger(const QELExpBigIntegerTS& x);

// --- fractions from their parts, and their parts ---------------------------------

/// numerator / denominator exactly, normalised; either part may be negative.
/// Throws std::domain_error for a zero denominator. No common factor is
/// cancelled (the class never reduces).
QELEXP_NUMBERS_API QELExpFloatFieldExtensionTS QELExpFloatFieldExtensionFromParts(const QELExpFloatRingExtensionTS& numerator,
                                                                          const QELExpFloatRingExtensionTS& denominator);

/// The parts as the fraction holds them: the value is
/// f.Sign() x QELExpNumeratorOf(f) / QELExpDenominatorOf(f), both parts are
/// non-negative, the denominator is not zero, and the canonical zero is 0 / 1.
/// References into f, valid as long as f is unchanged.
QELEXP_NUMBERS_API const QELExpFloatRingExtensionTS& QELExpNumeratorOf(const QELExpFloatFieldExtensionTS& f) noexcept;
QELEXP_NUMBERS_API const QELExpFloatRingExtensionTS& QELExpDenominatorOf(const QELExpFloatFieldExtensionTS& f) noexcept;

/// a x b and a / b exactly, normalised, never reduced: each costs two dyadic
/// products (none when an operand is zero). The quotient throws
/// std::domain_error when b is zero.
QELEXP_NUMBERS_API QELExpFloatFieldExtensionTS operator*(const QELExpFloatFieldExtensionTS& a,
                                                 const QELExpFloatFieldExtensionTS& b);
QELEXP_NUMBERS_API QELExpFloatFieldExtensionTS operator/(const QELExpFloatFieldExtensionTS& a,
                                                 const QELExpFloatFieldExtensionTS& b);

// --- correctly rounded doubles ---------------------------------------------------

/// The exact value rounded once to a double in the given direction:
/// std::round_to_nearest (ties to even, the default), std::round_toward_zero,
/// std::round_toward_infinity or std::round_toward_neg_infinity, subnormal
/// results included; beyond the largest double an infinity, or the largest
/// finite double where the direction rounds toward it. Computed in integer
/// arithmetic, so the caller's rounding mode, flush-to-zero and
/// denormals-are-zero play no part. A zero gives +0.0, a number without a
/// value a quiet NaN; std::round_indeterminate throws std::invalid_argument.
/// Nothing is requested from the arena. Every word below the top ones is read
/// only until a non-zero one decides the rounding; a fraction's quotient takes
/// about 57 passes over its longer part.
QELEXP_NUMBERS_API double QELExpToDouble(const QELExpBigIntegerTS& x,
                                 std::float_round_style direction = std::round_to_nearest);
QELEXP_NUMBERS_API double QELExpToDouble(const QELExpFloatRingExtensionTS& x,
                                 std::float_round_style direction = std::round_to_nearest);
QELEXP_NUMBERS_API double QELExpToDouble(const QELExpFloatFieldExtensionTS& x,
                                 std::float_round_style direction = std::round_to_nearest);

// --- hashes ----------------------------------------------------------------------

/// A hash of the value, not of the representation: equal values give equal
/// hashes across all three classes (the big integer 3, the dyadic number 3.0
/// and the fraction 6/2 among them), whatever their words, exponents and
/// normalisation. It is the value modulo the prime 2^61 - 1, as Python hashes
/// its numbers, so small integers hash to themselves; a fraction whose reduced
/// denominator that prime divides gets one fixed hash. A number without a
/// value hashes by its stored sign and its magnitude. Linear in the length;
/// nothing is requested from the arena.
QELEXP_NUMBERS_API std::size_t QELExpHash(const QELExpBigIntegerTS& x) noexcept;
QELEXP_NUMBERS_API std::size_t QELExpHash(const QELExpFloatRingExtensionTS& x) noexcept;
QELEXP_NUMBERS_API std::size_t QELExpHash(const QELExpFloatFieldExtensionTS& x) noexcept;

// ---- inline definitions --------------------------------------------------------

namespace std {

template <>
struct hash<QELExpBigIntegerTS> {
  size_t operator()(const QELExpBigIntegerTS& x) const noexcept { return QELExpHash(x); }
};

template <>
struct hash<QELExpFloatRingExtensionTS> {
  size_t operator()(const QELExpFloatRingExtensionTS& x) const noexcept { return QELExpHash(x); }
};

template <>
struct hash<QELExpFloatFieldExtensionTS> {
  size_t operator()(const QELExpFloatFieldExtensionTS& x) const noexcept { return QELExpHash(x); }
};

}  // namespace std

#endif  // QELEXP_NUMBERS_INCLUDE_QELEXPNUMBERS_H
