// The free-space finder, on the engine's own stage: its lines go to a
// stream, its answer is a result and an offset.
#include "free_space_finder.h"

#include <gtest/gtest.h>

#include <ios>
#include <sstream>

#include "stage_fixtures.h"

namespace {

using namespace stage_tests;

// ---------------------------------------------------------------------------
// Free-space finder

struct Finder {
  // MapSize is the size of the new map, whose contents do not matter because the finder is handed
  // only the size. OldStart and OldEnd are the range the map occupies now. The default end,
  // 0x50100, matches no end word set by the tests that rely on it, so they do not take the path
  // that puts a last map back at its own start.
  explicit Finder(const Image& Bytes, uint32_t MapSize, uint32_t OldStart = 0x50000, uint32_t OldEnd = 0x50100) {
    romgen::loadInto(Bytes, BUFFER);
    MAP_BUFFER.setMEMBLOCK(MapSize);
    TEMP.MapOff[0] = OldStart;
    TEMP.MapOff[1] = OldEnd;
    Choice.Verbose = 'N';
  }
  // The finder's lines; Result and Off hold its answer. The scan starts
  // from Choice.InjectionOff.
  std::string run() { return runOn(Out); }
  // Takes the stream from the caller so that a test can set its format flags first. The text
  // returned is everything in the stream, including lines from an earlier run on it.
  std::string runOn(std::ostringstream& Lines) {
    // Off goes in as the start of the scan and comes out as the answer, so it is set again before
    // each run.
    Off = Choice.InjectionOff;
    Result = findPlace(Lines, Choice, TEMP, BUFFER, MAP_BUFFER.getSIZE(), Off);
    return Lines.str();
  }
  // Where the finder placed the map; 0 when it found no place.
  uint32_t placed() const { return Result == StageResult::Done ? Off : 0; }
  std::ostringstream Out;
  // Starts as NotFound so that placed() gives 0 before the first run.
  StageResult Result = StageResult::NotFound;
  uint32_t Off = 0;
  DynamicArray BUFFER{0};
  DynamicArray MAP_BUFFER{0};
  Selection Choice;
  LevelInfo TEMP{0, 0, 0, 0, 0, 0};
};

// The scan keeps a running offset, and an end word strictly above it sets it to that word plus
// 0x10. Order therefore matters: 0x100 gives 0x110, which a later 0x108 does not pass, while 0x108
// first gives 0x118.
TEST(FreeSpaceFinder, PlacesTheMapSixteenBytesPastTheHighestEndInScanOrder) {
  struct Case {
    const char* name;
    std::function<void(Image&)> setup;
    uint32_t want;
  };
  const std::vector<Case> cases = {
      {"ends 0x100 then 0x108",
       [](Image& I) {
         put32(I, actorEnd(0), 0x100);
         put32(I, actorEnd(1), 0x108);
       },
       0x110},
      {"ends 0x108 then 0x100",
       [](Image& I) {
         put32(I, actorEnd(0), 0x108);
         put32(I, actorEnd(1), 0x100);
       },
       0x118},
      {"a word equal to the running value does not raise it",
       [](Image& I) {
         put32(I, actorEnd(0), 0x100);
         put32(I, actorEnd(1), 0x110);
       },
       0x110},
      {"a word one above it does",
       [](Image& I) {
         put32(I, actorEnd(0), 0x100);
         put32(I, actorEnd(1), 0x111);
       },
       0x121},
      {"last actor and object table entries",
       [](Image& I) {
         // Both tables are read through to these entries: the actor end gives 0x310, then the
         // higher object end gives 0x710.
         put32(I, actorEnd(469), 0x300);
         put32(I, objectEnd(400), 0x700);
       },
       0x710},
      {"file table entry with physical end 0", [](Image& I) { putFileEntry(I, 0, 0x100, 0x180, 0x200, 0); }, 0x290},
      {"file table entry with a physical end counts only that",
       [](Image& I) { putFileEntry(I, 1531, 0x100, 0x9000, 0x9000, 0x300); }, 0x310},
      {"scene 108's end", [](Image& I) { put32(I, sceneEntry(108) + 4, 0x400); }, 0x410},
      // Scene 109's entry points outside the image: reading it would fail.
      {"scene 109 is never read",
       [](Image& I) {
         put32(I, sceneEntry(109), 0xF0000000);
         put32(I, sceneEntry(109) + 4, 0x400);
         put32(I, actorEnd(0), 0x100);
       },
       0x110},
      {"map list end words count, start words do not",
       [](Image& I) {
         // The list address 0x02000020 is offset 0x20 into the scene, so the list is at 0x1020.
         // Each entry is a start word and an end word, which puts the ends at 0x1024 and 0x102C.
         // The start words are huge so that counting one would show in the answer.
         putScene(I, 3, 0x1000, 0x10, {{CMD_MAP_LIST, 2, 0x02000020}});
         put32(I, 0x1020, 0x9000000);
         put32(I, 0x1024, 0x500);
         put32(I, 0x1028, 0x9000000);
         put32(I, 0x102C, 0x600);
       },
       0x610},
      {"only the first map list command of a scene counts",
       [](Image& I) {
         // The second list is at 0x1030; following it would read the end 0x5000 and give 0x5010.
         putScene(I, 3, 0x1000, 0x10, {{CMD_MAP_LIST, 1, 0x02000020}, {CMD_MAP_LIST, 1, 0x02000030}});
         put32(I, 0x1024, 0x500);
         put32(I, 0x1034, 0x5000);
       },
       0x510},
      {"a scene without a map list does not reuse the previous scene's",
       [](Image& I) {
         putScene(I, 3, 0x1000, 0x10, {{CMD_MAP_LIST, 1, 0x02000020}});
         put32(I, 0x1024, 0x500);
         // Scene 4 has no list, but a list offset of 0x20 kept from scene 3 would lead to 0x2020,
         // and the end word at 0x2024 would give 0x5010.
         putScene(I, 4, 0x2000, 0x10, {});
         put32(I, 0x2024, 0x5000);
       },
       0x510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = bareImage();
    c.setup(bytes);
    Finder finder(bytes, 0x100);
    EXPECT_EQ(finder.run(), "");
    EXPECT_EQ(finder.placed(), c.want);
    // The finder only reads the image; writing the map there is left to its caller.
    EXPECT_EQ(difference(snapshot(finder.BUFFER), bytes), "");
  }
}

// There are three ways to a place: the map's old start when the highest end is the map's own, the
// fallback offset when no end was found, and otherwise 0x10 past the highest end. The new map may
// end exactly at the image end. With the highest end at S - 0x110 it starts at S - 0x100, so 0x100
// bytes fit and 0x101 do not.
TEST(FreeSpaceFinder, OutcomesAllTestThatTheNewMapEndsInsideTheImage) {
  struct Case {
    const char* name;
    uint32_t imageSize;
    uint32_t highest;  // the one end word set (0: none)
    uint32_t oldStart, oldEnd;
    uint32_t mapSize;
    uint32_t want;  // 0: no room, with the three messages
  };
  const uint32_t S = kBareSize;
  const std::vector<Case> cases = {
      {"the map was last: back to its own start", S, 0x60100, 0x60000, 0x60100, 0x200, 0x60000},
      {"the map was last and its growth ends at the image end", S, S - 0x10, S - 0x100, S - 0x10, 0x100, S - 0x100},
      {"the map was last and its growth passes the image end", S, S - 0x10, S - 0x100, S - 0x10, 0x101, 0},
      {"nothing in use and the fallback offset is past the image", S, 0, 0x60000, 0x60100, 0x100, 0},
      {"nothing in use: the fallback offset", FINDER_FALLBACK_OFF + 0x100, 0, 0x60000, 0x60100, 0x100,
       FINDER_FALLBACK_OFF},
      {"a new map ending at the image end fits", S, S - 0x110, 0x60000, 0x60100, 0x100, S - 0x100},
      {"one byte more does not", S, S - 0x110, 0x60000, 0x60100, 0x101, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size varies because the fallback offset lies past the end of the usual bare image; its
    // successful case needs an image reaching 0x100 bytes beyond that offset.
    Image bytes = bareImage(c.imageSize);
    if (c.highest != 0) put32(bytes, actorEnd(0), c.highest);
    Finder finder(bytes, c.mapSize, c.oldStart, c.oldEnd);
    const std::string out = finder.run();
    EXPECT_EQ(finder.placed(), c.want);
    EXPECT_EQ(out, c.want == 0 ? kNoRoom : "");
  }
}

// The scan lines are printed whether or not a place is found; only the tail differs. A map as
// large as the whole image cannot fit from 0x110 on, which gives the second case.
TEST(FreeSpaceFinder, DetailedReportShowsTheOffsetInTheListStagesFormat) {
  struct Case {
    const char* name;
    uint32_t mapSize;
    std::string tail;
  };
  const std::string scans =
      "Scanning through scene table for free space...\n"
      "Scanning through map files referenced by scenes for free space...\n"
      "Scanning through actor table for free space...\n"
      "Scanning through the object table for free space...\n"
      "Scanning through the general file table for free space...\n";
  const std::vector<Case> cases = {
      {"found", 0x100, "Automated Injection Offset : 0x110\n\n"},
      {"no room", kBareSize, kNoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = bareImage();
    put32(bytes, actorEnd(0), 0x100);
    Finder finder(bytes, c.mapSize);
    finder.Choice.Verbose = 'Y';
    std::ostringstream lines;
    lines << std::hex << std::showbase;  // as the map rebuild leaves the stream
    EXPECT_EQ(finder.runOn(lines), scans + c.tail);
  }
}

TEST(FreeSpaceFinder, StructuresOutsideTheImageEndTheSearchWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(Image&)> setup;
    std::string message;  // the one line printed
  };
  const std::vector<Case> cases = {
      {"scene header runs off the image end",
       [](Image& I) {
         // The one command fills the last eight bytes and does not end the header, so the next
         // command would be read at the image size, 0xba2000, the offset the message names.
         const uint32_t at = static_cast<uint32_t>(I.size()) - 8;
         put32(I, sceneEntry(7), at);
         putCommand(I, at, 0x01, 0, 0);
       }, "A command of the main header of scene 7 at 0xba2000 lies outside the ROM image!\n"},
      {"scene starts past the image", [](Image& I) { put32(I, sceneEntry(7), static_cast<uint32_t>(I.size())); }, "A command of the main header of scene 7 at 0xba2000 lies outside the ROM image!\n"},
      {"map list entry past the image",
       [](Image& I) {
         // The list is 0xFFFFF0 into a scene at 0x1000, so its first entry is at 0x1000ff0 and the
         // end word at 0x1000ff4, as the message says.
         putScene(I, 7, 0x1000, 0x1100, {{CMD_MAP_LIST, 1, 0x02FFFFF0}});
       }, "The end of map 0 in the map list of scene 7 at 0x1000ff4 lies outside the ROM image!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = bareImage();
    // A usable end word, which would give 0x110 if the search skipped the bad structure and went
    // on. The expected 0 shows that it stops instead.
    put32(bytes, actorEnd(0), 0x100);
    c.setup(bytes);
    Finder finder(bytes, 0x100);
    finder.Choice.InjectionOff = 0;
    const std::string out = finder.run();
    EXPECT_EQ(finder.placed(), 0u);
    // Comparing the whole output also shows that the no-room messages do not follow the line.
    EXPECT_EQ(out, c.message);
  }
}

}  // namespace
