// Byte ranges of an image: where two images differ, and ranges merged or
// widened to the words a byte order moves bytes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_order.h"

// A byte range [Start, End) of the image.
struct ByteRange {
  uint64_t Start = 0;
  uint64_t End = 0;
};

// Ranges, sorted and apart, outside of which the two images are equal byte
// for byte (runs of equal bytes shorter than 16 between two differences are
// taken in); bytes past the shorter image are in the last.
std::vector<ByteRange> differingRanges(const uint8_t* Before, size_t BeforeSize, const uint8_t* After,
                                       size_t AfterSize);

// Sorts the ranges and merges those that touch or overlap; empty ones go.
std::vector<ByteRange> mergedRanges(std::vector<ByteRange> Ranges);

// The ranges of a big-endian image once it is in Order: a byte moves only
// inside its 32-bit word, so each range takes in the words it touches (up
// to Size).
std::vector<ByteRange> rangesInOrder(const std::vector<ByteRange>& Ranges, ImageByteOrder Order, uint64_t Size);
