// The same consumer code, compiled once with the project's flags and once with
// -ffast-math -ffp-contract=fast. Everything in it calls the library and
// records the raw bits of what comes back; the consumer does no floating-point
// arithmetic of its own, so any difference comes from the library's headers.
//
// Internal linkage on purpose: each translation unit gets its own copy,
// compiled with its own flags.
#ifndef QELEXP_TESTS_RELIABILITY_FLOATINGPOINTPROBE_H
#define QELEXP_TESTS_RELIABILITY_FLOATINGPOINTPROBE_H

#include <QELExpFloatFieldExtensionTS.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {

// Finite doubles of every kind, written as bit patterns so that no compiler
// flag can change them: subnormals, the normal edges, values that round in
// the estimates, and ordinary ones.
constexpr std::uint64_t kProbeInputs[] = {
    0x0000000000000001, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
    0x3FF0000000000000, 0xBFF0000000000001, 0x3FB999999999999A, 0x400921FB54442D18,
    0xC1E0000000200000, 0x4340000000000001, 0x3CA0000000000000, 0xBE112E0BE826D695,
    0x7E37E43C8800759C, 0x01A56E1FC2F8F359, 0x8000000000000000, 0x0000000000000000,
};

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

void RecordRing(std::vector<std::uint64_t>& out, const QELExpFloatRingExtensionTS& r) {
  out.push_back(Bits(r.Estimate()));
  out.push_back(Bits(r.LowerBound()));
  out.push_back(Bits(r.UpperBound()));
  out.push_back(Bits(r.GetLog2()));
  double m = 0;
  int e = 0;
  r.ConvertToDouble(m, e);
  out.push_back(Bits(m));
  out.push_back(static_cast<std::uint64_t>(e));
  out.push_back(static_cast<std::uint64_t>(r.Sign()));
}

std::vector<std::uint64_t> ProbeLibrary() {
  std::vector<std::uint64_t> out;
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    for (std::uint64_t px : kProbeInputs) {
      const double x = std::bit_cast<double>(px);
      const QELExpFloatRingExtensionTS rx(x);
      RecordRing(out, rx);
      const QELExpFloatFieldExtensionTS fx(x);
      out.push_back(Bits(static_cast<double>(fx)));
      out.push_back(Bits(static_cast<double>(QELExpFloatFieldExtensionTS(fx))));
      for (std::uint64_t py : kProbeInputs) {
        const double y = std::bit_cast<double>(py);
        const QELExpFloatRingExtensionTS ry(y);
        RecordRing(out, rx * ry + ry);
        RecordRing(out, rx * rx - ry * ry);
        const QELExpFloatFieldExtensionTS fy(y);
        const QELExpFloatFieldExtensionTS sum = fx + fy;
        const QELExpFloatFieldExtensionTS difference = QELExpFloatFieldExtensionTS(fx) - fy;
        out.push_back(Bits(static_cast<double>(sum)));
        out.push_back(Bits(static_cast<double>(difference)));
        out.push_back(static_cast<std::uint64_t>(sum.compare(difference)));
        out.push_back(static_cast<std::uint64_t>(sum.GetMaxExponent()));
      }
    }
    double m = 0;
    int e = 0;
    QELExpBigIntegerTS(0xFFFFFFFFu, 0xFFFFFFFFu, QELExpSignNegative).ConvertToDouble(m, e);
    out.push_back(Bits(m));
    out.push_back(static_cast<std::uint64_t>(e));
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  return out;
}

}  // namespace

#endif  // QELEXP_TESTS_RELIABILITY_FLOATINGPOINTPROBE_H
