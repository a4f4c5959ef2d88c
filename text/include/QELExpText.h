// Exact text of the library's numbers: a companion library (QELExpText, CMake
// target QELExpExactArithmetic::Text) with exports of its own; the core
// library is unchanged.
//
// Every string is exact: nothing is rounded, whatever its length. The formats
// are those of C99 and strtod: "-123" and "0x7b" for integers, "0x1.8p-3" for
// the hexadecimal floating point of a dyadic number, "0.1875" for its decimal.
// A value with a sign other than -1, 0 or +1 (QELExpSignUndefined, the sign of
// a default-constructed number, among them) has no value, and its text is
// "nan".
//
// The functions allocate their strings and their working words from the
// ordinary heap, never from the thread's arena: the writers may be called
// inside or outside a bracket, and throw std::bad_alloc when the heap refuses.
// The readers' results are numbers like any other, whose words come from the
// calling thread's arena.
#ifndef QELEXP_TEXT_INCLUDE_QELEXPTEXT_H
#define QELEXP_TEXT_INCLUDE_QELEXPTEXT_H

#include "QELExpBigIntegerTS.h"
#include "QELExpFloatFieldExtensionTS.h"
#include "QELExpFloatRingExtensionTS.h"
#include "QELExpSThreadAllocatorLifeCycle.h"

#include <iosfwd>
#include <string>
#include <string_view>

// As QELEXP_API for the core library (QELExpSThreadAllocatorLifeCycle.h): the
// component's build defines QELEXP_TEXT_BUILDING_LIBRARY, a static build
// QELEXP_STATIC.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QELEXP_STATIC)
#define QELEXP_TEXT_API
#elif defined(QELEXP_TEXT_BUILDING_LIBRARY)
#define QELEXP_TEXT_API __declspec(dllexport)
#else
#define QELEXP_TEXT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define QELEXP_TEXT_API __attribute__((visibility("default")))
#else
#define QELEXP_TEXT_API
#endif

/// Decimal digits, no leading zeros, '-' first when negative: "-123", "0".
/// Quadratic in the number of words.
QELEXP_TEXT_API std::string QELExpToDecimalString(const QELExpBigIntegerTS& x);
/// "0x" and lower-case hexadecimal digits, no leading zeros, '-' first when
/// negative: "0x7b", "-0x7b", "0x0". strtod reads it as the same integer.
QELEXP_TEXT_API std::string QELExpToHexString(const QELExpBigIntegerTS& x);

/// C99 hexadecimal floating point, exact and normalised: the digit 1, then as
/// many hexadecimal digits after the point as the value needs (none for a
/// power of two), then 'p' and the binary exponent in decimal with its sign:
/// "0x1.8p-3", "-0x1p+0", "0x0p+0" for zero. A number built from a normal
/// double reads exactly as printf's "%a" of that double. strtod reads any
/// length, rounding to the nearest double where the value has more bits.
QELEXP_TEXT_API std::string QELExpToHexString(const QELExpFloatRingExtensionTS& x);
/// Exact positional decimal: '-' when negative, the integer digits, and when
/// the value is not an integer a point and the digits after it, without
/// trailing zeros: "0.1875", "-3", "0.1000000000000000055511151231257827..."
/// (a number with exponent -k has up to k digits after the point, one with a
/// large positive exponent many before it). Quadratic in the length.
QELEXP_TEXT_API std::string QELExpToDecimalString(const QELExpFloatRingExtensionTS& x);

/// The fraction as its two parts, numerator '/' denominator, in the notation
/// of the dyadic functions above and as they stand (not reduced), the
/// fraction's sign first: "-0x1.8p+1/0x1p+0". "nan" for a placeholder.
QELEXP_TEXT_API std::string QELExpToHexString(const QELExpFloatFieldExtensionTS& x);
QELEXP_TEXT_API std::string QELExpToDecimalString(const QELExpFloatFieldExtensionTS& x);

/// Decimal; hexadecimal when the stream's base field is std::hex. Width and
/// fill apply to the whole text. The stream's precision is not honoured, by
/// design: the text is exact, and a precision (6 unless set) would cut it
/// without a word. For a rounded value print QELExpToDouble(x) (QELExpNumbers.h),
/// which the stream then formats with every flag and its precision.
QELEXP_TEXT_API std::ostream& operator<<(std::ostream& out, const QELExpBigIntegerTS& x);
/// Exact decimal; hexadecimal floating point when the stream's base field is
/// std::hex or its float field is std::hexfloat.
QELEXP_TEXT_API std::ostream& operator<<(std::ostream& out, const QELExpFloatRingExtensionTS& x);
/// The two parts, in the notation the same stream state picks for a dyadic
/// number. Without this header a fraction has no stream output: its estimate
/// would be printed.
QELEXP_TEXT_API std::ostream& operator<<(std::ostream& out, const QELExpFloatFieldExtensionTS& x);

/// The readers take back the forms above, exactly, and nothing else: no
/// blanks, no "nan" or "inf". A sign '+' or '-' may lead; letters may be of
/// either case ("0X1P-3"); leading zeros are allowed.
///
/// - a big integer: decimal digits, or "0x" and hexadecimal digits;
/// - a dyadic number: also C99 hexadecimal floating point ("0x1.8p-3", the
///   exponent part optional) and decimal with a point and an exponent part
///   ("0.1875", "1875e-4", "1e300"), which must be exactly a dyadic number:
///   "0.1" has no finite binary expansion and is refused;
/// - a fraction: one such number, or two separated by '/' ("-0x1.8p+1/0x1p+0",
///   "1/3"), each part any exact decimal ("0.1/3" is 1/30), the denominator
///   not zero.
///
/// Malformed text throws std::invalid_argument naming the function, the text
/// and what is wrong with it. A number whose exponent would leave the int
/// range throws std::overflow_error, one too long for a single arena request
/// std::length_error, before the work is done. Decimal text costs time
/// quadratic in its length, hexadecimal linear.
QELEXP_TEXT_API QELExpBigIntegerTS QELExpBigIntegerFromString(std::string_view text);
QELEXP_TEXT_API QELExpFloatRingExtensionTS QELExpFloatRingExtensionFromString(std::string_view text);
QELEXP_TEXT_API QELExpFloatFieldExtensionTS QELExpFloatFieldExtensionFromString(std::string_view text);

#endif  // QELEXP_TEXT_INCLUDE_QELEXPTEXT_H
