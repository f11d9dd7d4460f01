/*
 * Trims glibc's heap once its free bytes exceed a bound.
 */
#include "app/free_heap.hpp"

#include <malloc.h>

namespace kova {

std::size_t free_heap_bytes() {
  return mallinfo2().fordblks;
}

bool return_free_heap(std::size_t keep_bytes) {
  if (free_heap_bytes() <= keep_bytes) return false;
  // keep_bytes is only the threshold; the trim itself reserves nothing.
  return malloc_trim(0) != 0;
}

}  // namespace kova
