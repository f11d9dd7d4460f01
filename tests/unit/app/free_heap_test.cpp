// return_free_heap with the real C allocator: memory freed in the middle of the heap, where the
// allocator's own trimming never reaches, goes back to the system once more than the bound lies
// free, and stays with the allocator below it.
#include "app/free_heap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KOVA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVA_OWN_ALLOCATOR 1
#endif
#endif

namespace kova {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// 16 MiB of written blocks, each followed by a small block that stays, so that freeing the large
// ones leaves them free between live memory instead of at the top of the heap.
class HeapWithHoles {
 public:
  HeapWithHoles() {
    for (int i = 0; i < 256; ++i) {
      void* block = std::malloc(64 * 1024);  // Below the size the allocator maps on its own.
      std::memset(block, 0x5a, 64 * 1024);
      blocks_.push_back(block);
      pins_.push_back(std::malloc(64));
    }
  }
  ~HeapWithHoles() {
    for (void* pin : pins_) std::free(pin);
  }
  void free_blocks() {
    for (void* block : blocks_) std::free(block);
    blocks_.clear();
  }

 private:
  std::vector<void*> blocks_;
  std::vector<void*> pins_;
};

TEST(FreeHeap, GivesPagesFreedInsideTheHeapBackOnlyPastTheBound) {
#ifdef KOVA_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C allocator";
#endif
  HeapWithHoles heap;
  heap.free_blocks();
  const std::size_t free_bytes = free_heap_bytes();
  ASSERT_GE(free_bytes, 16 * kMiB);

  const std::size_t before = resident_bytes();
  EXPECT_FALSE(return_free_heap(free_bytes + 64 * kMiB));
  EXPECT_GE(resident_bytes() + kMiB, before) << "nothing is given back below the bound";

  EXPECT_TRUE(return_free_heap(4 * kMiB));
  EXPECT_LE(resident_bytes() + 12 * kMiB, before) << "the free blocks' pages went back";
}

}  // namespace
}  // namespace kova
