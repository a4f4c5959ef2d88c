#include "ThreadArena.h"

#include <new>
#include <stdexcept>

// The record below is constant-initialised for every thread and has no
// destructor, which is all the module needs. Linux sends a shared library no
// thread notifications, so there is no entry point to opt out of them; the
// Windows DLL's entry (ModuleEntry.cpp) does.

namespace QELExpDetail {

constinit thread_local QELExpThreadArena tArena QELEXP_TLS_MODEL{nullptr, 0, nullptr, 0,
                                                kInitialTableCapacity, 0};

QELExpThreadArena& CurrentArena() noexcept { return tArena; }

namespace {

// The highest used-word count the current block had before a rewind lowered
// it, or the whole block when a rewind went back into a block that had been
// left full: how far the heap may find the block written when it takes it
// back. Zero for a block that has only grown, whose _usedWords tells.
constinit thread_local std::uint64_t tRewoundFrom QELEXP_TLS_MODEL = 0;

unsigned int* HeapBlock() {
  return static_cast<unsigned int*>(HeapAllocate(kBlockBytes));
}

unsigned int** HeapTable(std::uint64_t entries) {
  return static_cast<unsigned int**>(HeapAllocate(entries * sizeof(unsigned int*)));
}

}  // namespace

unsigned int* AllocateWordsSlow(std::size_t n) {
  QELExpThreadArena& arena = tArena;

  if (arena._blockCount == 0) {
    unsigned int** table = HeapTable(arena._tableCapacity);
    if (table == nullptr) throw std::bad_alloc();
    unsigned int* block = HeapBlock();
    if (block == nullptr) {
      HeapFree(table);
      throw std::bad_alloc();
    }
    arena._blockTable = table;
    arena._currentBlock = block;
    arena._usedWords = 0;
    table[0] = block;
    arena._blockCount = 1;
    tRewoundFrom = 0;
  }

  // Checked only after first-use set-up: an oversized first request leaves the
  // arena in use with one empty block.
  if (n > kBlockWords) {
    throw std::length_error("Mallocator<T>::allocate() - Integer overflow.");
  }

  if (arena._usedWords + n > kBlockWords) {
    if (arena._blockCount >= arena._tableCapacity) {
      const std::uint64_t capacity = 2 * arena._tableCapacity;
      unsigned int** table = HeapTable(capacity);
      if (table == nullptr) throw std::bad_alloc();
      for (std::uint64_t i = 0; i < arena._blockCount; ++i) table[i] = arena._blockTable[i];
      HeapFree(arena._blockTable);
      arena._blockTable = table;
      arena._tableCapacity = capacity;
    }
    unsigned int* block = HeapBlock();
    if (block == nullptr) throw std::bad_alloc();
    // The tail of the previous block is abandoned for good.
    arena._blockTable[arena._blockCount] = block;
    arena._currentBlock = block;
    arena._usedWords = 0;
    ++arena._blockCount;
    tRewoundFrom = 0;
  }

  unsigned int* p = arena._currentBlock + arena._usedWords;
  arena._usedWords += n;
  return p;
}

std::size_t TouchedBytes(const void* block) noexcept {
  const QELExpThreadArena& arena = tArena;
  if (block != arena._currentBlock) return kBlockBytes;
  const std::uint64_t words = arena._usedWords > tRewoundFrom ? arena._usedWords : tRewoundFrom;
  return static_cast<std::size_t>(words) * sizeof(unsigned int);
}

namespace {

// Back to block `blocks` (at least 1) with `used` words handed out, when the
// arena is past that position: the later blocks go back to the heap, freed
// while the record still names the current block so that the heap asks
// TouchedBytes about the right one. Nothing when the arena stands there or
// before it.
void RewindTo(QELExpThreadArena& arena, std::uint64_t blocks, std::uint64_t used) noexcept {
  if (blocks > arena._blockCount || (blocks == arena._blockCount && used >= arena._usedWords)) return;
  if (blocks < arena._blockCount) {
    for (std::uint64_t i = blocks; i < arena._blockCount; ++i) {
      HeapFree(arena._blockTable[i]);
      arena._blockTable[i] = nullptr;
    }
    arena._blockCount = blocks;
    arena._currentBlock = arena._blockTable[blocks - 1];
    // The block was left when a request did not fit: written who knows how far.
    tRewoundFrom = kBlockWords;
  } else if (arena._usedWords > tRewoundFrom) {
    tRewoundFrom = arena._usedWords;
  }
  arena._usedWords = used;
}

}  // namespace

void RewindArena(const ArenaMark& mark) noexcept {
  QELExpThreadArena& arena = tArena;
  if (arena._blockCount == 0) return;
  // An arena idle at the mark keeps its first block, empty, for what follows.
  if (mark.blockCount == 0) {
    RewindTo(arena, 1, 0);
  } else {
    RewindTo(arena, mark.blockCount, mark.usedWords);
  }
}

}  // namespace QELExpDetail

using QELExpDetail::tArena;

void QELExpSThreadAllocatorLifeCycle_AddRef() { ++tArena._refCount; }

void QELExpSThreadAllocatorLifeCycle_Release() {
  if (--tArena._refCount == 0) QELExpSThreadAllocatorLifeCycle_Reset();
}

void QELExpSThreadAllocatorLifeCycle_Reset() {
  QELExpDetail::QELExpThreadArena& arena = tArena;
  if (arena._blockTable != nullptr) {
    for (std::uint64_t i = 0; i < arena._blockCount; ++i) {
      QELExpDetail::HeapFree(arena._blockTable[i]);
      arena._blockTable[i] = nullptr;
    }
    arena._blockCount = 0;
    arena._currentBlock = nullptr;
    arena._usedWords = 0;
    QELExpDetail::HeapFree(arena._blockTable);
    arena._blockTable = nullptr;
    QELExpDetail::tRewoundFrom = 0;
  }
  // A table that had grown is not remembered.
  arena._tableCapacity = QELExpDetail::kInitialTableCapacity;
}

QELExpArenaMark QELExpSThreadAllocatorLifeCycle_Mark() noexcept {
  const QELExpDetail::QELExpThreadArena& arena = tArena;
  return {(arena._blockCount << QELExpDetail::kMarkWordBits) | arena._usedWords};
}

void QELExpSThreadAllocatorLifeCycle_Rewind(QELExpArenaMark mark) noexcept {
  using namespace QELExpDetail;
  QELExpThreadArena& arena = tArena;
  std::uint64_t blocks = mark._position >> kMarkWordBits;
  std::uint64_t used = mark._position & ((std::uint64_t{1} << kMarkWordBits) - 1);
  if (blocks == 0) {
    if (arena._blockCount == 0) return;
    // Marked idle: idle again, unless a reference asks for the arena to be
    // kept, and then the way a first request leaves it.
    if (arena._refCount <= 0) {
      QELExpSThreadAllocatorLifeCycle_Reset();
      return;
    }
    blocks = 1;
    used = 0;
  }
  // Only a forged mark holds more; the fast path relies on the bound. A mark
  // the arena is not past (after a rewind to an earlier one, or a Reset)
  // changes nothing.
  RewindTo(arena, blocks, used > kBlockWords ? kBlockWords : used);
}

extern "C" int VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic() { return 1; }
