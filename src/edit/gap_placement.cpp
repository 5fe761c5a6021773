#include "gap_placement.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool byPosition(const OccupiedRange& A, const OccupiedRange& B) {
  return A.Start != B.Start ? A.Start < B.Start : A.End < B.End;
}

// The first zero byte in [From, To) of Bytes, or To.
uint64_t firstZero(const uint8_t* Bytes, uint64_t From, uint64_t To) {
  if (From >= To) return To;
  const void* found = std::memchr(Bytes + From, 0, static_cast<size_t>(To - From));
  return found == nullptr ? To : static_cast<uint64_t>(static_cast<const uint8_t*>(found) - Bytes);
}

// The first non-zero byte in [From, To) of Bytes, or To. Zero runs of free
// space are long, so whole words are tested first, 32 of them at a time
// (through memcpy: the image need not be aligned, and a word is zero in any
// byte order); the block that holds a non-zero byte is then narrowed down.
uint64_t firstNonZero(const uint8_t* Bytes, uint64_t From, uint64_t To) {
  uint64_t at = From;
  while (at < To && To - at >= 256) {
    uint64_t words[32];
    std::memcpy(words, Bytes + at, sizeof words);
    uint64_t any = 0;
    for (const uint64_t word : words) any |= word;
    if (any != 0) break;
    at += 256;
  }
  while (at < To && To - at >= 32) {
    uint64_t words[4];
    std::memcpy(words, Bytes + at, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    at += 32;
  }
  while (at < To && To - at >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, Bytes + at, sizeof word);
    if (word != 0) break;
    at += 8;
  }
  while (at < To && Bytes[at] == 0) ++at;
  return at;
}

// The pieces of [Lo, Hi) that no occupied range covers, lowest first,
// passing over the ranges that lie wholly inside [SkipStart, SkipEnd), but
// for file table entries that do not start at SkipStart: those name bytes
// of another file, stale or not, and are never free.
std::vector<FreeRange> uncovered(const FreeSpace& Free, uint64_t Lo, uint64_t Hi, uint64_t SkipStart,
                                 uint64_t SkipEnd) {
  std::vector<FreeRange> pieces;
  if (Lo >= Hi) return pieces;
  uint64_t at = Lo;
  // Occupied is sorted by Start, so the ranges that meet [Lo, Hi) come in
  // order of their starts; a range that starts before at only pushes at on.
  for (const OccupiedRange& range : Free.Occupied) {
    if (range.Start >= Hi) break;
    if (range.End <= at) continue;
    if (range.Start >= SkipStart && range.End <= SkipEnd &&
        (range.Kind != SpaceKind::FileEntry || range.Start == SkipStart)) {
      continue;
    }
    if (range.Start > at) pieces.push_back({at, range.Start});
    at = range.End;
    if (at >= Hi) return pieces;
  }
  pieces.push_back({at, Hi});
  return pieces;
}

// What the own range [OwnStart, OwnEnd) adds to the free space: its bytes at
// or above the floor and inside the image, less the other occupied ranges.
std::vector<FreeRange> ownPieces(const FreeSpace& Free, uint64_t OwnStart, uint64_t OwnEnd) {
  return uncovered(Free, std::max(OwnStart, GAP_FLOOR), std::min(OwnEnd, Free.ImageSize), OwnStart, OwnEnd);
}

// Adds Piece to the free ranges, joining it with every range it overlaps or
// touches.
void addFree(std::vector<FreeRange>& Ranges, FreeRange Piece) {
  if (Piece.End <= Piece.Start) return;
  // The first range that ends at or after the piece's start can join it.
  auto first =
      std::partition_point(Ranges.begin(), Ranges.end(), [&](const FreeRange& R) { return R.End < Piece.Start; });
  auto last = first;
  while (last != Ranges.end() && last->Start <= Piece.End) {
    Piece.Start = std::min(Piece.Start, last->Start);
    Piece.End = std::max(Piece.End, last->End);
    ++last;
  }
  if (first == last) {
    Ranges.insert(first, Piece);
    return;
  }
  *first = Piece;
  Ranges.erase(first + 1, last);
}

