// Test-only substitute for the arena's heap primitive. Linked in place of the
// real one (with the internal_noheap archive), it can refuse requests on
// demand and can hand out blocks as slices of one reservation without access,
// so a test may obtain thousands of distinct, untouched block addresses
// without real memory.
#ifndef QELEXP_TESTS_SUPPORT_FAULTYHEAP_H
#define QELEXP_TESTS_SUPPORT_FAULTYHEAP_H

#include <cstddef>
#include <cstdint>

namespace FaultyHeap {

/// Refuse the request numbered `index` (0 = the next one) and, when `sticky`,
/// every request after it. A negative index disables failures.
void FailAt(std::int64_t index, bool sticky = false);
/// Stop failing and count requests from zero again.
void Clear();
/// Requests seen since the last Clear (refused ones included).
std::int64_t Requests();
/// Blocks (requests of exactly one arena block) come from a reservation of
/// `blocks` untouched pages; other requests still use the real heap.
void ReserveBlocks(std::size_t blocks);
/// Back to the real heap for blocks; releases the reservation.
void ReleaseReservation();
/// Live allocations (handed out, not yet freed), by kind.
std::int64_t LiveBlocks();
std::int64_t LiveTables();
/// The bytes requested for a live allocation from the real heap; 0 for
/// anything else.
std::size_t BytesOf(const void* p);

}  // namespace FaultyHeap

#endif  // QELEXP_TESTS_SUPPORT_FAULTYHEAP_H
