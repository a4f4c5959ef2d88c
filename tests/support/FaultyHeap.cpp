/*
 * Numbers each heap request on the calling thread, decides from that number whether to refuse it,
 * and serves the others from a mapped reservation or from aligned_alloc. HeapAllocate and HeapFree
 * share thread-local state with the FaultyHeap functions, so a test must arm failures and read
 * counts on the thread that makes the requests. Clear restarts the numbering but leaves the
 * reservation and the live counts as they are.
 */
#include "FaultyHeap.h"

#include "arena/ThreadArena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <unordered_map>

namespace {

// Per thread, like the arena itself, so threaded tests do not interfere.
thread_local std::int64_t tFailAt = -1;
thread_local bool tSticky = false;
thread_local std::int64_t tRequests = 0;
thread_local std::int64_t tLiveBlocks = 0;
thread_local std::int64_t tLiveTables = 0;
thread_local char* tReservation = nullptr;
thread_local std::size_t tReservedBlocks = 0;
thread_local std::size_t tNextBlock = 0;
// Live allocations from the real heap: true for a block, false for a table.
thread_local std::unordered_map<void*, bool> tLive;

bool InReservation(void* p) {
  char* c = static_cast<char*>(p);
  return tReservation != nullptr && c >= tReservation &&
         c < tReservation + tReservedBlocks * QELExpDetail::kBlockBytes;
}

}  // namespace

namespace FaultyHeap {

void FailAt(std::int64_t index, bool sticky) {
  // Stored as an absolute request number: after 5 requests, FailAt(0) stores 5, the number the
  // next request takes.
  tFailAt = index < 0 ? -1 : tRequests + index;
  tSticky = sticky;
}

void Clear() {
  tFailAt = -1;
  tSticky = false;
  tRequests = 0;
}

std::int64_t Requests() { return tRequests; }

void ReserveBlocks(std::size_t blocks) {
  ReleaseReservation();
  void* p = mmap(nullptr, blocks * QELExpDetail::kBlockBytes, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) std::abort();
  tReservation = static_cast<char*>(p);
  tReservedBlocks = blocks;
  tNextBlock = 0;
}

// Hand back all slices first, because HeapFree recognises them only by the current address range.
void ReleaseReservation() {
  if (tReservation != nullptr) munmap(tReservation, tReservedBlocks * QELExpDetail::kBlockBytes);
  tReservation = nullptr;
  tReservedBlocks = 0;
  tNextBlock = 0;
}

std::int64_t LiveBlocks() { return tLiveBlocks; }
std::int64_t LiveTables() { return tLiveTables; }

}  // namespace FaultyHeap

namespace QELExpDetail {

void* HeapAllocate(std::size_t bytes) noexcept {
  const std::int64_t index = tRequests++;
  if (tFailAt >= 0 && (index == tFailAt || (tSticky && index > tFailAt))) return nullptr;
  const bool block = bytes == kBlockBytes;
  void* p = nullptr;
  if (block && tReservation != nullptr) {
    // Slices are not reused after a free, so addresses stay distinct until the reservation runs
    // out.
    if (tNextBlock >= tReservedBlocks) return nullptr;
    p = tReservation + (tNextBlock++) * kBlockBytes;
  } else {
    p = std::aligned_alloc(kHeapAlignment, bytes);
    if (p == nullptr) return nullptr;
  }
  ++(block ? tLiveBlocks : tLiveTables);
  if (!InReservation(p)) tLive[p] = block;
  return p;
}

void HeapFree(void* p) noexcept {
  if (p == nullptr) return;
  // A reservation slice is simply forgotten; the pages stay untouched.
  if (InReservation(p)) {
    --tLiveBlocks;
    return;
  }
  // A heap pointer recorded by another thread is not found here and leaves this thread's counts
  // unchanged.
  const auto it = tLive.find(p);
  if (it != tLive.end()) {
    --(it->second ? tLiveBlocks : tLiveTables);
    tLive.erase(it);
  }
  std::free(p);
}

}  // namespace QELExpDetail