// Takes [Start, End) out of the free ranges, keeping what lies on either
// side of it.
void removeFree(std::vector<FreeRange>& Ranges, uint64_t Start, uint64_t End) {
  if (End <= Start) return;
  auto first = std::partition_point(Ranges.begin(), Ranges.end(), [&](const FreeRange& R) { return R.End <= Start; });
  auto last = first;
  std::vector<FreeRange> kept;
  while (last != Ranges.end() && last->Start < End) {
    if (last->Start < Start) kept.push_back({last->Start, Start});
    if (last->End > End) kept.push_back({End, last->End});
    ++last;
  }
  const auto at = Ranges.erase(first, last);
  Ranges.insert(at, kept.begin(), kept.end());
}

// Calls Visit with each range findGap considers, lowest first: the free
// ranges joined with the own range's pieces where they overlap or touch.
template <typename VisitFn>
void forEachCandidate(const FreeSpace& Free, uint64_t OwnStart, uint64_t OwnEnd, VisitFn&& Visit) {
  const std::vector<FreeRange> own = ownPieces(Free, OwnStart, OwnEnd);
  const std::vector<FreeRange>& ranges = Free.Ranges;
  size_t r = 0;
  size_t o = 0;
  bool open = false;
  FreeRange current;
  while (r < ranges.size() || o < own.size()) {
    const bool takeOwn = r == ranges.size() || (o < own.size() && own[o].Start < ranges[r].Start);
    const FreeRange next = takeOwn ? own[o++] : ranges[r++];
    if (open && next.Start <= current.End) {
      current.End = std::max(current.End, next.End);
      continue;
    }
    if (open) Visit(current);
    current = next;
    open = true;
  }
  if (open) Visit(current);
}

}  // namespace

FreeSpace scanFreeSpaceRanges(const DynamicArray& Image, const RomSpace& Space) {
  FreeSpace free;
  const uint8_t* bytes = Image.getAddress();
  if (bytes == nullptr) return free;
  free.ImageSize = Image.getSIZE();
  for (const OccupiedRange& range : Space.Ranges) {
    if (range.Start >= free.ImageSize || range.End <= range.Start) continue;
    OccupiedRange clipped = range;
    clipped.End = std::min(range.End, free.ImageSize);
    free.Occupied.push_back(clipped);
  }
  std::sort(free.Occupied.begin(), free.Occupied.end(), byPosition);

  // Each stretch between occupied ranges is searched for zero runs. A run
  // that stops at a non-zero byte on both sides, rather than at an occupied
  // range, the floor or the image's end, is lone.
  const std::vector<FreeRange> stretches = uncovered(free, GAP_FLOOR, free.ImageSize, 0, 0);
  for (const FreeRange& stretch : stretches) {
    uint64_t at = stretch.Start;
    while (at < stretch.End) {
      const uint64_t runStart = firstZero(bytes, at, stretch.End);
      if (runStart == stretch.End) break;
      const uint64_t runEnd = firstNonZero(bytes, runStart, stretch.End);
      const bool lone = runStart > stretch.Start && runEnd < stretch.End && runEnd - runStart < SHORTEST_LONE_RUN;
      if (!lone) free.Ranges.push_back({runStart, runEnd});
      at = runEnd;
    }
  }
  return free;
}

bool findGap(const FreeSpace& Free, uint64_t Size, uint64_t OwnStart, uint64_t OwnEnd, uint64_t& Offset) {
  if (Size == 0) return false;
  bool found = false;
  FreeRange best;
  uint64_t bestOffset = 0;
  forEachCandidate(Free, OwnStart, OwnEnd, [&](const FreeRange& Range) {
    uint64_t aligned = 0;
    if (!alignUp16(Range.Start, aligned) || aligned > Range.End || Range.End - aligned < Size) return;
    // Candidates come lowest first: only a strictly smaller one replaces.
    if (found && Range.size() >= best.size()) return;
    found = true;
    best = Range;
    bestOffset = aligned;
  });
  if (found) Offset = bestOffset;
  return found;
}

