// The CRC-32 of patches and journals (reflected polynomial 0xEDB88320,
// initial and final value inverted), computed by the project itself in every
// build: with carry-less products on x86 processors that have them, eight
// bytes at a time from tables everywhere else (the web module, other
// processors).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of Size bytes at Data, continuing from Crc, the CRC-32 of the
// bytes before them (0 for none). Data may be null when Size is 0.
uint32_t patchCrcUpdate(uint32_t Crc, const uint8_t* Data, size_t Size);

// The same from the tables alone, whatever the processor: the way the
// builds without carry-less products take, for tests to hold against the
// other.
uint32_t patchCrcTableUpdate(uint32_t Crc, const uint8_t* Data, size_t Size);

// The CRC-32 of A followed by B, from the CRC-32 of each and B's length.
uint32_t patchCrcCombine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB);
