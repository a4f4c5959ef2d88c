// The C interface's one way out where a call without a status has no sign to
// give: no value of an int is both a sign and "none".
#ifndef QELEXP_PREDICATES_CSTATUS_H
#define QELEXP_PREDICATES_CSTATUS_H

namespace QELExpPredicates::Detail {

/// Writes "<function>: out of memory ..." to standard error and aborts, as GMP
/// does when its allocation fails.
[[noreturn]] void AbortWithoutMemory(const char* function) noexcept;

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_CSTATUS_H
