// A scope guard for the calling thread's arena: one reference taken on
// construction and dropped on every exit from the scope, exceptions included.
#ifndef QELEXP_INCLUDE_QELEXPARENAGUARD_H
#define QELEXP_INCLUDE_QELEXPARENAGUARD_H

#include "QELExpSThreadAllocatorLifeCycle.h"

/// Holds one reference on the calling thread's arena for its lifetime.
///
/// Declare it before the numbers of a computation: it is destroyed after them,
/// so the Release that may reset the arena never runs under a live number, and
/// an exception that leaves the scope cannot leave the count raised (which
/// would keep every later bracket of the thread from freeing anything). When
/// its Release brings the count back to zero, the arena is reset and every
/// number with words in it may then only be destroyed.
///
/// Not copyable and not movable: a reference belongs to one scope of one
/// thread.
class QELExpArenaGuard {
 public:
  QELExpArenaGuard() { QELExpSThreadAllocatorLifeCycle_AddRef(); }
  ~QELExpArenaGuard() { QELExpSThreadAllocatorLifeCycle_Release(); }
  QELExpArenaGuard(const QELExpArenaGuard&) = delete;
  QELExpArenaGuard& operator=(const QELExpArenaGuard&) = delete;
};

#endif  // QELEXP_INCLUDE_QELEXPARENAGUARD_H
