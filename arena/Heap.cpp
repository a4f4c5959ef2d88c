// The arena's heap: blocks and tables as mappings of their own, and per thread
// the last block and the last first-size table given back, kept for the next
// first use. A bracket (first request, compute, Release to zero) then asks the
// system for nothing: the table and block it frees are the ones the next
// bracket gets. Neither malloc nor its tuning variables are involved, so a
// small MALLOC_MMAP_THRESHOLD_ cannot turn every bracket into an mmap and a
// munmap of 16 MiB.
//
// While the arena is idle, a kept block holds no more than kKeptResidentBytes
// of memory: the pages the arena wrote beyond that are discarded when the
// arena becomes idle (a rewind that gives a block back keeps its pages, for
// the computation that goes on). Whatever is kept goes back to the system
// when the thread ends, through a thread-local object of this file whose
// destructor only does that (on Windows, a fiber-local slot's callback); the
// arena record itself still runs nothing at thread end, and blocks of an
// arena still in use at thread end stay allocated.
//
// No locks: every piece of state here belongs to one thread.
#include "ThreadArena.h"

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define QELEXP_HEAP_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELEXP_HEAP_FROM_MALLOC 1
#endif
#endif
#if !defined(__unix__) && !defined(_WIN32)
#define QELEXP_HEAP_FROM_MALLOC 1
#endif

#if defined(QELEXP_HEAP_FROM_MALLOC)

// Under AddressSanitizer the blocks come from malloc and go back to free at
// once, so that a read of a number whose arena was reset is reported as a
// use after free; a kept block would hide it. Platforms without the pages
// section below (so far all but Unix and Windows) take this path too, and
// keep nothing between brackets.

#include <cstdlib>

