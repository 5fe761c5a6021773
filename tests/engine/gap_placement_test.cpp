// Gap placement: the free-space model, the choice of a range and the
// model's updates as maps move.
#include "gap_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image_buffer.h"
#include "rom_space.h"
#include "synthetic_rom.h"

// googletest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of FreeRange itself. Moved into the unnamed namespace below it would no longer be found, and
// failure messages would fall back to the default form. The stream is put back to decimal because
// the caller goes on writing to it.
void PrintTo(const FreeRange& Range, std::ostream* Out) {
  *Out << std::hex << "[0x" << Range.Start << ", 0x" << Range.End << ")" << std::dec;
}

namespace {

constexpr uint64_t kImageSize = 0x110000;
constexpr uint8_t kData = 0xA5;
// Serves two ends: the mark that tells an offset nobody has written, and the largest 64-bit value,
// for the cases where adding to a size or an offset would wrap.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

OccupiedRange occupied(uint64_t Start, uint64_t End, SpaceKind Kind = SpaceKind::Scene) {
  OccupiedRange range;
  range.Start = Start;
  range.End = End;
  range.Kind = Kind;
  return range;
}

// An image of kImageSize bytes: zero below the floor (unoccupied, so only
// the floor keeps it out), data everywhere above it but in Zeros, where
// each byte of Marks is data again.
struct World {
  // Each step overwrites the one before, so the order matters: data first, then the zero runs,
  // then the marks inside them. Only the end of a zero run is cut to the image; its start, and
  // each mark, must lie below Size or the write leaves the buffer. Ranges are stored as given, so
  // a test may pass empty, backwards or overlapping ones.
  World(const std::vector<FreeRange>& Zeros, const std::vector<uint64_t>& Marks,
        const std::vector<OccupiedRange>& Ranges, uint64_t Size = kImageSize)
      : Image(static_cast<unsigned>(Size)) {
    uint8_t* bytes = Image.getAddress();
    std::fill(bytes + GAP_FLOOR, bytes + Size, kData);
    for (const FreeRange& zero : Zeros) std::fill(bytes + zero.Start, bytes + std::min(zero.End, Size), 0);
    for (uint64_t mark : Marks) bytes[mark] = kData;
    Space.Ranges = Ranges;
  }
  // Builds a new model from the image and ranges on each call. Updating a model changes neither,
  // so a test can scan again later to see what the answer would have been without the updates.
  FreeSpace scan() const { return scanFreeSpaceRanges(Image, Space); }
  DynamicArray Image;
  RomSpace Space;
};

// Own left at its default is the empty range [0, 0), which stands for a request with no own range.
// The offset starts as kNone, so that a refusal that wrote to it is noticed in every test that
// goes through here. The check has to be EXPECT: ASSERT returns without a value, which does not
// compile in a function returning an optional.
std::optional<uint64_t> gap(const FreeSpace& Free, uint64_t Size, FreeRange Own = {}) {
  uint64_t offset = kNone;
  if (!findGap(Free, Size, Own.Start, Own.End, offset)) {
    EXPECT_EQ(offset, kNone) << "a refusal leaves the offset as it was";
    return std::nullopt;
  }
  return offset;
}

std::string show(std::optional<uint64_t> Offset) {
  if (!Offset) return "none";
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << *Offset;
  return text.str();
}

// ---------------------------------------------------------------------------
// The scan

TEST(GapPlacement, ScanListsTheZeroRunsOutsideOccupiedRangesAboveTheFloor) {
  struct Case {
    const char* name;
    std::vector<FreeRange> zeros;
    std::vector<uint64_t> marks;
    std::vector<OccupiedRange> ranges;
    std::vector<FreeRange> want;
  };
  // Zeros and ranges are half open, so 0x102000 to 0x10200F is 15 bytes and 0x102100 to 0x102110
  // is 16. The limit of 16 applies only to a run with data on both sides: the 4 bytes before
  // 0x102004 stay because an occupied range follows them, and the 4 bytes from 0x101000 stay
  // because the floor cuts the run there. The marks 0x102100 and 0x102187 fall on the first and
  // the last byte of an 8-byte word.
  const std::vector<Case> cases = {
      {"no zero byte above the floor: nothing, though all below it is zero", {}, {}, {}, {}},
      {"runs at odd offsets and lengths, across word boundaries",
       {{0x102001, 0x102047}, {0x102050, 0x102061}, {0x103007, 0x103FF9}},
       {},
       {},
       {{0x102001, 0x102047}, {0x102050, 0x102061}, {0x103007, 0x103FF9}}},
      {"a data byte splits a run, wherever it falls in a word",
       {{0x102000, 0x102200}},
       {0x102100, 0x102187},
       {},
       {{0x102000, 0x102100}, {0x102101, 0x102187}, {0x102188, 0x102200}}},
      {"a lone run of 15 bytes between data is left out, one of 16 kept",
       {{0x102000, 0x10200F}, {0x102100, 0x102110}},
       {},
       {},
       {{0x102100, 0x102110}}},
      {"a short run against an occupied range is kept",
       {{0x102000, 0x102004}, {0x102200, 0x102202}},
       {},
       {occupied(0x102004, 0x102100), occupied(0x102100, 0x102200)},
       {{0x102000, 0x102004}, {0x102200, 0x102202}}},
      {"a short run at the floor and one at the image's end are kept",
       {{0x100000, 0x101004}, {kImageSize - 3, kImageSize}},
       {},
       {},
       {{0x101000, 0x101004}, {kImageSize - 3, kImageSize}}},
      {"occupied zero bytes are not free; nested and overlapping ranges cut as their union",
       {{0x102000, 0x103000}},
       {},
       {occupied(0x102100, 0x102200), occupied(0x102140, 0x102180, SpaceKind::FileEntry), occupied(0x102800, 0x102900),
        occupied(0x102880, 0x102A00)},
       {{0x102000, 0x102100}, {0x102200, 0x102800}, {0x102A00, 0x103000}}},
      {"an occupied range past the image's end is cut at the end",
       {{kImageSize - 0x200, kImageSize}},
       {},
       {occupied(kImageSize - 0x100, kImageSize + 0x100), occupied(kImageSize + 0x10, kImageSize + 0x20)},
       {{kImageSize - 0x200, kImageSize - 0x100}}},
      {"empty and backwards ranges occupy nothing",
       {{0x102000, 0x102100}},
       {},
       {occupied(0x102040, 0x102040), occupied(0x102080, 0x102010)},
       {{0x102000, 0x102100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const World world(c.zeros, c.marks, c.ranges);
    const FreeSpace free = world.scan();
    EXPECT_EQ(free.ImageSize, kImageSize);
    EXPECT_EQ(free.Ranges, c.want);
  }
}

// A released image counts as size 0 whatever size it was made with. The request names an own
// range, which would otherwise be free regardless of its contents, to show that it too is cut at
// the image's end and so offers nothing here.
TEST(GapPlacement, AnImageWithoutABlockHasNoFreeSpace) {
  DynamicArray image(0x200000);
  image.release();
  RomSpace space;
  space.Ranges = {occupied(0x102000, 0x103000)};
  const FreeSpace free = scanFreeSpaceRanges(image, space);
  EXPECT_TRUE(free.Ranges.empty());
  EXPECT_EQ(free.ImageSize, 0u);
  EXPECT_FALSE(gap(free, 0x10, {0x102000, 0x103000}));
}

// ---------------------------------------------------------------------------
// The choice

TEST(GapPlacement, ChoosesTheSmallestFreeRangeThatHoldsTheMap) {
  struct Case {
    const char* name;
    std::vector<FreeRange> zeros;
    std::vector<uint64_t> marks;
    std::vector<OccupiedRange> ranges;
    FreeRange own;  // empty: no own range
    uint64_t size;
    std::optional<uint64_t> want;
  };
  // World fills everything above the floor with data unless Zeros says otherwise, so this map
  // holds data bytes. The cases that place a map here therefore show that an own range counts as
  // free by its position, not by being zero.
  const FreeRange map{0x104000, 0x104100};
  const auto mapRange = occupied(map.Start, map.End, SpaceKind::Map);
  // Many cases come in pairs one byte apart, such as 0x80 and 0x81, to pin the exact limit. Ranges
  // compete by full length, but the map must fit from the aligned start. In 0x102003 to 0x102083
  // the first multiple of 16 is 0x102010, and 0x80 bytes from there end at 0x102090, too far. The
  // range 0x102008 to 0x1020A0 is 0x98 long and beats one of 0xA0, though only 0x90 of it can be
  // used.
  const std::vector<Case> cases = {
      // Size and order
      {"the smaller of two that fit, though higher",
       {{0x102000, 0x103000}, {0x104000, 0x104100}},
       {},
       {},
       {},
       0x80,
       0x104000},
      {"one too small is passed over", {{0x102000, 0x102040}, {0x104000, 0x104100}}, {}, {}, {}, 0x80, 0x104000},
      {"the lowest of equal ones", {{0x104000, 0x104100}, {0x102000, 0x102100}}, {}, {}, {}, 0x80, 0x102000},
      {"an exact fit", {{0x102000, 0x102080}}, {}, {}, {}, 0x80, 0x102000},
      {"one byte too many", {{0x102000, 0x102080}}, {}, {}, {}, 0x81, std::nullopt},
      {"size 0 is no request", {{0x102000, 0x103000}}, {}, {}, {}, 0, std::nullopt},
      {"a size no image holds", {{0x102000, 0x103000}}, {}, {}, {}, kNone, std::nullopt},
      // Alignment
      {"an odd start is used from its next multiple of 16", {{0x102003, 0x102103}}, {}, {}, {}, 0x80, 0x102010},
      {"a range that holds the map only unaligned is passed over",
       {{0x102003, 0x102083}, {0x105000, 0x105200}},
       {},
       {},
       {},
       0x80,
       0x105000},
      {"smallest by length, though its aligned part is the smaller",
       {{0x102008, 0x1020A0}, {0x104000, 0x1040A0}},
       {},
       {},
       {},
       0x90,
       0x102010},
      // Zero bytes
      {"a data byte splits a free area: the halves fit", {{0x102000, 0x102200}}, {0x102100}, {}, {}, 0x100, 0x102000},
      {"a data byte splits a free area: the whole does not",
       {{0x102000, 0x102200}},
       {0x102100},
       {},
       {},
       0x101,
       std::nullopt},
      // The floor
      {"nothing below the floor, all zero and unoccupied though it is", {}, {}, {}, {}, 0x10, std::nullopt},
      {"a run across the floor counts from the floor", {{0x100F00, 0x101100}}, {}, {}, {}, 0x100, 0x101000},
      {"a run across the floor holds no more", {{0x100F00, 0x101100}}, {}, {}, {}, 0x101, std::nullopt},
      // Occupied ranges
      {"occupied zero bytes are never taken",
       {{0x102000, 0x103000}},
       {},
       {occupied(0x102000, 0x102800)},
       {},
       0x800,
       0x102800},
      {"occupied zero bytes are never taken, larger",
       {{0x102000, 0x103000}},
       {},
       {occupied(0x102000, 0x102800)},
       {},
       0x801,
       std::nullopt},
      // The own range
      {"the own range is free though it holds data", {}, {}, {mapRange}, map, 0x100, map.Start},
      {"without it, the same bytes are not", {}, {}, {mapRange}, {}, 0x100, std::nullopt},
      {"it grows in place into the zero bytes after it",
       {{0x104100, 0x104180}, {0x106000, 0x107000}},
       {},
       {mapRange},
       map,
       0x180,
       map.Start},
      {"and into those before it", {{0x103F80, 0x104000}, {0x106000, 0x107000}}, {}, {mapRange}, map, 0x180, 0x103F80},
      {"it is the smallest only when it is",
       {{0x104100, 0x104180}, {0x106000, 0x106170}},
       {},
       {mapRange},
       map,
       0x170,
       0x106000},
      {"a file table entry naming its bytes does not block it",
       {},
       {},
       {mapRange, occupied(map.Start, map.End, SpaceKind::FileEntry)},
       map,
       0x100,
       map.Start},
      {"nor does a range nested inside it",
       {},
       {},
       {mapRange, occupied(0x104040, 0x104080, SpaceKind::ActorFile)},
       map,
       0x100,
       map.Start},
      {"a range reaching into it does", {}, {}, {mapRange, occupied(0x104080, 0x104200)}, map, 0x81, std::nullopt},
      {"a range reaching into it leaves the rest",
       {},
       {},
       {mapRange, occupied(0x104080, 0x104200)},
       map,
       0x80,
       map.Start},
      {"a range holding it does", {}, {}, {mapRange, occupied(0x103000, 0x105000)}, map, 0x10, std::nullopt},
      {"an occupied range after it stops the growth",
       {{0x104100, 0x104200}},
       {},
       {mapRange, occupied(0x104180, 0x104200)},
       map,
       0x181,
       std::nullopt},
      {"an occupied range after it leaves what lies before",
       {{0x104100, 0x104200}},
       {},
       {mapRange, occupied(0x104180, 0x104200)},
       map,
       0x180,
       map.Start},
      {"not below the floor",
       {},
       {},
       {occupied(0x100F00, 0x101100, SpaceKind::Map)},
       {0x100F00, 0x101100},
       0x101,
       std::nullopt},
      {"from the floor up",
       {},
       {},
       {occupied(0x100F00, 0x101100, SpaceKind::Map)},
       {0x100F00, 0x101100},
       0x100,
       0x101000},
      {"not past the image's end",
       {},
       {},
       {occupied(kImageSize - 0x80, kImageSize, SpaceKind::Map)},
       {kImageSize - 0x80, kImageSize + 0x80},
       0x81,
       std::nullopt},
      {"up to the image's end",
       {},
       {},
       {occupied(kImageSize - 0x80, kImageSize, SpaceKind::Map)},
       {kImageSize - 0x80, kImageSize + 0x80},
       0x80,
       kImageSize - 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const World world(c.zeros, c.marks, c.ranges);
    // The own range joins the free bytes touching it before lengths are compared. With 0x80 zero
    // bytes after the map at 0x104000, the joined range is 0x180 long, so a request for 0x170 goes
    // to the separate run of exactly 0x170 at 0x106000 instead of growing in place.
    const std::optional<uint64_t> got = gap(world.scan(), c.size, c.own);
    EXPECT_EQ(got, c.want) << "got " << show(got) << ", want " << show(c.want);
  }
}

TEST(GapPlacement, TheLargestRangeNamedByARefusalJoinsTheOwnRange) {
  const World world({{0x102000, 0x102100}, {0x104100, 0x104180}, {0x105000, 0x105100}}, {},
                    {occupied(0x104000, 0x104100, SpaceKind::Map)});
  const FreeSpace free = world.scan();
  // The value {1, 1} matches no range in this test, so the checks tell a result that was written
  // from one left alone.
  FreeRange largest{1, 1};
  ASSERT_TRUE(largestGap(free, 0, 0, largest));
  EXPECT_EQ(largest, (FreeRange{0x102000, 0x102100})) << "the lower of two as large";
  // The map's 0x100 bytes and the 0x80 zero bytes after it count as one range of 0x180, which
  // beats the two runs of 0x100. Without an own range the tail at 0x104100 is only 0x80 long and
  // loses to them.
  ASSERT_TRUE(largestGap(free, 0x104000, 0x104100, largest));
  EXPECT_EQ(largest, (FreeRange{0x104000, 0x104180}));
  ASSERT_TRUE(largestGap(free, 0x105000, 0x105100, largest)) << "an own range that is free already adds nothing";
  EXPECT_EQ(largest, (FreeRange{0x102000, 0x102100}));

  // With data everywhere above the floor there is no range to name. The call must then return
  // false and leave its output alone, which is why the mark is set again after the earlier calls
  // replaced it.
  const World full({}, {}, {});
  largest = {1, 1};
  EXPECT_FALSE(largestGap(full.scan(), 0, 0, largest));
  EXPECT_EQ(largest, (FreeRange{1, 1}));
}

TEST(GapPlacement, InfoListsTheRangesLargestFirstWithTheirTotal) {
  // Two ranges are 0x40 long, so the expected list also fixes the order of equals: the lower start
  // comes first. The last run is exactly 16 bytes between data, the shortest the scan still lists
  // in that position.
  const World world(
      {{0x102000, 0x102040}, {0x103000, 0x103100}, {0x104000, 0x104040}, {0x105000, 0x105400}, {0x106000, 0x106010}},
      {}, {});
  const FreeSpace free = world.scan();
  const std::vector<FreeRange> want = {
      {0x105000, 0x105400}, {0x103000, 0x103100}, {0x102000, 0x102040}, {0x104000, 0x104040}, {0x106000, 0x106010}};
  EXPECT_EQ(rangesBySize(free), want);
  EXPECT_EQ(freeByteTotal(free), 0x400u + 0x100 + 0x40 + 0x40 + 0x10);
}

// ---------------------------------------------------------------------------
// Updates

TEST(GapPlacement, ATakenRangeIsNoLongerOffered) {
  // A free area, and a map just below it that could grow into it.
  const FreeRange map{0x107F00, 0x108000};
  const World world({{0x108000, 0x10A000}}, {}, {occupied(map.Start, map.End, SpaceKind::Map)});
  FreeSpace free = world.scan();
  // The free area is exactly 0x2000 bytes long, so this request fits with nothing to spare, and
  // losing a single byte of the area would make it fail. The next one shows the map and the area
  // above it counting as one range from 0x107F00.
  ASSERT_EQ(gap(free, 0x2000), 0x108000u);
  ASSERT_EQ(gap(free, 0x200, map), map.Start);

  // Taking 0x180 bytes from the front leaves 0x2000 - 0x180 = 0x1E80 bytes from 0x108180. The
  // taken range now also lies between the map and the rest, so the map's own 0x100 bytes have
  // nothing free to join and a request for 0x200 must move.
  takeRange(free, occupied(0x108000, 0x108180, SpaceKind::Map));
  EXPECT_EQ(free.Ranges, (std::vector<FreeRange>{{0x108180, 0x10A000}}));
  EXPECT_FALSE(gap(free, 0x2000));
  EXPECT_EQ(gap(free, 0x1E80), 0x108180u);
  EXPECT_EQ(gap(free, 0x200, map), 0x108180u) << "the map no longer grows in place over the taken range";

  // A range taken from the middle leaves both sides.
  takeRange(free, occupied(0x109000, 0x109010, SpaceKind::Map));
  EXPECT_EQ(free.Ranges, (std::vector<FreeRange>{{0x108180, 0x109000}, {0x109010, 0x10A000}}));
}

TEST(GapPlacement, SpaceFreedByAMapPlacedEarlierTakesALaterOne) {
  // Two maps between data; one free area further up.
  const FreeRange a{0x104000, 0x104100};
  const FreeRange b{0x106000, 0x106080};
  const World world({{0x108000, 0x10A000}}, {},
                    {occupied(a.Start, a.End, SpaceKind::Map), occupied(a.Start, a.End, SpaceKind::FileEntry),
                     occupied(b.Start, b.End, SpaceKind::Map)});
  FreeSpace free = world.scan();

  // Map a grows to 0x180 bytes: only the free area holds it.
  const std::optional<uint64_t> first = gap(free, 0x180, a);
  ASSERT_EQ(first, 0x108000u);
  // Recording a move gives back the old range and takes the new one. The file table entry with the
  // same bounds as map a has to go as well; if it stayed in the model, it would still cover a's
  // old bytes and map b could not use them. The image itself is not edited here, so the old bytes
  // become free in the model though they still hold data.
  recordMove(free, a.Start, a.End, occupied(*first, *first + 0x180, SpaceKind::Map));
  EXPECT_EQ(free.Ranges, (std::vector<FreeRange>{{a.Start, a.End}, {0x108180, 0x10A000}}));

  // Map b grows to 0x100 bytes: a's old range is the smallest that holds it.
  EXPECT_EQ(gap(free, 0x100, b), a.Start);
  // Without the move recorded, it would have gone to the free area.
  EXPECT_EQ(gap(world.scan(), 0x100, b), 0x108000u);
}

TEST(GapPlacement, ReleasingFreesOnlyWhatNoOtherRangeHolds) {
  struct Case {
    const char* name;
    std::vector<FreeRange> zeros;
    std::vector<OccupiedRange> ranges;
    FreeRange released;
    std::vector<FreeRange> want;
  };
  // Where Zeros is empty the released bytes hold data, so they can only become free by being
  // released, not by being read. In the first case the 0x100 released bytes link 0x103F00 to
  // 0x104000 with 0x104100 to 0x104110 into one range. A neighbour that reaches beyond the
  // released range keeps what it covers: with one starting at 0x1040C0, only 0x104000 to 0x1040C0
  // is given back.
  const std::vector<Case> cases = {
      {"the map and its file table entry go; the range joins the zero bytes on both sides",
       {{0x103F00, 0x104000}, {0x104100, 0x104110}},
       {occupied(0x104000, 0x104100, SpaceKind::Map), occupied(0x104000, 0x104100, SpaceKind::FileEntry)},
       {0x104000, 0x104100},
       {{0x103F00, 0x104110}}},
      {"a range reaching into it keeps its bytes",
       {},
       {occupied(0x104000, 0x104100, SpaceKind::Map), occupied(0x1040C0, 0x104200)},
       {0x104000, 0x104100},
       {{0x104000, 0x1040C0}}},
      {"a range inside it goes with it",
       {},
       {occupied(0x104000, 0x104100, SpaceKind::Map), occupied(0x104040, 0x104080, SpaceKind::ActorFile)},
       {0x104000, 0x104100},
       {{0x104000, 0x104100}}},
      {"a range holding it keeps everything",
       {},
       {occupied(0x104000, 0x104100, SpaceKind::Map), occupied(0x103000, 0x105000)},
       {0x104000, 0x104100},
       {}},
      {"nothing below the floor",
       {},
       {occupied(0x100F00, 0x101100, SpaceKind::Map)},
       {0x100F00, 0x101100},
       {{0x101000, 0x101100}}},
      {"a range freed whatever its length: a map's old bytes are known",
       {},
       {occupied(0x104000, 0x104004, SpaceKind::Map)},
       {0x104000, 0x104004},
       {{0x104000, 0x104004}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const World world(c.zeros, {}, c.ranges);
    FreeSpace free = world.scan();
    releaseRange(free, c.released.Start, c.released.End);
    EXPECT_EQ(free.Ranges, c.want);
    // The free list alone would not show a leftover entry in every case. An entry wholly inside
    // the released bytes that stayed listed would still count as occupied in later updates and
    // block space that is free. Ranges that only overlap the released bytes, or hold them, are
    // meant to stay.
    for (const OccupiedRange& range : free.Occupied) {
      EXPECT_FALSE(range.Start >= c.released.Start && range.End <= c.released.End)
          << rangeName(range) << " at " << range.Start << " is still listed";
    }
  }
}

TEST(GapPlacement, AMapShrinkingInPlaceKeepsItsNewRange) {
  const FreeRange map{0x104000, 0x104100};
  const World world({}, {}, {occupied(map.Start, map.End, SpaceKind::Map)});
  FreeSpace free = world.scan();
  ASSERT_EQ(gap(free, 0xC0, map), map.Start);
  // The new range lies wholly inside the old one, so the old range has to be released before the
  // new one is taken. In the other order the release would drop the new entry along with the old.
  // What is left is the tail of 0x100 - 0xC0 = 0x40 bytes.
  recordMove(free, map.Start, map.End, occupied(map.Start, map.Start + 0xC0, SpaceKind::Map));
  EXPECT_EQ(free.Ranges, (std::vector<FreeRange>{{0x1040C0, 0x104100}}));
  ASSERT_EQ(free.Occupied.size(), 1u);
  EXPECT_EQ(free.Occupied[0].Start, map.Start);
  EXPECT_EQ(free.Occupied[0].End, map.Start + 0xC0);
}

TEST(GapPlacement, GrowthAddsTheNewBytesOutsideOccupiedRanges) {
  // The image ends in 0x100 free bytes, so growth has something to join: the added bytes must
  // extend this range and not start a second one at the old end.
  const World world({{kImageSize - 0x100, kImageSize}}, {}, {});
  FreeSpace free = world.scan();
  // A map placed past the end before the image grows stays occupied.
  takeRange(free, occupied(kImageSize + 0x1000, kImageSize + 0x1400, SpaceKind::Map));
  growFreeSpace(free, kImageSize + 0x100000);
  EXPECT_EQ(free.ImageSize, kImageSize + 0x100000);
  EXPECT_EQ(free.Ranges, (std::vector<FreeRange>{{kImageSize - 0x100, kImageSize + 0x1000},
                                                 {kImageSize + 0x1400, kImageSize + 0x100000}}));
  // A size that is no growth changes nothing.
  const std::vector<FreeRange> before = free.Ranges;
  growFreeSpace(free, kImageSize);
  EXPECT_EQ(free.ImageSize, kImageSize + 0x100000);
  EXPECT_EQ(free.Ranges, before);
}

TEST(GapPlacement, ImageGrowsToTheSmallestWholeMebibyteUpTo64) {
  struct Case {
    const char* name;
    uint64_t current, neededEnd;
    std::optional<uint64_t> want;
  };
  constexpr uint64_t MiB = 0x100000;
  // The needed end is rounded up to a multiple of 0x100000: 0x1234568 gives 0x1300000. An image
  // that already holds the end keeps its size, even one that is no whole number of MiB or is past
  // the limit, so the limit bears on growth alone. For the largest 64-bit value the rounding
  // itself must not wrap into a small size that looks valid.
  const std::vector<Case> cases = {
      {"one byte past 32 MiB", 32 * MiB, 32 * MiB + 1, 33 * MiB},
      {"exactly 64 MiB", 32 * MiB, 64 * MiB, 64 * MiB},
      {"one byte past 64 MiB", 32 * MiB, 64 * MiB + 1, std::nullopt},
      {"already held: no growth", 32 * MiB, 32 * MiB, 32 * MiB},
      {"an image of no whole size", 0x1234567, 0x1234568, 0x1300000},
      {"an image already past 64 MiB that holds it", 80 * MiB, 70 * MiB, 80 * MiB},
      {"an end no image reaches", 32 * MiB, kNone, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 7, so a refusal that wrote to the output shows up in the second check.
    uint64_t size = 7;
    const bool grown = grownImageSize(c.current, c.neededEnd, size);
    EXPECT_EQ(grown, c.want.has_value());
    EXPECT_EQ(size, c.want.value_or(7));
  }
}

TEST(GapPlacement, AlignsUpToSixteen) {
  // Rounding up by adding 15 wraps for values above 2^64 - 16. For kNone - 15 the sum is still
  // kNone and the value is its own multiple; for kNone - 14 the sum would be 2^64, which wraps to
  // 0, so the call has to refuse. The starting value 3 is no multiple of 16 and so cannot pass for
  // a result.
  const struct {
    uint64_t value;
    std::optional<uint64_t> want;
  } cases[] = {
      {0, 0},
      {1, 16},
      {15, 16},
      {16, 16},
      {17, 32},
      {0x101003, 0x101010},
      {kNone - 15, kNone - 15},  // 2^64 - 16, the last multiple
      {kNone - 14, std::nullopt},
      {kNone, std::nullopt},
  };
  for (const auto& c : cases) {
    uint64_t aligned = 3;
    EXPECT_EQ(alignUp16(c.value, aligned), c.want.has_value()) << c.value;
    EXPECT_EQ(aligned, c.want.value_or(3)) << c.value;
  }
}

// ---------------------------------------------------------------------------
// Against a plain reading, byte by byte

// The same rules, read one byte at a time: slow, but plain.
struct Reference {
  // Both members are references, so the vectors passed in must outlive this object, and a change
  // to them shows in the next call.
  const std::vector<uint8_t>& bytes;
  const std::vector<OccupiedRange>& ranges;

  uint64_t size() const { return bytes.size(); }

  // Whether a range covers the byte, passing over those wholly inside
  // [SkipStart, SkipEnd).
  bool covered(uint64_t At, uint64_t SkipStart = 0, uint64_t SkipEnd = 0) const {
    for (const OccupiedRange& r : ranges) {
      // Empty and backwards ranges cover nothing. With the default skip range [0, 0) nothing else
      // is passed over, since a range that is not empty ends above 0. With an own range given,
      // entries that reach into it from outside, or hold it, still count.
      if (r.End <= r.Start || (r.Start >= SkipStart && r.End <= SkipEnd)) continue;
      if (r.Start <= At && At < r.End) return true;
    }
    return false;
  }

  // The runs of true at or above the floor (nothing below it is ever free).
  static std::vector<FreeRange> runs(const std::vector<bool>& Free) {
    std::vector<FreeRange> found;
    for (uint64_t at = GAP_FLOOR; at < Free.size(); ++at) {
      if (!Free[at]) continue;
      if (!found.empty() && found.back().End == at) {
        found.back().End = at + 1;
      } else {
        found.push_back({at, at + 1});
      }
    }
    return found;
  }

  std::vector<FreeRange> freeRanges() const {
    std::vector<bool> free(size(), false);
    for (uint64_t at = GAP_FLOOR; at < size(); ++at) free[at] = bytes[at] == 0 && !covered(at);
    std::vector<FreeRange> kept;
    for (const FreeRange& run : runs(free)) {
      // A run ends where a byte is not free, and such a byte is either covered or not zero. Being
      // uncovered is thus enough to know that the neighbour is data. At the floor or the image's
      // end there is no neighbour to ask, so a short run there is kept.
      const bool dataBefore = run.Start > GAP_FLOOR && !covered(run.Start - 1);
      const bool dataAfter = run.End < size() && !covered(run.End);
      if (run.size() < 16 && dataBefore && dataAfter) continue;
      kept.push_back(run);
    }
    return kept;
  }

  // Free is freeRanges(), taken once.
  std::optional<uint64_t> gap(const std::vector<FreeRange>& Free, uint64_t Size, FreeRange Own) const {
    std::vector<bool> free(size(), false);
    for (const FreeRange& range : Free) {
      for (uint64_t at = range.Start; at < range.End; ++at) free[at] = true;
    }
    // The own bytes become free whatever they hold, except where a range not wholly inside the own
    // range covers them. The bounds are cut to the floor and the image's end; for an empty own
    // range the upper bound is 0 and the loop does not run. The runs are formed again afterwards,
    // which joins these bytes to free ones beside them.
    for (uint64_t at = std::max(Own.Start, GAP_FLOOR); at < std::min(Own.End, size()); ++at) {
      if (!covered(at, Own.Start, Own.End)) free[at] = true;
    }
    std::optional<uint64_t> best;
    uint64_t bestLength = 0;
    for (const FreeRange& run : runs(free)) {
      const uint64_t aligned = (run.Start + 15) / 16 * 16;
      if (Size == 0 || aligned + Size > run.End) continue;
      // Comparing with less-than, on runs in ascending order, keeps the lowest of equally long
      // ones. The length is that of the whole run, not of the part left after aligning.
      if (!best || run.size() < bestLength) {
        best = aligned;
        bestLength = run.size();
      }
    }
    return best;
  }
};

// An image of short and long zero runs between data, the same below the
// floor, and occupied ranges: maps (each with a file table entry naming its
// bytes, some with a file nested inside) and other ranges that overlap them
// and each other as they fall.
struct RandomWorld {
  std::vector<uint8_t> bytes;
  std::vector<OccupiedRange> ranges;
};

RandomWorld randomWorld(std::mt19937& Random, uint64_t Size) {
  RandomWorld world;
  world.bytes.resize(Size);
  // The distribution includes both of its bounds, so this gives 0 to Limit - 1. Limit must not be
  // 0, or the upper bound would wrap to the largest value.
  auto below = [&](uint64_t Limit) { return std::uniform_int_distribution<uint64_t>(0, Limit - 1)(Random); };
  uint64_t at = GAP_FLOOR - 0x200;
  while (at < Size) {
    const uint64_t kind = below(10);
    // Half the runs are 1 to 20 bytes long, to fall on both sides of the limit of 16. Four in ten
    // are 16 to 0x30F bytes, and one in ten is 0x400 to 0x13FF, which gives the larger requests a
    // place to go.
    const uint64_t zeros = kind < 5 ? 1 + below(20) : kind < 9 ? 16 + below(0x300) : 0x400 + below(0x1000);
    at = std::min(Size, at + zeros);
    const uint64_t data = 1 + below(kind == 0 ? 0x200 : 40);
    for (uint64_t end = std::min(Size, at + data); at < end; ++at) {
      // The byte is drawn from 1 to 255, so data never contains a zero that would split it into
      // further free runs.
      world.bytes[at] = static_cast<uint8_t>(1 + below(255));
    }
  }
  const uint64_t span = Size - GAP_FLOOR;
  for (uint32_t m = 0; m < 6; ++m) {
    // The highest start is Size - 0x101, so a range cut at the image's end still has bytes in it,
    // and each map is at least 16 bytes long. Starts may fall up to 0x100 below the floor, which
    // gives ranges that cross it.
    const uint64_t start = GAP_FLOOR - 0x100 + below(span);
    const uint64_t end = std::min(Size, start + 16 + below(0x300));
    world.ranges.push_back(occupied(start, end, SpaceKind::Map));
    world.ranges.back().Number = m;
    world.ranges.push_back(occupied(start, end, SpaceKind::FileEntry));
    // The nested file covers bytes 8 to 24 of the map, so the length check keeps it wholly inside,
    // where releasing the map must drop it too.
    if (m % 2 == 0 && end - start > 32) world.ranges.push_back(occupied(start + 8, start + 24, SpaceKind::ActorFile));
  }
  for (uint32_t r = 0; r < 14; ++r) {
    const uint64_t start = GAP_FLOOR - 0x100 + below(span);
    world.ranges.push_back(occupied(start, std::min(Size, start + 1 + below(0x600))));
  }
  return world;
}

FreeSpace scanBytes(const std::vector<uint8_t>& Bytes, const RomSpace& Space) {
  // The image is gone once this returns, so the tests use the model without it; a model that kept
  // a pointer into the image would break them.
  DynamicArray image(0);
  romgen::loadInto(Bytes, image);
  return scanFreeSpaceRanges(image, Space);
}

TEST(GapPlacement, AgreesWithAPlainReadingOnRandomImages) {
  // The fixed seed makes a failing round repeatable with the same standard library. The
  // distribution's algorithm is not fixed by the standard, so another library may produce other
  // images.
  std::mt19937 random(20240611);
  const uint64_t sizes[] = {1, 9, 16, 31, 0x40, 0x100, 0x333, 0x1000};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Adding 0x13 bytes each round ends most images off a multiple of 16, which exercises the
    // scan's last, partial word.
    const RandomWorld world = randomWorld(random, 0x108000 + 0x13 * round);
    RomSpace space;
    space.Ranges = world.ranges;
    const FreeSpace free = scanBytes(world.bytes, space);
    const Reference reference{world.bytes, world.ranges};
    const std::vector<FreeRange> plain = reference.freeRanges();
    // This must stop the test on a mismatch: the reference answers below start from the plain
    // list, so comparing them after the lists differ would only repeat the same failure.
    ASSERT_EQ(free.Ranges, plain);

    // The first entry is an empty range, a request without an own range. With the six maps that
    // makes seven own ranges, each tried with eight sizes, or 56 requests a round.
    std::vector<FreeRange> owns = {{}};
    for (const OccupiedRange& range : world.ranges) {
      if (range.Kind == SpaceKind::Map) owns.push_back({range.Start, range.End});
    }
    for (const FreeRange& own : owns) {
      for (uint64_t size : sizes) {
        const std::optional<uint64_t> want = reference.gap(plain, size, own);
        const std::optional<uint64_t> got = gap(free, size, own);
        EXPECT_EQ(got, want) << "size " << size << ", own " << testing::PrintToString(own) << ": got " << show(got)
                             << ", want " << show(want);
      }
    }
  }
}

// A plan of moves on a random image, each placed by gap placement or, when
// nothing fits, past the end of an image grown to hold it. After every move
// the updated model is the one a fresh scan of the edited image gives.
TEST(GapPlacement, UpdatesLeaveTheModelAFreshScanWouldGive) {
  std::mt19937 random(77);
  auto below = [&](uint64_t Limit) { return std::uniform_int_distribution<uint64_t>(0, Limit - 1)(random); };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RandomWorld world = randomWorld(random, 0x108000);
    RomSpace space;
    space.Ranges = world.ranges;
    FreeSpace free = scanBytes(world.bytes, space);
    int grown = 0;
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::vector<OccupiedRange> maps;
      for (const OccupiedRange& range : space.Ranges) {
        if (range.Kind == SpaceKind::Map) maps.push_back(range);
      }
      if (maps.empty()) break;  // a move dropped maps nested in the one it moved
      const OccupiedRange old = maps[below(maps.size())];
      // Every fifth step may ask for up to 0x300F bytes, to force growth. No size is below 16, and
      // that keeps the two models comparable: a release lists a freed range of any length, while a
      // fresh scan leaves out a shorter run between data.
      const uint64_t size = 16 + below(step % 5 == 4 ? 0x3000 : 0x300);
      uint64_t offset = 0;
      uint64_t imageSize = world.bytes.size();
      if (!findGap(free, size, old.Start, old.End, offset)) {
        // The map goes to the first multiple of 16 at or past the image's end. From an image of
        // 0x108000 bytes, a map of 0x2000 ends at 0x10A000, so the image grows to 0x200000 and the
        // rest of the added bytes serve later steps.
        ASSERT_TRUE(alignUp16(imageSize, offset));
        ASSERT_TRUE(grownImageSize(imageSize, offset + size, imageSize));
        ASSERT_GE(imageSize, offset + size);
        ++grown;
      }
      OccupiedRange placed = occupied(offset, offset + size, SpaceKind::Map);
      placed.Number = old.Number;

      // The edit: the old bytes cleared, the new map written, the model told.
      world.bytes.resize(imageSize, 0);
      std::fill(world.bytes.begin() + old.Start, world.bytes.begin() + old.End, 0);
      for (uint64_t at = offset; at < offset + size; ++at) world.bytes[at] = static_cast<uint8_t>(1 + below(255));
      // This mirrors by hand what the model does on a release: everything wholly inside the old
      // range goes. The new entry is added only afterwards, since a map placed within its old
      // range would otherwise be erased here.
      std::erase_if(space.Ranges, [&](const OccupiedRange& R) { return R.Start >= old.Start && R.End <= old.End; });
      space.Ranges.push_back(placed);
      recordMove(free, old.Start, old.End, placed);
      // The new range may lie beyond the model's current size, so it is recorded before the
      // growth, which then leaves its bytes out. On steps without growth the size is unchanged and
      // the call does nothing.
      growFreeSpace(free, imageSize);

      const FreeSpace fresh = scanBytes(world.bytes, space);
      ASSERT_EQ(free.ImageSize, fresh.ImageSize);
      ASSERT_EQ(free.Ranges, fresh.Ranges);
      // Entries are compared by position, so the updates must also keep the list in the order a
      // scan gives. Kind and number are not compared.
      ASSERT_EQ(free.Occupied.size(), fresh.Occupied.size());
      for (size_t k = 0; k < fresh.Occupied.size(); ++k) {
        ASSERT_EQ(free.Occupied[k].Start, fresh.Occupied[k].Start) << k;
        ASSERT_EQ(free.Occupied[k].End, fresh.Occupied[k].End) << k;
      }
    }
    EXPECT_GT(grown, 0) << "the plan never ran out of room: growth went untested";
  }
}

// ---------------------------------------------------------------------------
// The sample image

TEST(GapPlacement, OnTheSampleImage) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  DynamicArray image(0);
  romgen::loadInto(rom.Image, image);
  const RomSpace space = scanRomSpace(image);
  const FreeSpace free = scanFreeSpaceRanges(image, space);
  // Every byte up to the end of the last file is named and holds code, data
  // or a table: the only free space is the tail.
  EXPECT_EQ(free.Ranges, (std::vector<FreeRange>{{rom.DataEnd, rom.Image.size()}}));
  ASSERT_FALSE(free.Ranges.empty());
  for (const FreeRange& range : free.Ranges) {
    SCOPED_TRACE(testing::PrintToString(range));
    EXPECT_GE(range.Start, GAP_FLOOR);
    EXPECT_LE(range.End, rom.Image.size());
    EXPECT_TRUE(
        std::all_of(rom.Image.begin() + range.Start, rom.Image.begin() + range.End, [](uint8_t B) { return B == 0; }));
    // Asks the question from the other side: writing over the whole free range must hit no named
    // range, so the scan and the overwrite check agree about what is in use.
    EXPECT_EQ(findOverwritten(space, range.Start, range.size(), 0, 0), nullptr);
  }

  // The last map of the highest scene is the last file; its free tail lets
  // it grow in place by more than any gap between the tables holds.
  romgen::MapLayout last;
  for (const auto& [number, scene] : rom.Scenes) {
    for (const romgen::MapLayout& map : scene.Maps) {
      if (map.End > last.End) last = map;
    }
  }
  ASSERT_NE(last.End, 0u);
  // The size exceeds the map's present length by 0x10000, so it fits in place only if the map's
  // own bytes and the free tail count as one range. Asked without the own range, the same size has
  // to land at or after the map's end.
  const uint64_t grownSize = last.End - last.Start + 0x10000;
  EXPECT_EQ(gap(free, grownSize, {last.Start, last.End}), last.Start);
  const std::optional<uint64_t> elsewhere = gap(free, grownSize);
  ASSERT_TRUE(elsewhere);
  EXPECT_GE(*elsewhere, last.End) << "without its own range, it goes past itself";
}

}  // namespace
