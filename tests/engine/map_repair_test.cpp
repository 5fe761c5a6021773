// Placing the new map and repairing every pointer to it, and the stages in
// order, on the engine's own functions: their lines go to the stream they
// are handed, their answer is a result.
#include "map_repair.h"

#include <gtest/gtest.h>

#include <ios>
#include <sstream>

#include "free_space_finder.h"
#include "list_rebuild.h"
#include "stage_fixtures.h"

namespace {

using namespace stage_tests;

// ---------------------------------------------------------------------------
// Placement and pointer repair

// The placement as an edit makes it: the move checked against the image, the
// repair planned (every walk it follows, the file table's when the run fixes
// it) and only then applied. Done, OutsideImage, or the plan's result.
StageResult placeNewMap(StageRun& Run) {
  if (!moveIsInImage(Run.Choice, Run.TEMP, Run.BUFFER, Run.MAP_BUFFER)) return StageResult::OutsideImage;
  RepairPlan plan;
  const StageResult planned = planMapRepair(Run.Out, Run.Choice, Run.TEMP, Run.BUFFER, Run.MAP_BUFFER.getSIZE(),
                                            fixesFileTable(Run.Choice), plan);
  if (planned != StageResult::Done) return planned;
  applyMapMove(Run.Out, Run.Choice, Run.TEMP, Run.BUFFER, Run.MAP_BUFFER, plan);
  return StageResult::Done;
}

// A run ready to place a new map of Size pattern bytes in the free tail, with
// sentinels just before and just after where it goes.
struct Placement {
  Placement(const romgen::RomSpec& Plan, int MapNo, uint32_t Size = 0x4E0) : run(Plan, 5, MapNo) {
    X = (run.rom.DataEnd + 0x100) & ~0xFu;
    run.Choice.InjectionOff = X;
    run.MAP_BUFFER.setMEMBLOCK(Size);
    for (uint32_t b = 0; b < Size; ++b) run.MAP_BUFFER.getAddress()[b] = static_cast<uint8_t>(0x40 + b % 0x50);
    run.BUFFER.getAddress()[X - 1] = 0xEE;
    run.BUFFER.getAddress()[X + Size] = 0xEE;
    before = snapshot(run.BUFFER);
  }
  // The image as it should be after the old map is freed and the new one
  // copied, before any pointer repair.
  Image copied() const {
    Image want = before;
    zero(want, run.map.Start, run.mapSize());
    copyInto(want, X, snapshot(run.MAP_BUFFER));
    return want;
  }
  void putEntry(Image& I, uint32_t ListOff) const {
    const uint32_t at = run.TEMP.SceneOff + ListOff + 8 * static_cast<uint32_t>(run.Choice.Map);
    put32(I, at, X);
    put32(I, at + 4, X + run.MAP_BUFFER.getSIZE());
  }
  // The placement's result and its lines.
  std::pair<StageResult, std::string> place() {
    const StageResult result = placeNewMap(run);
    return {result, run.Out.str()};
  }
  StageRun run;
  uint32_t X = 0;
  Image before;
};

romgen::RomSpec threeMaps(int AlternateHeaders, bool Shared, bool FileTable = true) {
  romgen::RomSpec plan = sceneFiveWith({mapWith(1, {1}), mapWith(2, {2}), mapWith(3, {3})});
  plan.Scenes[5].AlternateHeaders = AlternateHeaders;
  plan.Scenes[5].AlternatesShareMapList = Shared;
  plan.FileTable = FileTable;
  return plan;
}

TEST(MapPlacement, CopiesExactlyTheNewMapAndRepairsEveryMapListOfTheScene) {
  struct Case {
    const char* name;
    int alternates;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"no alternate headers", 0, false},
      {"two alternate headers with their own lists", 2, false},
      {"two alternate headers sharing the main list", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(c.alternates, c.shared), 2);
    p.run.Choice.FileTableFix = 'N';
    const auto [result, out] = p.place();
    EXPECT_EQ(result, StageResult::Done);
    EXPECT_EQ(out, "");
    Image want = p.copied();
    p.putEntry(want, p.run.scene.MapList);
    for (uint32_t list : p.run.scene.AltMapLists) p.putEntry(want, list);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

TEST(MapPlacement, FileTableRepairTakesTheFirstEntryWithTheOldStartAsVirtualStart) {
  struct Case {
    const char* name;
    std::function<void(Image&, uint32_t oldStart)> setup;
    bool entryZero;  // entry 0 is the one rewritten, else the map's own
  };
  const std::vector<Case> cases = {
      {"the map's own entry", [](Image&, uint32_t) {}, false},
      {"an earlier entry with the same virtual start wins",
       [](Image& I, uint32_t old) { putFileEntry(I, 0, old, old + 0x10, 0x300, 0x310); }, true},
      {"a matching physical start alone is not a match",
       [](Image& I, uint32_t old) { putFileEntry(I, 0, 0x300, 0x310, old, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(0, false), 1);
    c.setup(p.run.rom.Image, p.run.map.Start);
    romgen::loadInto(p.run.rom.Image, p.run.BUFFER);
    p.run.BUFFER.getAddress()[p.X - 1] = 0xEE;
    p.run.BUFFER.getAddress()[p.X + p.run.MAP_BUFFER.getSIZE()] = 0xEE;
    p.before = snapshot(p.run.BUFFER);
    p.run.Choice.FileTableFix = 'Y';
    p.run.Choice.Verbose = 'Y';

    const uint32_t index = c.entryZero ? 0 : static_cast<uint32_t>(p.run.map.FileTableIndex);
    const uint32_t N = p.run.MAP_BUFFER.getSIZE();
    const uint32_t mainEntry = p.run.scene.Start + p.run.scene.MapList + 8;
    p.run.Out << std::hex;  // as the list report leaves it
    const auto [result, out] = p.place();
    EXPECT_EQ(result, StageResult::Done);
    EXPECT_EQ(p.run.Out.flags() & std::ios::basefield, std::ios::hex);
    EXPECT_EQ(out, "Fixing map pointers in scene file at " + hex(mainEntry) +
                       "...\nFixing map pointers in alternate headers within the scene file...\n"
                       "Fixing map pointers for file #" +
                       std::to_string(index + 1) + " in file table at " + hex(fileEntry(index)) + "...\n");
    Image want = p.copied();
    p.putEntry(want, p.run.scene.MapList);
    putFileEntry(want, index, p.X, p.X + N, p.X, 0);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

TEST(MapPlacement, FirstFileTableEntryIsReportedAsFileOne) {
  Placement p(threeMaps(0, false), 0);
  put32(p.before, fileEntry(0), p.run.map.Start);
  romgen::loadInto(p.before, p.run.BUFFER);
  p.run.Choice.FileTableFix = 'Y';
  p.run.Choice.Verbose = 'Y';
  const auto [result, out] = p.place();
  EXPECT_EQ(result, StageResult::Done);
  EXPECT_NE(out.find("Fixing map pointers for file #1 in file table at 0x12f70...\n"), std::string::npos) << out;
}

TEST(MapPlacement, FileTableLeftAloneUnlessAskedAndMissingEntryReported) {
  struct Case {
    const char* name;
    char fix;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"not asked", 'N', ""},
      {"asked", 'Y', "Sorry, the program couldn't locate the file table pointer for that particular map...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No file table entries at all, so no entry can match.
    Placement p(threeMaps(0, false, false), 0);
    p.run.Choice.FileTableFix = c.fix;
    const auto [result, out] = p.place();
    EXPECT_EQ(result, StageResult::Done);
    EXPECT_EQ(out, c.out);
    Image want = p.copied();
    p.putEntry(want, p.run.scene.MapList);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

TEST(MapPlacement, FileTableNotAskedChangesNoEntryEvenWhenOneMatches) {
  Placement p(threeMaps(0, false), 1);
  p.run.Choice.FileTableFix = 'N';
  EXPECT_EQ(p.place().first, StageResult::Done);
  const Image after = snapshot(p.run.BUFFER);
  const Image table(after.begin() + FILE_TABLE_OFF, after.begin() + FILE_TABLE_OFF + 16 * FILE_TABLE_COUNT);
  EXPECT_EQ(difference(table, Image(p.before.begin() + FILE_TABLE_OFF,
                                    p.before.begin() + FILE_TABLE_OFF + 16 * FILE_TABLE_COUNT)),
            "");
}

// A scene laid out by hand in the image's free tail, so that its alternate
// headers can be shaped freely: main header at S (0x18 to P = 0x100, 0x04
// with 3 maps at 0x200), alternate headers at 0x300, 0x500, 0x700, each with
// its own map list at 0x240, 0x260, 0x280 unless a case says otherwise.
struct HandScene {
  static constexpr uint32_t kMainList = 0x200;
  explicit HandScene(Placement& P) : p(P) {
    S = (p.run.rom.DataEnd + 0x1000) & ~0xFu;
    Image& I = p.run.rom.Image;
    putCommand(I, S, CMD_ALT_HEADERS, 0, 0x02000100);
    putCommand(I, S + 8, CMD_MAP_LIST, 3, 0x02000000 | kMainList);
    putCommand(I, S + 16, CMD_END, 0, 0);
    for (uint32_t list : {kMainList, 0x240u, 0x260u, 0x280u}) {
      for (uint32_t m = 0; m < 4; ++m) {  // one word pair past each list
        put32(I, S + list + 8 * m, 0x11110000 + list + m);
        put32(I, S + list + 8 * m + 4, 0x22220000 + list + m);
      }
    }
    header(0x300, 0x240, 3, 0);
    header(0x500, 0x260, 3, 0);
    header(0x700, 0x280, 3, 0);
    p.run.TEMP.SceneOff = S;
    p.run.TEMP.SceneEndingOff = S + 0x1000;
    p.run.TEMP.MapPtr = kMainList;
    p.run.Choice.Map = 1;
  }
  // An alternate header at H: its map list command, Filler commands of code
  // 0, then the end command.
  void header(uint32_t H, uint32_t List, uint8_t Count, uint32_t Filler) {
    Image& I = p.run.rom.Image;
    putCommand(I, S + H, CMD_MAP_LIST, Count, 0x02000000 | List);
    for (uint32_t k = 0; k < Filler; ++k) putCommand(I, S + H + 8 + 8 * k, 0x00, 0, 0);
    putCommand(I, S + H + 8 + 8 * Filler, CMD_END, 0, 0);
  }
  void altList(const std::vector<uint32_t>& Words) {
    for (size_t w = 0; w < Words.size(); ++w)
      put32(p.run.rom.Image, S + 0x100 + 4 * static_cast<uint32_t>(w), Words[w]);
  }
  // Loads the shaped image and takes it as the state before placement.
  void load() {
    romgen::loadInto(p.run.rom.Image, p.run.BUFFER);
    p.before = snapshot(p.run.BUFFER);
  }
  Placement& p;
  uint32_t S = 0;
};

TEST(MapPlacement, RepairsTheMapListOfEveryAlternateHeaderTheSceneAccepts) {
  struct Case {
    const char* name;
    std::function<void(HandScene&)> setup;
    std::vector<uint32_t> repaired;  // alternate map lists whose entry 1 is rewritten
  };
  const std::vector<Case> cases = {
      {"end command as the 32nd command: accepted",
       [](HandScene& h) {
         h.header(0x300, 0x240, 3, 30);
         h.altList({0x02000300});
       },
       {0x240}},
      {"end command as the 33rd command: not accepted",
       [](HandScene& h) {
         h.header(0x300, 0x240, 3, 31);
         h.altList({0x02000300});
       },
       {}},
      {"a zero word is passed over",
       [](HandScene& h) {
         h.altList({0, 0x02000300, 0x02000500});
       },
       {0x240, 0x260}},
      {"a word of segment 0x03 ends the list",
       [](HandScene& h) {
         h.altList({0x02000300, 0x03000500, 0x02000700});
       },
       {0x240}},
      {"a word past the scene's size ends the list",
       [](HandScene& h) {
         h.altList({0x02001000, 0x02000300});
       },
       {}},
      {"a map list too short for the map is passed over",
       [](HandScene& h) {
         h.header(0x300, 0x240, 1, 0);
         h.header(0x500, 0x260, 2, 0);
         h.altList({0x02000300, 0x02000500});
       },
       {0x260}},
      {"an alternate header without a map list changes nothing",
       [](HandScene& h) {
         putCommand(h.p.run.rom.Image, h.S + 0x300, CMD_END, 0, 0);
         h.altList({0x02000300, 0x02000500});
       },
       {0x260}},
      {"only an alternate header's first map list command counts",
       [](HandScene& h) {
         Image& I = h.p.run.rom.Image;
         putCommand(I, h.S + 0x300, CMD_MAP_LIST, 3, 0x02000240);
         putCommand(I, h.S + 0x308, CMD_MAP_LIST, 3, 0x02000280);
         putCommand(I, h.S + 0x310, CMD_END, 0, 0);
         h.altList({0x02000300});
       },
       {0x240}},
      {"the last alternate header list command counts",
       [](HandScene& h) {
         Image& I = h.p.run.rom.Image;
         putCommand(I, h.S + 16, CMD_ALT_HEADERS, 0, 0x02000120);
         putCommand(I, h.S + 24, CMD_END, 0, 0);
         h.altList({0x02000300});
         put32(I, h.S + 0x120, 0x02000500);
       },
       {0x260}},
      {"an alternate header sharing the main list",
       [](HandScene& h) {
         h.header(0x300, HandScene::kMainList, 3, 0);
         h.altList({0x02000300});
       },
       {HandScene::kMainList}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(0, false), 0);
    HandScene scene(p);
    c.setup(scene);
    scene.load();
    const auto [result, out] = p.place();
    EXPECT_EQ(result, StageResult::Done);
    EXPECT_EQ(out, "");
    Image want = p.copied();
    p.putEntry(want, HandScene::kMainList);
    for (uint32_t list : c.repaired) p.putEntry(want, list);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

TEST(MapPlacement, StructuresOutsideTheImageEndTheRunWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(HandScene&)> setup;
    std::string message;  // the one line printed
  };
  const std::vector<Case> cases = {
      {"main map list entry past the image", [](HandScene& h) { h.p.run.TEMP.MapPtr = 0xFFFF00; },
       "The map's entry in the scene's map list at 0x1bb2328 lies outside the ROM image!\n"},
      {"main header runs off the image end",
       [](HandScene& h) {
         // Zero commands from S to the image end.
         Image& I = h.p.run.rom.Image;
         std::fill(I.begin() + h.S, I.begin() + h.S + 0x100, 0);
         std::fill(I.begin() + h.S + 0x300, I.end(), 0);
       },
       "A command of the scene's main header at 0xbb9420 lies outside the ROM image!\n"},
      {"alternate header list past the image",
       [](HandScene& h) { putCommand(h.p.run.rom.Image, h.S, CMD_ALT_HEADERS, 0, 0x02FFFFF0); },
       "A word of the scene's alternate header list at 0x1bb2410 lies outside the ROM image!\n"},
      {"alternate header past the image",
       [](HandScene& h) {
         h.p.run.TEMP.SceneEndingOff = h.S + 0x1000000;
         h.altList({0x02FFFF00});
       },
       "A command of an alternate header of the scene at 0x1bb2320 lies outside the ROM image!\n"},
      {"alternate header's map list entry past the image",
       [](HandScene& h) {
         h.header(0x300, 0xFFFF00, 3, 0);
         h.altList({0x02000300});
       },
       "The map's entry in the map list of the alternate header at 0x300 at 0x1bb2328 lies outside the ROM image!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(0, false), 0);
    HandScene scene(p);
    scene.altList({0x02000300});
    c.setup(scene);
    scene.load();
    const auto [result, out] = p.place();
    EXPECT_EQ(result, StageResult::OutsideImage);
    EXPECT_EQ(out, c.message);
    // Every walk comes before the first write: a refused move changes nothing.
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), p.before), "");
  }
}

// The placement refuses a move unless the new map ends inside the image and
// the old map, whose bytes the apply clears, lies inside it (the compatible
// front end words the refusal: tests/edge/compatible_stages_test).
TEST(MapPlacement, MovesOnlyWhenTheNewAndTheOldMapLieInsideTheImage) {
  struct Case {
    const char* name;
    std::function<void(StageRun&)> setup;
    bool inImage;
  };
  const std::vector<Case> cases = {
      {"the new map ends at the image end",
       [](StageRun& r) { r.Choice.InjectionOff = r.BUFFER.getSIZE() - r.MAP_BUFFER.getSIZE(); }, true},
      {"the new map ends one byte past it",
       [](StageRun& r) { r.Choice.InjectionOff = r.BUFFER.getSIZE() - r.MAP_BUFFER.getSIZE() + 1; }, false},
      {"no new map", [](StageRun& r) { r.MAP_BUFFER.release(); }, false},
      {"the old map's end before its start", [](StageRun& r) { r.TEMP.MapOff[1] = r.TEMP.MapOff[0] - 1; }, false},
      {"the old map ends past the image", [](StageRun& r) { r.TEMP.MapOff[1] = r.BUFFER.getSIZE() + 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(0, false), 0);
    c.setup(p.run);
    EXPECT_EQ(moveIsInImage(p.run.Choice, p.run.TEMP, p.run.BUFFER, p.run.MAP_BUFFER), c.inImage);
  }
}

TEST(MapFits, EndsInsideTheImageWithoutWrapping) {
  struct Case {
    const char* name;
    uint32_t off;
    uint32_t mapSize;
    bool fits;
  };
  const uint32_t size = 0x1000;
  const std::vector<Case> cases = {
      {"ends at the image end", size - 0x100, 0x100, true},
      {"one byte past it", size - 0xFF, 0x100, false},
      {"an empty map at the image end", size, 0, true},
      {"a sum that would wrap", 0xFFFFFFF0, 0x20, false},
  };
  DynamicArray BUFFER(size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicArray MAP_BUFFER(0);
    MAP_BUFFER.setMEMBLOCK(c.mapSize);
    EXPECT_EQ(mapFitsAt(c.off, BUFFER, MAP_BUFFER), c.fits);
  }
}

// ---------------------------------------------------------------------------
// The four stages in order, as a detailed interactive run calls them.

TEST(Stages, DetailedRunGrowsTheLastMapInPlace) {
  StageRun run(sceneFiveWith({mapWith(5, {0x0010}), mapWith(2, {0x0011})}), 5, 1);
  run.addActors(3);
  run.Choice.Verbose = 'Y';
  run.Choice.FileTableFix = 'Y';
  const Image before = run.rom.Image;
  ASSERT_EQ(run.buildList(), StageResult::Done);
  ASSERT_EQ(run.buildMap(), StageResult::Done);
  ASSERT_NE(run.MAP_BUFFER.getAddress(), nullptr);
  uint32_t off = 0;
  ASSERT_EQ(findPlace(run.Out, run.Choice, run.TEMP, run.BUFFER, run.MAP_BUFFER.getSIZE(), off), StageResult::Done);
  ASSERT_EQ(off, run.map.Start);  // the last thing in the ROM
  run.Choice.InjectionOff = off;
  ASSERT_EQ(placeNewMap(run), StageResult::Done);
  const std::string out = run.Out.str();
  EXPECT_NE(out.find("Automated Injection Offset : " + hex(run.map.Start) + "\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Fixing map pointers in scene file at " + hex(run.scene.Start + run.scene.MapList + 8)),
            std::string::npos)
      << out;

  const uint32_t N = run.MAP_BUFFER.getSIZE();
  Image want = before;
  zero(want, run.map.Start, run.mapSize());
  copyInto(want, run.map.Start, snapshot(run.MAP_BUFFER));
  put32(want, run.scene.Start + run.scene.MapList + 8, run.map.Start);
  put32(want, run.scene.Start + run.scene.MapList + 12, run.map.Start + N);
  putFileEntry(want, static_cast<uint32_t>(run.map.FileTableIndex), run.map.Start, run.map.Start + N, run.map.Start, 0);
  EXPECT_EQ(difference(snapshot(run.BUFFER), want), "");
}

}  // namespace