namespace QELExpDetail {

// 32-byte alignment on top of plain malloc: over-allocate by the alignment,
// round up, and keep the pointer malloc gave just below the aligned address
// (the rounding always leaves at least 16 bytes there).
void* HeapAllocate(std::size_t bytes) noexcept {
  if (bytes > SIZE_MAX - kHeapAlignment) return nullptr;
  void* raw = std::malloc(bytes + kHeapAlignment);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t aligned =
      (reinterpret_cast<std::uintptr_t>(raw) + kHeapAlignment) & ~std::uintptr_t{kHeapAlignment - 1};
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void HeapFree(void* p) noexcept {
  if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

}  // namespace QELExpDetail

#else

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace QELExpDetail {
namespace {

// --- the system's pages -----------------------------------------------------------
//
// The library's only system calls. Another platform replaces these four:
// reserve and commit, release, discard (the memory behind the pages goes
// back to the system; what they read afterwards does not matter, nothing is
// read before it is written), and the page size.

#if defined(_WIN32)

// A mapping is reserved and committed in one call, at the system's 64 KiB
// granularity, and released whole (VirtualFree then wants the size 0).
void* MapPages(std::size_t bytes) noexcept {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapPages(void* p, std::size_t) noexcept { VirtualFree(p, 0, MEM_RELEASE); }

// MEM_RESET: the contents are of no interest and never go to the paging
// file, the pages stay committed for the block's next use (so this cannot
// fail later, as a recommit after MEM_DECOMMIT could); unlocking pages that
// are not locked takes them out of the working set at once.
void DiscardPages(void* p, std::size_t bytes) noexcept {
  VirtualAlloc(p, bytes, MEM_RESET, PAGE_READWRITE);
  VirtualUnlock(p, bytes);
}

std::uintptr_t PageBytes() noexcept {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

#else

void* MapPages(std::size_t bytes) noexcept {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void UnmapPages(void* p, std::size_t bytes) noexcept { munmap(p, bytes); }

void DiscardPages(void* p, std::size_t bytes) noexcept { madvise(p, bytes, MADV_DONTNEED); }

std::uintptr_t PageBytes() noexcept { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }

#endif

// --- one mapping per request ----------------------------------------------------------
//
// A header of one alignment unit holds the mapping's length; the caller's
// bytes follow it, 32-byte aligned because the mapping starts on a page.

struct alignas(kHeapAlignment) Header {
  std::size_t mappingBytes;
};
static_assert(sizeof(Header) == kHeapAlignment);

void* Map(std::size_t bytes) noexcept {
  if (bytes > SIZE_MAX / 2) return nullptr;
  const std::size_t mappingBytes = bytes + sizeof(Header);
  void* base = MapPages(mappingBytes);
  if (base == nullptr) return nullptr;
  static_cast<Header*>(base)->mappingBytes = mappingBytes;
  return static_cast<Header*>(base) + 1;
}

Header* HeaderOf(void* p) noexcept { return static_cast<Header*>(p) - 1; }

std::size_t BytesOf(void* p) noexcept { return HeaderOf(p)->mappingBytes - sizeof(Header); }

void Unmap(void* p) noexcept {
  Header* header = HeaderOf(p);
  UnmapPages(header, header->mappingBytes);
}

// --- what a thread keeps ----------------------------------------------------------

constexpr std::size_t kFirstTableBytes = kInitialTableCapacity * sizeof(unsigned int*);

// The resident part of a kept block while the arena is idle: the words of an
// exact predicate or a small determinant (a few hundred) many times over.
// Pages written beyond it are discarded when the arena becomes idle, which is
// a system call, and the next computation that writes them again takes their
// page faults: only computations that write more than this pay anything.
constexpr std::size_t kKeptResidentBytes = std::size_t{64} << 10;

struct Kept {
  void* block;
  std::size_t blockResident;  // bytes from its start that may hold memory
  void* table;
  // The kept block while the arena uses it again, and what it held then.
  const void* lent;
  std::size_t lentResident;
  bool returnerArmed;
  bool threadEnded;
};

#if defined(_WIN32)

// MinGW-w64's g++ emulates thread_local, and at thread end frees the
// emulated variables before it runs the thread-local destructors, which would
// then see a fresh, empty record. So the record lives in memory of its own,
// found through a fiber-local slot whose callback the system runs when the
// thread ends, after those destructors and whatever arena use they make. The
// slot is the process's one piece of state, fixed once allocated; the core
// DLL gives it back when it is unloaded (ReleaseKeptSlot).

void WINAPI ReturnKept(void* record) noexcept;

DWORD KeptSlot() noexcept {
  static const DWORD slot = FlsAlloc(&ReturnKept);
  return slot;
}

// The thread's record, or null while it has none.
Kept* FindKept() noexcept {
  const DWORD slot = KeptSlot();
  return slot == FLS_OUT_OF_INDEXES ? nullptr : static_cast<Kept*>(FlsGetValue(slot));
}

// The thread's record, made on first need; null when it cannot be (the
// memory is then given back at once instead of kept).
Kept* MakeKept() noexcept {
  Kept* kept = FindKept();
  if (kept != nullptr) return kept;
  const DWORD slot = KeptSlot();
  if (slot == FLS_OUT_OF_INDEXES) return nullptr;
  kept = static_cast<Kept*>(std::calloc(1, sizeof(Kept)));
  if (kept == nullptr) return nullptr;
  if (!FlsSetValue(slot, kept)) {
    std::free(kept);
    return nullptr;
  }
  return kept;
}

void ArmReturner(Kept&) noexcept {}

#else

constinit thread_local Kept tKept QELEXP_TLS_MODEL{nullptr, 0, nullptr, nullptr, 0, false, false};

// Kept apart from tKept, which stays trivially destructible and readable by
// a HeapFree that runs after this destructor (from a destructor of another
// thread-local object): it then finds threadEnded and unmaps at once.
struct KeptReturner {
  bool armed = false;
  ~KeptReturner();
};

thread_local KeptReturner tReturner;

KeptReturner::~KeptReturner() {
  Kept& kept = tKept;
  kept.threadEnded = true;
  if (kept.block != nullptr) Unmap(kept.block);
  if (kept.table != nullptr) Unmap(kept.table);
  kept.block = nullptr;
  kept.table = nullptr;
}

Kept* FindKept() noexcept { return &tKept; }
Kept* MakeKept() noexcept { return &tKept; }

// The first access constructs tReturner on this thread and registers its
// destructor (the C library allocates a list node then, once per thread).
void ArmReturner(Kept& kept) noexcept {
  if (kept.returnerArmed) return;
  tReturner.armed = true;
  kept.returnerArmed = true;
}

#endif

// Discards the pages of [kKeptResidentBytes, resident) of the kept block,
// rounded out to whole pages, all of which lie inside its mapping.
void TrimKeptBlock(Kept& kept) noexcept {
  if (kept.block == nullptr || kept.blockResident <= kKeptResidentBytes) return;
  const std::uintptr_t page = PageBytes();
  const auto start = reinterpret_cast<std::uintptr_t>(kept.block);
  const std::uintptr_t from = (start + kKeptResidentBytes + page - 1) & ~(page - 1);
  const std::uintptr_t to = (start + kept.blockResident + page - 1) & ~(page - 1);
  if (to > from) DiscardPages(reinterpret_cast<void*>(from), to - from);
  kept.blockResident = kKeptResidentBytes;
}

}  // namespace

void* HeapAllocate(std::size_t bytes) noexcept {
  Kept* const kept = FindKept();
  void* p = nullptr;
  if (kept != nullptr && bytes == kBlockBytes && kept->block != nullptr) {
    p = kept->block;
    kept->lent = p;
    kept->lentResident = kept->blockResident;
    kept->block = nullptr;
  } else if (kept != nullptr && bytes == kFirstTableBytes && kept->table != nullptr) {
    p = kept->table;
    kept->table = nullptr;
  } else {
    p = Map(bytes);
  }
  return p;
}

// A block comes back when the arena is reset or rewound past it; a table only
// when the arena is reset (its last step) or its table doubles. So the kept
// block keeps its pages through rewinds, which are for arenas that go on
// computing, and drops them with the table, when the arena becomes idle.
void HeapFree(void* p) noexcept {
  if (p == nullptr) return;
  const std::size_t bytes = BytesOf(p);
  if (bytes == kBlockBytes) {
    std::size_t resident = TouchedBytes(p);
    Kept* const kept = MakeKept();
    if (kept != nullptr && p == kept->lent) {
      if (kept->lentResident > resident) resident = kept->lentResident;
      kept->lent = nullptr;
    }
    if (kept != nullptr && !kept->threadEnded && kept->block == nullptr) {
      kept->block = p;
      kept->blockResident = resident;
      ArmReturner(*kept);
      return;
    }
  } else {
    Kept* const kept = bytes == kFirstTableBytes ? MakeKept() : FindKept();
    if (kept != nullptr) TrimKeptBlock(*kept);
    if (kept != nullptr && !kept->threadEnded && bytes == kFirstTableBytes && kept->table == nullptr) {
      kept->table = p;
      ArmReturner(*kept);
      return;
    }
  }
  Unmap(p);
}

#if defined(_WIN32)

namespace {

// At thread end: what the thread kept goes back, and the record with it.
void WINAPI ReturnKept(void* record) noexcept {
  auto* kept = static_cast<Kept*>(record);
  if (kept == nullptr) return;
  if (kept->block != nullptr) Unmap(kept->block);
  if (kept->table != nullptr) Unmap(kept->table);
  std::free(kept);
}

}  // namespace

// Called when the core DLL is unloaded while the process goes on: the slot's
// callback would otherwise point into unloaded code for every thread that
// ends later. Freeing the slot runs the callback for each thread's record.
void ReleaseKeptSlot() noexcept {
  const DWORD slot = KeptSlot();
  if (slot != FLS_OUT_OF_INDEXES) FlsFree(slot);
}

#endif

}  // namespace QELExpDetail

#endif
