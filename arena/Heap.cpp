#include "ThreadArena.h"

#include <cstdint>
#include <cstdlib>

namespace QELExpDetail {

// 32-byte alignment on top of plain malloc: over-allocate by the alignment,
// round up, and keep the pointer malloc gave just below the aligned address
// (the rounding always leaves at least 16 bytes there). glibc's aligned_alloc
// splits its chunks and leaves small fragments behind, and every later
// block-sized request then pays for consolidating them: a bracketed
// computation (first use, then a Release to zero) cost about 140 ns that way
// against about 55 ns here.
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
