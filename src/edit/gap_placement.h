// Gap placement: the new map goes into the smallest free range of the image
// that holds it, rather than past everything the tables name. Free space is
// what the image itself shows to be free: runs of zero bytes, above the
// checksummed area, outside every occupied range of the space model, so that
// unknown data is never taken for free space. The model is built once per
// run and kept up to date as maps move, so a long plan never rescans the
// image.
#pragma once

#include <cstdint>
#include <vector>

#include "checksum.h"
#include "rom_space.h"

// Nothing below the end of the checksummed area is ever free: it holds the
// boot code and the code after it.
constexpr uint64_t GAP_FLOOR = CHECKSUM_END;
// A placed map starts on a multiple of this.
constexpr uint64_t GAP_ALIGNMENT = 16;
// A zero run shorter than this with unknown (non-zero, unoccupied) bytes on
// both sides is more likely part of that data than free space, and is left
// out. It also bounds the model's size whatever the image holds.
constexpr uint64_t SHORTEST_LONE_RUN = 16;
// An image grows in steps of 1 MiB, and never past 64 MiB.
constexpr uint64_t IMAGE_GROWTH_STEP = 0x100000;
constexpr uint64_t LARGEST_IMAGE_SIZE = 0x4000000;

// [Start, End): the bytes from Start up to, not including, End.
struct FreeRange {
  uint64_t Start = 0;
  uint64_t End = 0;
  uint64_t size() const { return End - Start; }
  bool operator==(const FreeRange&) const = default;
};

// The free space of an image as gap placement sees it, and the occupied
// ranges that still bound it.
struct FreeSpace {
  // Maximal free runs: sorted by Start, none empty, no two touching.
  std::vector<FreeRange> Ranges;
  // The space model's ranges that are still occupied, with the maps placed
  // since, sorted by Start (then End). Freeing never frees their bytes.
  std::vector<OccupiedRange> Occupied;
  uint64_t ImageSize = 0;
};

// The free space of the image: the runs of zero bytes at or above GAP_FLOOR
// that lie outside every range of Space, less the lone short runs (see
// SHORTEST_LONE_RUN). One pass over the bytes outside the occupied ranges;
// occupied bytes are never read. An image without a block has no free space.
// Space is the image's own model (scanRomSpace); its ranges are clipped to
// the image.
FreeSpace scanFreeSpaceRanges(const DynamicArray& Image, const RomSpace& Space);

// The offset for a new map of Size bytes: the start, rounded up to
// GAP_ALIGNMENT, of the smallest free range whose rounded start still leaves
// Size bytes before its end; the lowest such range when several are as
// small. [OwnStart, OwnEnd), the moving map's old range, counts as free
// whatever its bytes hold, joined with the free ranges it touches, so a map
// can grow in place; but not below GAP_FLOOR, not past the image's end, and
// not over any occupied range that does not lie wholly inside it (as
// findOverwritten passes over the ranges the edit frees), nor over a file
// table entry's range inside it that does not start at OwnStart (only the
// map's own entry, which the file table fix repoints, starts there). OwnStart ==
// OwnEnd: no own range. The offset may then lie inside or before the old
// range: the move copies as memmove does and clears only the old bytes the
// new map does not cover. False (Offset untouched) when nothing fits or
// Size is 0.
bool findGap(const FreeSpace& Free, uint64_t Size, uint64_t OwnStart, uint64_t OwnEnd, uint64_t& Offset);

// The largest range findGap would consider for a map whose old range is
// [OwnStart, OwnEnd) (the lowest of equal ones), for the refusal when
// nothing fits. False when there is no free range at all.
bool largestGap(const FreeSpace& Free, uint64_t OwnStart, uint64_t OwnEnd, FreeRange& Largest);

// The bytes of Placed (a map written there) are taken: they leave the free
// ranges, and Placed joins the occupied ranges. It may lie partly or wholly
// past the image's end before a growth (see growFreeSpace).
void takeRange(FreeSpace& Free, const OccupiedRange& Placed);

// [Start, End), a moved map's old range, has been cleared to zero: the
// occupied ranges lying wholly inside it are dropped (the map and its file
// table entry; another file table entry naming bytes inside it stays), and its bytes that are at or above
// GAP_FLOOR, inside the image and outside every occupied range that remains
// become free, joined with the free ranges they touch. Kept whatever their
// length: they are known to be the map's.
void releaseRange(FreeSpace& Free, uint64_t Start, uint64_t End);

// A map moved from [OldStart, OldEnd) to Placed: the old range is released,
// then the new one taken, so a map that shrinks or grows in place stays
// occupied.
void recordMove(FreeSpace& Free, uint64_t OldStart, uint64_t OldEnd, const OccupiedRange& Placed);

// The image grew to NewSize bytes (zero-filled at its end): the new bytes
// outside the occupied ranges are free, joined with a free run that ended
// at the old end. Nothing happens when NewSize is not larger.
void growFreeSpace(FreeSpace& Free, uint64_t NewSize);

// The sum of the free ranges' sizes.
uint64_t freeByteTotal(const FreeSpace& Free);

// The free ranges, largest first, the lower of equal sizes first (for info:
// the first five, or all of them).
std::vector<FreeRange> rangesBySize(const FreeSpace& Free);

// The image size that holds a map ending at NeededEnd: CurrentSize when it
// already does, otherwise the smallest multiple of IMAGE_GROWTH_STEP at or
// above NeededEnd. False (NewSize untouched) when that is past
// LARGEST_IMAGE_SIZE.
bool grownImageSize(uint64_t CurrentSize, uint64_t NeededEnd, uint64_t& NewSize);

// The first non-zero byte of the image in [Start, End) that lies outside
// [OwnStart, OwnEnd) (a moving map's old range, whose bytes it may cover),
// in At; false when there is none. Bytes past the image's end read as zero
// (the image grows zero-filled).
bool firstNonZeroOutside(const DynamicArray& Image, uint64_t Start, uint64_t End, uint64_t OwnStart, uint64_t OwnEnd,
                         uint64_t& At);

// Value rounded up to a multiple of GAP_ALIGNMENT: the offset `--place end`
// uses is the finder's, rounded so. False (Aligned untouched) for a value
// with no multiple of 16 at or above it in 64 bits.
bool alignUp16(uint64_t Value, uint64_t& Aligned);
