#include "ExactSum.h"

#include <QELExpSThreadAllocatorLifeCycle.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Qelexp {
namespace {

using Ring = QELExpFloatRingExtensionTS;

// 2^e exactly for any int e, as a product of powers of two that are doubles.
Ring PowerOfTwo(int e) {
  Ring r(1.0);
  for (; e > 1000; e -= 1000) r = r * Ring(0x1p1000);
  for (; e < -1000; e += 1000) r = r * Ring(0x1p-1000);
  return r * Ring(std::ldexp(1.0, e));
}

// m x 2^e, exactly.
Ring Piece(double m, int e) { return Ring(m) * PowerOfTwo(e); }

// A piece is the top 64 bits of what is left, rounded to 53: what remains
// below it is smaller by at least 32 bits (the top word is not zero). A sum of
// fewer than 2^64 doubles spans less than 1024 + 64 + 1074 + 53 bits, so 70
// pieces always suffice; the bound only guards the loop.
constexpr int kMaxPieces = 80;

// Halfway from the largest double to 2^1024, the first value that rounds to
// infinity; negated when `negative`.
Ring OverflowThreshold(bool negative) {
  return negative ? Ring(-DBL_MAX) + Ring(-0x1p970) : Ring(DBL_MAX) + Ring(0x1p970);
}

Ring Midpoint(double a, double b) { return (Ring(a) + Ring(b)) * Ring(0.5); }

// Of two neighbouring doubles, the one whose significand is even.
double Even(double a, double b) { return (std::bit_cast<std::uint64_t>(a) & 1) == 0 ? a : b; }

}  // namespace

ExactSum::ExactSum(int compactEvery) : compactEvery_(compactEvery) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  total_.emplace(0.0);
}

ExactSum::~ExactSum() {
  total_.reset();
  QELExpSThreadAllocatorLifeCycle_Release();
}

void ExactSum::Add(double x) {
  *total_ += Ring(x);
  if (++pending_ >= compactEvery_) Compact();
}

int ExactSum::Sign() const {
  const int s = total_->Sign();
  return (s > 0) - (s < 0);
}

void ExactSum::Compact() {
  pending_ = 0;
  double m[kMaxPieces];
  int e[kMaxPieces];
  int n = 0;
  {
    Ring rest = *total_;
    while (!rest.IsZero()) {
      if (n == kMaxPieces) return;
      rest.ConvertToDouble(m[n], e[n]);
      if (m[n] == 0.0) return;  // zero top words: not a total the additions make
      rest -= Piece(m[n], e[n]);
      ++n;
    }
  }
  total_.reset();
  QELExpSThreadAllocatorLifeCycle_Release();
  QELExpSThreadAllocatorLifeCycle_AddRef();
  total_.emplace(0.0);
  for (int i = 0; i < n; ++i) *total_ += Piece(m[i], e[i]);
  lastPieces_ = n;
}

// The estimate of the total and of what it leaves lands within an ulp or two
// of the sum; exact comparisons with the midpoints between neighbouring
// doubles then settle the rounding, ties to even.
double ExactSum::Rounded() const {
  const Ring& s = *total_;
  if (s.IsZero()) return 0.0;
  const bool negative = s.IsNegative();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Ring threshold = OverflowThreshold(negative);
  const int beyond = s.compare(threshold);
  if (negative ? beyond <= 0 : beyond >= 0) return negative ? -kInf : kInf;
  const double largest = negative ? -DBL_MAX : DBL_MAX;

  double m = 0;
  int e = 0;
  s.ConvertToDouble(m, e);
  double d = std::ldexp(m, e);
  if (std::isinf(d)) d = largest;
  const Ring rest = s - Ring(d);
  rest.ConvertToDouble(m, e);
  d += std::ldexp(m, e);
  if (std::isinf(d)) d = largest;

  for (;;) {
    const double up = std::nextafter(d, kInf), down = std::nextafter(d, -kInf);
    const int aboveUpper = s.compare(d == DBL_MAX ? OverflowThreshold(false) : Midpoint(d, up));
    if (aboveUpper > 0) {
      d = up;
      continue;
    }
    const int belowLower = s.compare(d == -DBL_MAX ? OverflowThreshold(true) : Midpoint(down, d));
    if (belowLower < 0) {
      d = down;
      continue;
    }
    if (aboveUpper == 0) d = Even(d, up);
    if (belowLower == 0) d = Even(down, d);
    break;
  }
  return d == 0.0 ? (negative ? -0.0 : 0.0) : d;
}

}  // namespace Qelexp
