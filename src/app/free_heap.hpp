// Giving the C allocator's free memory back to the system after a large refresh.
#pragma once

#include <cstddef>

namespace kova {

// A refresh of a large network (decoding the agent's status, building the snapshot and the
// page's event) frees tens of MiB in the middle of the allocator's heap. The allocator keeps
// those pages for reuse and only ever gives back the top of its heap, so the program holds them
// until it ends. When more than `keep_bytes` lie free in its heaps, their pages are given back;
// the next refresh takes again those it needs, in page faults (about 2,500 per refresh at
// 10,000 peers). Returns whether it gave any back.
// Any thread; a small network never gets near the bound and costs one look at the heaps.
bool return_free_heap(std::size_t keep_bytes);

// Bytes the allocator holds free in its heaps (not mapped blocks, which it unmaps when freed).
std::size_t free_heap_bytes();

}  // namespace kova
