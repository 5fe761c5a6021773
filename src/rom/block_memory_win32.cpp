#include <windows.h>

#include <cstdlib>

#include "block_memory.h"

namespace {

// Large blocks come straight from the system, which commits them
// zero-filled on first touch; small ones from the allocator.
constexpr uint32_t kLargeBlock = 2u << 20;

bool fromSystem(uint32_t Size) { return Size >= kLargeBlock; }

}  // namespace

uint8_t* takeZeroFilledBlock(uint32_t Size) {
  if (fromSystem(Size)) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  return static_cast<uint8_t*>(std::calloc(Size != 0 ? Size : 1, 1));
}

void giveBackBlock(uint8_t* Block, uint32_t Size) {
  if (Block == nullptr) return;
  if (fromSystem(Size)) {
    VirtualFree(Block, 0, MEM_RELEASE);
  } else {
    std::free(Block);
  }
}
