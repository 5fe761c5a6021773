// The tail run of hand-made maps: which lists at the map's end may be laid
// out anew, and the size bound of a map.
#include "tail_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void command(Bytes& Map, uint32_t At, uint8_t Code, uint8_t Count, uint32_t Off) {
  const uint8_t bytes[8] = {Code,
                            Count,
                            0,
                            0,
                            0x03,
                            static_cast<uint8_t>(Off >> 16),
                            static_cast<uint8_t>(Off >> 8),
                            static_cast<uint8_t>(Off)};
  std::memcpy(Map.data() + At, bytes, 8);
}

void fill(Bytes& Map, uint32_t At, uint32_t Length, uint8_t Value) { std::memset(Map.data() + At, Value, Length); }

// A 0x50-byte map: the main header at 0 with two actors at 0x20 and three
// objects at 0x40, then 10 bytes of zero padding:
//   00: 01 02 00 00 03 00 00 20   actors, 2 at 0x20
//   08: 0B 03 00 00 03 00 00 40   objects, 3 at 0x40
//   10: 14 ...                    end
Bytes plainMap() {
  Bytes map(0x50, 0);
  command(map, 0x00, 0x01, 2, 0x20);
  command(map, 0x08, 0x0B, 3, 0x40);
  map[0x10] = 0x14;
  fill(map, 0x20, 0x20, 0xAA);
  fill(map, 0x40, 6, 0xBB);
  return map;
}

struct RunCase {
  const char* Name;
  std::function<void(Bytes&)> Change;
  uint32_t Start;                // the run's start (0x50: empty)
  std::vector<uint32_t> Lists;   // its lists' offsets
  std::vector<size_t> Commands;  // how many commands name each
};

TEST(TailRun, StartsAtTheFirstListThatNothingElseReachesInto) {
  const RunCase cases[] = {
      {"two lists and padding", [](Bytes&) {}, 0x20, {0x20, 0x40}, {1, 1}},
      {"a mesh pointer into the actor list",
       [](Bytes& M) { command(M, 0x10, 0x0A, 0, 0x30), M[0x18] = 0x14; },
       0x40,
       {0x40},
       {1}},
      {"16 zero bytes between the lists",
       [](Bytes& M) {
         command(M, 0x00, 0x01, 1, 0x20);
         fill(M, 0x30, 0x10, 0);
       },
       0x40,
       {0x40},
       {1}},
      {"a non-zero byte after the last list", [](Bytes& M) { M[0x4F] = 1; }, 0x50, {}, {}},
      {"the objects overlap the actors", [](Bytes& M) { command(M, 0x08, 0x0B, 3, 0x3C); }, 0x50, {}, {}},
      {"the alternate header list after the lists",
       [](Bytes& M) { command(M, 0x10, 0x18, 0, 0x48), M[0x18] = 0x14; },
       0x50,
       {},
       {}},
      {"a header running past the map's end", [](Bytes& M) { fill(M, 0x10, 8, 0x02); }, 0x50, {}, {}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes map = plainMap();
    c.Change(map);
    DynamicArray image(static_cast<unsigned>(map.size()));
    std::memcpy(image.getAddress(), map.data(), map.size());
    const TailRun run = findTailRun(image, 0, static_cast<uint32_t>(map.size()));
    EXPECT_EQ(run.Start, c.Start);
    EXPECT_EQ(run.End, 0x50u);
    std::vector<uint32_t> offs;
    std::vector<size_t> commands;
    for (const TailList& list : run.Lists) {
      offs.push_back(list.Off);
      commands.push_back(list.Commands.size());
    }
    EXPECT_EQ(offs, c.Lists);
    EXPECT_EQ(commands, c.Commands);
  }
}

// Two headers naming the same list make one list of the run, followed by
// both commands.
TEST(TailRun, AListSharedWholeIsOneListWithEveryCommand) {
  // 00: 01 02 .. 00 00 40   actors, 2 at 0x40
  // 08: 18 00 .. 00 00 18   alternate header list at 0x18
  // 10: 14                  end
  // 18: 03 00 00 20         the alternate header at 0x20
  // 20: 01 02 .. 00 00 40   the same actor list
  // 28: 14                  end
  Bytes map(0x68, 0);
  command(map, 0x00, 0x01, 2, 0x40);
  command(map, 0x08, 0x18, 0, 0x18);
  map[0x10] = 0x14;
  map[0x18] = 0x03, map[0x1B] = 0x20;
  command(map, 0x20, 0x01, 2, 0x40);
  map[0x28] = 0x14;
  fill(map, 0x40, 0x20, 0xAA);  // then 8 bytes of padding
  DynamicArray image(static_cast<unsigned>(map.size()));
  std::memcpy(image.getAddress(), map.data(), map.size());
  const TailRun run = findTailRun(image, 0, 0x68);
  ASSERT_EQ(run.Lists.size(), 1u);
  EXPECT_EQ(run.Start, 0x40u);
  EXPECT_EQ(run.Lists[0].Commands, (std::vector<uint32_t>{0x00, 0x20}));
  // Partly shared (one entry fewer): the lists overlap, and end the run.
  map[0x21] = 1;
  std::memcpy(image.getAddress(), map.data(), map.size());
  EXPECT_TRUE(findTailRun(image, 0, 0x68).Lists.empty());
}

TEST(TailRun, RelaidOffsetKeepsAListThatNeedNotMove) {
  EXPECT_EQ(relaidOffset(0x40, 0x40), 0x40u);  // where the run left off
  EXPECT_EQ(relaidOffset(0x38, 0x46), 0x46u);  // after padding of 14 bytes
  EXPECT_EQ(relaidOffset(0x38, 0x50), 0x40u);  // 24 bytes: it moves down
  EXPECT_EQ(relaidOffset(0x58, 0x50), 0x60u);  // overlapped: it moves up
}

TEST(TailRun, TheBoundCountsTheListsPastTheOldSize) {
  const Bytes map = plainMap();  // 0x50 bytes, its lists end at 0x46
  DynamicArray image(0x100);
  std::memcpy(image.getAddress(), map.data(), map.size());
  EXPECT_TRUE(mapKeepsSizeBound(image, 0, 0x50, 0x50));
  // A map of 0x40 bytes before: the objects (6 bytes past it) allow 0x50.
  EXPECT_TRUE(mapKeepsSizeBound(image, 0, 0x50, 0x40));
  EXPECT_FALSE(mapKeepsSizeBound(image, 0, 0x60, 0x40));
  // Nothing lies past 0x50: a map of 0x50 bytes before may not have grown.
  EXPECT_FALSE(mapKeepsSizeBound(image, 0, 0x60, 0x50));
}

}  // namespace
