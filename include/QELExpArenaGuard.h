// Scope guards for the calling thread's arena: one that holds a reference for
// its scope, and one that gives back what the scope obtained.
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
/// Where one pays: around numbers that must outlive computations of your
/// own that bracket themselves (their Release to zero would reset the arena
/// under them), and around a loop of large computations of your own that
/// gives each step's words back with a QELExpArenaScope, which keeps the
/// written pages for the next step (a product of two 3,900-word dyadic
/// numbers: 438 us a step so, 976 us bracketed on its own, which writes its
/// pages afresh). Not around calls of the predicates: their exact
/// evaluations give their words back themselves, and a held reference saves
/// at most a few nanoseconds of an exact call and nothing of a filtered one
/// (QELExpPredicates.h has the figures). A reference without marks keeps
/// every word until its Release: a long loop under one grows without bound.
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

/// Gives back, when it ends, every word the calling thread's arena handed out
/// during its lifetime: a mark on construction, a rewind to it on every exit
/// from the scope, exceptions included.
///
/// Declare it before the numbers of the computation, like the guard, and let
/// only doubles, signs or numbers made before it leave the scope: every number
/// whose words were obtained within it becomes invalid when it ends. A loop of
/// such scopes under a reference the caller holds runs in flat memory, which
/// the reference alone does not give: it keeps everything until its Release.
/// Without a reference, a scope that began on an idle arena leaves it idle.
///
/// Not copyable and not movable: a mark belongs to one scope of one thread.
class QELExpArenaScope {
 public:
  QELExpArenaScope() noexcept : _mark(QELExpSThreadAllocatorLifeCycle_Mark()) {}
  ~QELExpArenaScope() { QELExpSThreadAllocatorLifeCycle_Rewind(_mark); }
  QELExpArenaScope(const QELExpArenaScope&) = delete;
  QELExpArenaScope& operator=(const QELExpArenaScope&) = delete;

 private:
  QELExpArenaMark _mark;
};

#endif  // QELEXP_INCLUDE_QELEXPARENAGUARD_H
