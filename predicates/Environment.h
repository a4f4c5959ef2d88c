// The floating-point environment the stages past the filter compute in.
//
// The single calls' filter holds in every environment without looking at it
// (Filters.h). The adaptive stage, the exact-difference stage and the exact
// path are derived for IEEE round-to-nearest (ties to even) with subnormals
// kept and every exception masked, and need it: their error-free
// transformations are exact only there. A caller may run with another
// rounding mode (interval filters such as CGAL's call with upward rounding),
// with flush-to-zero or denormals-are-zero (linking with -ffast-math turns
// both on for the whole process), or with exceptions unmasked. So every call
// that goes past the filter, and every batch, checks the environment once and,
// when it is not the default, switches to the default for the rest of the
// call and restores the caller's whole environment, status flags included,
// afterwards. The check is one read of the control register and a compare.
//
// x86-64: MXCSR holds rounding, flush-to-zero, denormals-are-zero and the
// exception masks of the SSE unit, which is where doubles are computed.
// AArch64: FPCR holds the rounding mode, the flush-to-zero bits and the
// exception trap enables; FPSR the cumulative flags. Elsewhere only the
// rounding mode is known, through <cfenv>.
#ifndef QELEXP_PREDICATES_ENVIRONMENT_H
#define QELEXP_PREDICATES_ENVIRONMENT_H

#include <cstdint>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#define QELEXP_PREDICATES_MXCSR 1
#elif defined(__aarch64__)
#define QELEXP_PREDICATES_FPCR 1
#else
#include <cfenv>
#endif

namespace QELExpPredicates::Detail {

#if QELEXP_PREDICATES_MXCSR

// MXCSR: bits 0-5 are sticky status flags, bit 6 denormals-are-zero, bits 7-12
// the exception masks, bits 13-14 the rounding control, bit 15 flush-to-zero.
// The default control is every exception masked, round to nearest, no DAZ and
// no FTZ; the status flags do not matter.
constexpr unsigned kControlBits = 0xFFC0u;
constexpr unsigned kDefaultControl = 0x1F80u;

inline bool InDefaultEnvironment() noexcept { return (_mm_getcsr() & kControlBits) == kDefaultControl; }

/// Switches to the default environment for its lifetime. The compiler barriers
/// keep floating-point work of the enclosing function from being moved across
/// the switch; callers still run their evaluation in a function that is not
/// inlined into the one that holds the guard.
class DefaultEnvironment {
 public:
  DefaultEnvironment() noexcept : saved_(_mm_getcsr()) {
    _mm_setcsr(kDefaultControl);
    asm volatile("" ::: "memory");
  }
  ~DefaultEnvironment() {
    asm volatile("" ::: "memory");
    _mm_setcsr(saved_);
  }
  DefaultEnvironment(const DefaultEnvironment&) = delete;
  DefaultEnvironment& operator=(const DefaultEnvironment&) = delete;

 private:
  unsigned saved_;
};

#elif QELEXP_PREDICATES_FPCR

// FPCR: bit 0 FIZ (flush inputs to zero) and bit 1 AH (alternate handling),
// both of FEAT_AFP and reading as zero without it; bits 8-12 and 15 the trap
// enables of invalid, divide-by-zero, overflow, underflow, inexact and input
// denormal; bits 22-23 the rounding mode; bit 24 FZ (flush-to-zero). All zero
// is round to nearest, subnormals kept, nothing trapping. The other bits
// (default NaN, half-precision formats) change no double result the stages
// look at.
constexpr std::uint64_t kControlBits = 0x3u | 0x9F00u | (0x3u << 22) | (0x1u << 24);

inline std::uint64_t ReadFpcr() noexcept {
  std::uint64_t v;
  asm volatile("mrs %0, fpcr" : "=r"(v));
  return v;
}
inline void WriteFpcr(std::uint64_t v) noexcept { asm volatile("msr fpcr, %0" ::"r"(v) : "memory"); }
inline std::uint64_t ReadFpsr() noexcept {
  std::uint64_t v;
  asm volatile("mrs %0, fpsr" : "=r"(v));
  return v;
}
inline void WriteFpsr(std::uint64_t v) noexcept { asm volatile("msr fpsr, %0" ::"r"(v) : "memory"); }

inline bool InDefaultEnvironment() noexcept { return (ReadFpcr() & kControlBits) == 0; }

/// Switches FPCR to the default for its lifetime and gives the caller's FPCR
/// and FPSR back afterwards (see the x86 version for the barriers).
class DefaultEnvironment {
 public:
  DefaultEnvironment() noexcept : control_(ReadFpcr()), status_(ReadFpsr()) {
    WriteFpcr(control_ & ~kControlBits);
    asm volatile("" ::: "memory");
  }
  ~DefaultEnvironment() {
    asm volatile("" ::: "memory");
    WriteFpsr(status_);
    WriteFpcr(control_);
  }
  DefaultEnvironment(const DefaultEnvironment&) = delete;
  DefaultEnvironment& operator=(const DefaultEnvironment&) = delete;

 private:
  std::uint64_t control_;
  std::uint64_t status_;
};

#else

inline bool InDefaultEnvironment() noexcept { return std::fegetround() == FE_TONEAREST; }

class DefaultEnvironment {
 public:
  DefaultEnvironment() noexcept {
    std::feholdexcept(&saved_);
    std::fesetround(FE_TONEAREST);
    asm volatile("" ::: "memory");
  }
  ~DefaultEnvironment() {
    asm volatile("" ::: "memory");
    std::fesetenv(&saved_);
  }
  DefaultEnvironment(const DefaultEnvironment&) = delete;
  DefaultEnvironment& operator=(const DefaultEnvironment&) = delete;

 private:
  std::fenv_t saved_;
};

#endif

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_ENVIRONMENT_H
