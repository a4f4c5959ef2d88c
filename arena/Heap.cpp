#include "ThreadArena.h"

#include <cstdlib>

namespace QELExpDetail {

// Every size the arena asks for (a block, a table of 1024 * 2^k pointers) is a
// multiple of the alignment, as aligned_alloc requires.
void* HeapAllocate(std::size_t bytes) noexcept { return std::aligned_alloc(kHeapAlignment, bytes); }

void HeapFree(void* p) noexcept { std::free(p); }

}  // namespace QELExpDetail
