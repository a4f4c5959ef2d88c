// The floating-point environment the predicates compute in.
//
// Every error bound of the filters and every error-free transformation here is
// derived for IEEE round-to-nearest with subnormals kept. A caller may run with
// another rounding mode (interval filters such as CGAL's call with upward
// rounding), with flush-to-zero or denormals-are-zero (linking with -ffast-math
// turns both on for the whole process), or with exceptions unmasked. Rather
// than derive every bound for every mode (and give up the error-free
// transformations, which need round-to-nearest), each entry point checks the
// environment once and, when it is not the default, switches to the default
// for the duration of the call and restores the caller's whole environment,
// status flags included, afterwards. The check is one read of the SSE control
// register and a compare; only callers in a non-default environment pay for
// the switch.
#ifndef QELEXP_PREDICATES_ENVIRONMENT_H
#define QELEXP_PREDICATES_ENVIRONMENT_H

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#define QELEXP_PREDICATES_MXCSR 1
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
