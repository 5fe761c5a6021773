// The CRC-32 of patches computed by the project itself (reflected polynomial
// 0xEDB88320, initial and final value inverted), for the builds that have no
// zlib: the web module. The native builds take zlib's; a test holds the two
// equal.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of Size bytes at Data, continuing from Crc, the CRC-32 of the
// bytes before them (0 for none). Data may be null when Size is 0.
uint32_t patchCrcUpdate(uint32_t Crc, const uint8_t* Data, size_t Size);

// The CRC-32 of A followed by B, from the CRC-32 of each and B's length.
uint32_t patchCrcCombine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB);
