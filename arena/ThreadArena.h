// Internal view of the per-thread arena: the record, the carving fast path and
// the heap primitive. Never installed.
#ifndef QELEXP_ARENA_THREADARENA_H
#define QELEXP_ARENA_THREADARENA_H

#include <QELExpSThreadAllocatorLifeCycle.h>

#include <cstddef>
#include <cstdint>

namespace QELExpDetail {

inline constexpr std::uint64_t kBlockWords = 0x400000;  // 16 MiB of 32-bit words
inline constexpr std::size_t kBlockBytes = 0x1000000;
inline constexpr std::uint64_t kInitialTableCapacity = 1024;
inline constexpr std::size_t kHeapAlignment = 32;

// Idle: table and current block null, count and used words 0, capacity 1024.
// In use: 1 <= _blockCount <= _tableCapacity, _currentBlock is entry
// _blockCount - 1, every entry below _blockCount holds a block, and
// _usedWords <= kBlockWords. Trivially destructible on purpose: nothing may run
// at thread end.
struct QELExpThreadArena {
  unsigned int** _blockTable;
  std::uint64_t _blockCount;
  unsigned int* _currentBlock;
  std::uint64_t _usedWords;
  std::uint64_t _tableCapacity;
  std::int64_t _refCount;
};

// Initial-exec: every access is one %fs-relative load instead of a call to
// __tls_get_addr. The record is 48 bytes, well inside the static TLS space the
// C library keeps for libraries loaded with dlopen.
#if defined(__GNUC__) || defined(__clang__)
#define QELEXP_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define QELEXP_TLS_MODEL
#endif

extern constinit thread_local QELExpThreadArena tArena QELEXP_TLS_MODEL;

/// The calling thread's record, for the library's tests.
QELExpThreadArena& CurrentArena() noexcept;

/// Everything but the common case: first use, oversized requests, new blocks.
unsigned int* AllocateWordsSlow(std::size_t n);

/// Carves n words from the calling thread's arena. The common case is two
/// comparisons and an add; keep it that way, every digit vector comes through
/// here.
inline unsigned int* AllocateWords(std::size_t n) {
  if (n == 0) return nullptr;
  QELExpThreadArena& arena = tArena;
  // _usedWords never exceeds kBlockWords, so the subtraction cannot wrap.
  if (arena._blockCount != 0 && n <= kBlockWords - arena._usedWords) [[likely]] {
    unsigned int* p = arena._currentBlock + arena._usedWords;
    arena._usedWords += n;
    return p;
  }
  return AllocateWordsSlow(n);
}

/// Where the calling thread's arena stands: its block count and the words
/// used in its current block.
struct ArenaMark {
  std::uint64_t blockCount;
  std::uint64_t usedWords;
};

inline ArenaMark MarkArena() noexcept { return {tArena._blockCount, tArena._usedWords}; }

/// Hands every word obtained since `mark` back to the arena: the blocks begun
/// since then go back to the heap, and the next request is carved where the
/// mark stood (or from the start of the first block, when the arena was idle
/// then and has been set up since). Only for the library's own temporaries,
/// all of which must be gone: words obtained since the mark are reused.
void RewindArena(const ArenaMark& mark) noexcept;

/// The platform's 32-byte-aligned heap. Returns null when the heap refuses.
/// Kept in a file of its own so that tests can link a substitute that fails on
/// demand.
void* HeapAllocate(std::size_t bytes) noexcept;
void HeapFree(void* p) noexcept;

#if defined(_WIN32)
/// Gives back the heap's per-thread slot, running its thread-end return for
/// every thread; for the DLL's entry point when the DLL is unloaded.
void ReleaseKeptSlot() noexcept;
#endif

/// For the heap, while it takes back a block: how many bytes from the block's
/// start the arena may have written. The block the arena is carving from
/// reports its high-water mark (rewinds lower the used words below it); any
/// other block may have been written to its end.
std::size_t TouchedBytes(const void* block) noexcept;

/// A mark packs the block count and the used words into one integer whose
/// order is the order of positions. The used words reach kBlockWords itself,
/// hence 23 bits.
inline constexpr int kMarkWordBits = 23;
static_assert(kBlockWords < (std::uint64_t{1} << kMarkWordBits));

}  // namespace QELExpDetail

template <class T>
inline T* QELExpPoolAllocatorForBigIntTS<T>::allocate(std::size_t n) {
  static_assert(sizeof(T) == sizeof(unsigned int), "the arena counts 32-bit words");
  return reinterpret_cast<T*>(QELExpDetail::AllocateWords(n));
}

#endif  // QELEXP_ARENA_THREADARENA_H
