// Per-thread digit arena: the allocator every digit vector uses, the three
// functions that govern the arena's life cycle, and a mark to rewind it to.
//
// All digit storage of a thread comes from large blocks owned by that thread's
// arena. Nothing is returned piecemeal: destroying or shrinking a number frees
// nothing. The whole arena is freed at once by QELExpSThreadAllocatorLifeCycle_Reset,
// or by the QELExpSThreadAllocatorLifeCycle_Release that brings the thread's
// reference count back to exactly zero; and the words handed out after a mark
// are given back by rewinding to it. A number whose words lie in an arena that
// has been reset, or in words given back by a rewind, may only be destroyed.
#ifndef QELEXP_INCLUDE_QELEXPSTHREADALLOCATORLIFECYCLE_H
#define QELEXP_INCLUDE_QELEXPSTHREADALLOCATORLIFECYCLE_H

#include <cstddef>
#include <type_traits>

// The library's exports. On Windows a DLL exports what its own build marks
// dllexport and a consumer calls through the import table what it sees marked
// dllimport: the library's build defines QELEXP_BUILDING_LIBRARY, a static
// build and every program linked with it QELEXP_STATIC (the CMake package and
// the pkg-config file pass both on). Elsewhere everything is hidden but what
// is marked with the default visibility.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QELEXP_STATIC)
#define QELEXP_API
#elif defined(QELEXP_BUILDING_LIBRARY)
#define QELEXP_API __declspec(dllexport)
#else
#define QELEXP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define QELEXP_API __attribute__((visibility("default")))
#else
#define QELEXP_API
#endif

/// Stateless allocator drawing from the calling thread's arena. All objects are
/// interchangeable: a request goes to the arena of the thread that makes it,
/// whichever object is used. `allocate` throws std::bad_alloc when the heap
/// refuses a block or a block table, and std::length_error when one request asks
/// for more than one block (4,194,304 words). `deallocate` does nothing.
/// Only the library itself allocates through it.
template <class T>
class QELExpPoolAllocatorForBigIntTS {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  QELExpPoolAllocatorForBigIntTS() noexcept = default;
  template <class U>
  QELExpPoolAllocatorForBigIntTS(const QELExpPoolAllocatorForBigIntTS<U>&) noexcept {}

  T* allocate(std::size_t n);
  void deallocate(T*, std::size_t) noexcept {}

  // The general bound for 4-byte elements, not the block size, so that an
  // oversized request reaches allocate() and fails there with the arena's error.
  std::size_t max_size() const noexcept { return (std::size_t{1} << 62) - 1; }

  template <class U>
  bool operator==(const QELExpPoolAllocatorForBigIntTS<U>&) const noexcept {
    return true;
  }
};

/// Adds one reference to the calling thread's arena. Hold one where numbers
/// must outlive computations that bracket themselves, or around large
/// computations given back step by step with a mark (QELExpArenaGuard.h says
/// where it pays and where it does not).
QELEXP_API void QELExpSThreadAllocatorLifeCycle_AddRef();
/// Drops one reference; when the count becomes exactly zero the arena is reset.
/// The count is not clamped: a Release on zero leaves -1 and frees nothing.
QELEXP_API void QELExpSThreadAllocatorLifeCycle_Release();
/// Frees every block and the block table of the calling thread's arena. The
/// reference count is not changed.
QELEXP_API void QELExpSThreadAllocatorLifeCycle_Reset();

/// A position in the calling thread's arena: how far it had handed out words
/// when QELExpSThreadAllocatorLifeCycle_Mark was called. Opaque; compare marks
/// only by rewinding to them.
struct QELExpArenaMark {
  unsigned long long _position;
};

/// The calling thread's arena's current position. Allocates nothing, does not
/// change the arena or the reference count, cannot fail.
QELEXP_API QELExpArenaMark QELExpSThreadAllocatorLifeCycle_Mark() noexcept;

/// Gives back every word the calling thread's arena handed out after `mark`
/// was taken, so that a loop under a held reference runs in flat memory:
///
///   const QELExpArenaMark mark = QELExpSThreadAllocatorLifeCycle_Mark();
///   ... compute, keep only doubles or signs ...
///   QELExpSThreadAllocatorLifeCycle_Rewind(mark);
///
/// Every number whose words were obtained after the mark becomes invalid, as
/// after a Reset: it may only be destroyed. That includes a number made before
/// the mark and assigned, grown or computed into after it, since its new words
/// came after the mark; numbers left alone since before the mark keep theirs. Blocks opened after the mark go back to the heap; the
/// table keeps its size. A mark taken on an idle arena rewinds to an idle
/// arena, except that while the thread holds a reference the first block is
/// kept (empty) for the next computation. The reference count is not changed.
///
/// Rewinding to a mark the arena has not gone past (because it was rewound to
/// an earlier mark, or because a Reset or the Release to zero came in between
/// and the arena has not grown that far since) does nothing. A mark taken
/// before a Reset names no position of the arena after it: rewinding to it
/// then is harmless (it can only release words obtained after the Reset,
/// hence after the mark), but reclaims no particular amount. Cannot fail.
QELEXP_API void QELExpSThreadAllocatorLifeCycle_Rewind(QELExpArenaMark mark) noexcept;

/// Marker a host can find by its plain name; returns 1.
extern "C" QELEXP_API int VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic();

#endif  // QELEXP_INCLUDE_QELEXPSTHREADALLOCATORLIFECYCLE_H
