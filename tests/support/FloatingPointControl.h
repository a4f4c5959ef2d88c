// The processor's floating-point control and status, read and written
// directly, for the tests that call the library in a caller's unusual
// environment and check that it comes back unchanged.
//
// x86-64: MXCSR, control and sticky flags in one register. AArch64: FPCR for
// the control, FPSR for the flags. <cfenv> cannot say flush-to-zero on either,
// and has no portable way to unmask exceptions (MinGW has no feenableexcept),
// so the bits are set here.
#ifndef QELEXP_TESTS_SUPPORT_FLOATINGPOINTCONTROL_H
#define QELEXP_TESTS_SUPPORT_FLOATINGPOINTCONTROL_H

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#error "the floating-point control of this processor is not known to the tests"
#endif

namespace FloatingPointControl {

/// The whole state a call may change: control and status flags.
struct State {
  std::uint64_t control;
  std::uint64_t status;
  bool operator==(const State&) const = default;
};

#if defined(__x86_64__)

// MXCSR: bits 0-5 sticky flags, bit 6 denormals-are-zero, bits 7-12 the
// exception masks, bits 13-14 rounding, bit 15 flush-to-zero. The status is
// kept in `control` as well: it is one register.
inline constexpr std::uint64_t kFlushToZero = 0x8000u | 0x0040u;
inline constexpr std::uint64_t kExceptionMasks = 0x1F80u;
inline constexpr std::uint64_t kControlBits = 0xFFC0u;

inline State Read() noexcept { return {_mm_getcsr(), 0}; }
/// The state with the inexact flag (bit 5) raised.
inline State InexactRaised(State s) noexcept { return {s.control | 0x0020u, s.status}; }
inline void WriteControl(std::uint64_t control) noexcept { _mm_setcsr(static_cast<unsigned>(control)); }

/// The exceptions trap, in the SSE unit and in the x87 unit (whose control
/// word has the masks in bits 0-5, inexact the last), all of them or all but
/// inexact. Undone by restoring a saved fenv_t.
inline void Trap(bool inexactToo) noexcept {
  const std::uint64_t inexactMask = 0x1000u;
  WriteControl(Read().control & ~(inexactToo ? kExceptionMasks : kExceptionMasks & ~inexactMask));
  unsigned short x87 = 0;
  asm volatile("fnstcw %0" : "=m"(x87));
  x87 = static_cast<unsigned short>(x87 & ~(inexactToo ? 0x3Fu : 0x1Fu));
  asm volatile("fnclex\n\tfldcw %0" : : "m"(x87));
}

#else

// FPCR: bit 0 FIZ (flush inputs to zero) and bit 1 AH (alternate handling)
// where FEAT_AFP is implemented, bits 8-12 and 15 the trap enables (most
// processors, and qemu, implement no trapping: the bits read as zero), bit 19
// FZ16 (half precision flush-to-zero) where FEAT_FP16 is, bits 22-23 the
// rounding mode, bit 24 FZ. Bits a processor lacks read as zero after a
// write, so the environments below become the default one there.
inline constexpr std::uint64_t kFiz = 1u << 0, kAh = 1u << 1, kFz16 = 1u << 19, kFz = 1u << 24;
inline constexpr std::uint64_t kFlushToZero = kFz | kFz16;
inline constexpr std::uint64_t kTrapEnables = 0x9F00u;
inline constexpr std::uint64_t kControlBits = kFiz | kAh | kTrapEnables | kFz16 | (0x3u << 22) | kFz;

inline State Read() noexcept {
  State s;
  asm volatile("mrs %0, fpcr" : "=r"(s.control));
  asm volatile("mrs %0, fpsr" : "=r"(s.status));
  return s;
}
inline void WriteControl(std::uint64_t control) noexcept { asm volatile("msr fpcr, %0" ::"r"(control) : "memory"); }
/// The state with FPSR's inexact flag (IXC, bit 4) raised.
inline State InexactRaised(State s) noexcept { return {s.control, s.status | 0x10u}; }

/// The exceptions trap, all of them or all but inexact (IXE, bit 12), where
/// the processor can trap at all.
inline void Trap(bool inexactToo) noexcept {
  WriteControl(Read().control | (inexactToo ? kTrapEnables : kTrapEnables & ~std::uint64_t{1u << 12}));
}

#endif

/// The whole floating-point environment as it was at construction, given back
/// at destruction, also when a call in between throws (a test that ends by
/// an exception must not leave flush-to-zero on for the tests after it).
/// glibc's fesetenv keeps some control bits of AArch64 as they are (FZ16 and
/// the input-denormal trap among them), so the control word is written back
/// whole as well.
class Restorer {
 public:
  Restorer() noexcept : control_(Read().control) { std::fegetenv(&saved_); }
  ~Restorer() {
    std::fesetenv(&saved_);
    WriteControl(control_);
  }
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;

 private:
  std::fenv_t saved_;
  std::uint64_t control_;
};

/// Whether every one of `bits` can be set on this processor: written, read
/// back, and the control restored.
inline bool Implemented(std::uint64_t bits) noexcept {
  const std::uint64_t saved = Read().control;
  WriteControl(saved | bits);
  const bool all = (Read().control & bits) == bits;
  WriteControl(saved);
  return all;
}

}  // namespace FloatingPointControl

#endif  // QELEXP_TESTS_SUPPORT_FLOATINGPOINTCONTROL_H