bool largestGap(const FreeSpace& Free, uint64_t OwnStart, uint64_t OwnEnd, FreeRange& Largest) {
  bool found = false;
  FreeRange best;
  forEachCandidate(Free, OwnStart, OwnEnd, [&](const FreeRange& Range) {
    if (found && Range.size() <= best.size()) return;
    found = true;
    best = Range;
  });
  if (found) Largest = best;
  return found;
}

void takeRange(FreeSpace& Free, const OccupiedRange& Placed) {
  if (Placed.End <= Placed.Start) return;
  removeFree(Free.Ranges, Placed.Start, Placed.End);
  Free.Occupied.insert(std::upper_bound(Free.Occupied.begin(), Free.Occupied.end(), Placed, byPosition), Placed);
}

void releaseRange(FreeSpace& Free, uint64_t Start, uint64_t End) {
  if (End <= Start) return;
  // The pieces pass over the ranges wholly inside, the ones dropped here.
  const std::vector<FreeRange> pieces = ownPieces(Free, Start, End);
  std::erase_if(Free.Occupied, [&](const OccupiedRange& R) {
    return R.Start >= Start && R.End <= End && (R.Kind != SpaceKind::FileEntry || R.Start == Start);
  });
  for (const FreeRange& piece : pieces) addFree(Free.Ranges, piece);
}

void recordMove(FreeSpace& Free, uint64_t OldStart, uint64_t OldEnd, const OccupiedRange& Placed) {
  releaseRange(Free, OldStart, OldEnd);
  takeRange(Free, Placed);
}

void growFreeSpace(FreeSpace& Free, uint64_t NewSize) {
  if (NewSize <= Free.ImageSize) return;
  const uint64_t from = std::max(Free.ImageSize, GAP_FLOOR);
  Free.ImageSize = NewSize;
  for (const FreeRange& piece : uncovered(Free, from, NewSize, 0, 0)) addFree(Free.Ranges, piece);
}

uint64_t freeByteTotal(const FreeSpace& Free) {
  uint64_t total = 0;
  for (const FreeRange& range : Free.Ranges) total += range.size();
  return total;
}

std::vector<FreeRange> rangesBySize(const FreeSpace& Free) {
  std::vector<FreeRange> sorted = Free.Ranges;
  // Stable: equal sizes keep their order, the lower first.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const FreeRange& A, const FreeRange& B) { return A.size() > B.size(); });
  return sorted;
}

bool grownImageSize(uint64_t CurrentSize, uint64_t NeededEnd, uint64_t& NewSize) {
  if (NeededEnd <= CurrentSize) {
    NewSize = CurrentSize;
    return true;
  }
  if (NeededEnd > LARGEST_IMAGE_SIZE) return false;
  NewSize = (NeededEnd + IMAGE_GROWTH_STEP - 1) / IMAGE_GROWTH_STEP * IMAGE_GROWTH_STEP;
  return true;
}

bool firstNonZeroOutside(const DynamicArray& Image, uint64_t Start, uint64_t End, uint64_t OwnStart, uint64_t OwnEnd,
                         uint64_t& At) {
  const uint8_t* bytes = Image.getAddress();
  const uint64_t size = bytes == nullptr ? 0 : Image.getSIZE();
  const uint64_t to = std::min(End, size);
  // The bytes before the own range, then those after it.
  const FreeRange pieces[2] = {{Start, std::min(to, std::max(Start, OwnStart))},
                               {std::max(Start, std::max(OwnEnd, OwnStart)), to}};
  for (const FreeRange& piece : pieces) {
    if (piece.Start >= piece.End) continue;
    const uint64_t found = firstNonZero(bytes, piece.Start, piece.End);
    if (found < piece.End) {
      At = found;
      return true;
    }
  }
  return false;
}

bool alignUp16(uint64_t Value, uint64_t& Aligned) {
  if (Value > std::numeric_limits<uint64_t>::max() - (GAP_ALIGNMENT - 1)) return false;
  Aligned = (Value + GAP_ALIGNMENT - 1) & ~(GAP_ALIGNMENT - 1);
  return true;
}
