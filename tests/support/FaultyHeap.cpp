#include "FaultyHeap.h"

#include "arena/ThreadArena.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <malloc.h>
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <unordered_map>

namespace {

// The reservation: address space with no access and no memory behind it.
void* Reserve(std::size_t bytes) {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
#else
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
#endif
}

void Unreserve(void* p, std::size_t bytes) {
#if defined(_WIN32)
  static_cast<void>(bytes);
  VirtualFree(p, 0, MEM_RELEASE);
#else
  munmap(p, bytes);
#endif
}

// The real heap, 32-byte aligned (the C runtime on Windows has no aligned_alloc).
void* AlignedAllocate(std::size_t bytes) {
#if defined(_WIN32)
  return _aligned_malloc(bytes, QELExpDetail::kHeapAlignment);
#else
  return std::aligned_alloc(QELExpDetail::kHeapAlignment, bytes);
#endif
}

void AlignedFree(void* p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

// Per thread, like the arena itself, so threaded tests do not interfere.
thread_local std::int64_t tFailAt = -1;
thread_local bool tSticky = false;
thread_local std::int64_t tRequests = 0;
thread_local std::int64_t tLiveBlocks = 0;
thread_local std::int64_t tLiveTables = 0;
thread_local char* tReservation = nullptr;
thread_local std::size_t tReservedBlocks = 0;
thread_local std::size_t tNextBlock = 0;
// Live allocations from the real heap.
struct Live {
  bool block;  // false for a table
  std::size_t bytes;
};
thread_local std::unordered_map<const void*, Live> tLive;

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
  void* p = Reserve(blocks * QELExpDetail::kBlockBytes);
  if (p == nullptr) std::abort();
  tReservation = static_cast<char*>(p);
  tReservedBlocks = blocks;
  tNextBlock = 0;
}

void ReleaseReservation() {
  if (tReservation != nullptr) Unreserve(tReservation, tReservedBlocks * QELExpDetail::kBlockBytes);
  tReservation = nullptr;
  tReservedBlocks = 0;
  tNextBlock = 0;
}

std::int64_t LiveBlocks() { return tLiveBlocks; }
std::int64_t LiveTables() { return tLiveTables; }

std::size_t BytesOf(const void* p) {
  const auto it = tLive.find(p);
  return it == tLive.end() ? 0 : it->second.bytes;
}

}  // namespace FaultyHeap

namespace QELExpDetail {

void* HeapAllocate(std::size_t bytes) noexcept {
  const std::int64_t index = tRequests++;
  if (tFailAt >= 0 && (index == tFailAt || (tSticky && index > tFailAt))) return nullptr;
  const bool block = bytes == kBlockBytes;
  void* p = nullptr;
  if (block && tReservation != nullptr) {
    if (tNextBlock >= tReservedBlocks) return nullptr;
    p = tReservation + (tNextBlock++) * kBlockBytes;
  } else {
    p = AlignedAllocate(bytes);
    if (p == nullptr) return nullptr;
  }
  ++(block ? tLiveBlocks : tLiveTables);
  if (!InReservation(p)) tLive[p] = {block, bytes};
  return p;
}

void HeapFree(void* p) noexcept {
  if (p == nullptr) return;
  // A reservation slice is simply forgotten; the pages stay untouched.
  if (InReservation(p)) {
    --tLiveBlocks;
    return;
  }
  const auto it = tLive.find(p);
  if (it != tLive.end()) {
    --(it->second.block ? tLiveBlocks : tLiveTables);
    tLive.erase(it);
  }
  AlignedFree(p);
}

}  // namespace QELExpDetail
