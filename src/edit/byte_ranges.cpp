/*
 * Finds where two images differ as sorted ranges, and widens ranges to whole words for another
 * byte order, where mergedRanges joins those that then meet.
 */
#include "byte_ranges.h"

#include <algorithm>
#include <cstring>
#include <utility>

std::vector<ByteRange> mergedRanges(std::vector<ByteRange> Ranges) {
  std::sort(Ranges.begin(), Ranges.end(), [](const ByteRange& A, const ByteRange& B) {
    return A.Start < B.Start || (A.Start == B.Start && A.End < B.End);
  });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : Ranges) {
    if (range.End <= range.Start) continue;
    if (!merged.empty() && range.Start <= merged.back().End) {
      // The last range may lie inside the one before it, so the larger End is kept.
      merged.back().End = std::max(merged.back().End, range.End);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::vector<ByteRange> rangesInOrder(const std::vector<ByteRange>& Ranges, ImageByteOrder Order, uint64_t Size) {
  if (Order != ImageByteOrder::Swapped16 && Order != ImageByteOrder::LittleEndian) return Ranges;
  std::vector<ByteRange> words;
  for (const ByteRange& range : Ranges) {
    // Start rounds down and End up to a multiple of 4: [5, 9) becomes [4, 12), cut to Size.
    words.push_back({range.Start - range.Start % 4, std::min(Size, (range.End + 3) / 4 * 4)});
  }
  return mergedRanges(std::move(words));
}

std::vector<ByteRange> differingRanges(const uint8_t* Before, size_t BeforeSize, const uint8_t* After,
                                       size_t AfterSize) {
  constexpr size_t kJoined = 16;  // equal runs shorter than this are taken in
  std::vector<ByteRange> ranges;
  const size_t common = std::min(BeforeSize, AfterSize);
  size_t k = 0;
  while (k < common) {
    // Whole blocks of equal bytes are passed over at once.
    constexpr size_t kBlock = 4096;
    // Only a full block inside both images is compared; one that differs is walked byte by byte.
    if (k % kBlock == 0 && common - k >= kBlock && std::memcmp(Before + k, After + k, kBlock) == 0) {
      k += kBlock;
      continue;
    }
    if (Before[k] == After[k]) {
      ++k;
      continue;
    }
    // With a range ending at 10, a difference at 25 (15 equal bytes between) extends it, one at 26
    // starts a new range.
    if (!ranges.empty() && k - ranges.back().End < kJoined) {
      ranges.back().End = k + 1;
    } else {
      ranges.push_back({k, k + 1});
    }
    ++k;
  }
  if (BeforeSize != AfterSize) {
    const uint64_t end = std::max(BeforeSize, AfterSize);
    // The extra tail joins by the same rule.
    if (!ranges.empty() && common - ranges.back().End < kJoined) {
      ranges.back().End = end;
    } else {
      ranges.push_back({common, end});
    }
  }
  return ranges;
}
