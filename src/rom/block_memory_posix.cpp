#include <sys/mman.h>

#include <cstdlib>

#include "block_memory.h"

namespace {

// Large blocks are mapped from the system and asked to use 2 MiB pages:
// filling an image 4 KiB page by 4 KiB page costs more than reading it. Under
// the address sanitizer every block comes from the allocator, so that a byte
// past the end of a block is always caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif
constexpr uint32_t kLargeBlock = 2u << 20;

bool mapped(uint32_t Size) { return kMapLargeBlocks && Size >= kLargeBlock; }

}  // namespace

uint8_t* takeZeroFilledBlock(uint32_t Size) {
  if (mapped(Size)) {
    void* block = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    madvise(block, Size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(block);
  }
  return static_cast<uint8_t*>(std::calloc(Size != 0 ? Size : 1, 1));
}

void giveBackBlock(uint8_t* Block, uint32_t Size) {
  if (Block == nullptr) return;
  if (mapped(Size)) {
    munmap(Block, Size);
  } else {
    std::free(Block);
  }
}
