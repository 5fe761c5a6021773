// Zero-filled memory blocks for the byte buffers. Large blocks (a ROM image)
// come straight from the system, which hands them out zero-filled, so the
// file read is the only pass over them.
#pragma once

#include <cstdint>

// A zero-filled block of Size bytes (at least one byte is taken, so a block of
// 0 bytes is still a valid pointer); null when memory is short.
uint8_t* takeZeroFilledBlock(uint32_t Size);

// Gives back a block that takeZeroFilledBlock gave, with the same Size.
void giveBackBlock(uint8_t* Block, uint32_t Size);
