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
  }

  unsigned int* p = arena._currentBlock + arena._usedWords;
  arena._usedWords += n;
  return p;
}

void RewindArena(const ArenaMark& mark) noexcept {
  QELExpThreadArena& arena = tArena;
  if (arena._blockCount == 0) return;
  // An arena idle at the mark keeps its first block, empty, for what follows.
  const std::uint64_t keep = mark.blockCount == 0 ? 1 : mark.blockCount;
  for (std::uint64_t i = keep; i < arena._blockCount; ++i) {
    HeapFree(arena._blockTable[i]);
    arena._blockTable[i] = nullptr;
  }
  arena._blockCount = keep;
  arena._currentBlock = arena._blockTable[keep - 1];
  arena._usedWords = mark.blockCount == 0 ? 0 : mark.usedWords;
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
  }
  // A table that had grown is not remembered.
  arena._tableCapacity = QELExpDetail::kInitialTableCapacity;
}

extern "C" int VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic() { return 1; }
