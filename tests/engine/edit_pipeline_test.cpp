// The stages of an edit as values, in memory: every refusal of a place
// comes before the apply, with the image as it was loaded, and the checksum
// words travel with the edit. The step machine over them, which keeps their
// order for the compatible front ends, is tested at the edge
// (tests/edge/edit_pipeline_test).
#include "edit_pipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "free_space_finder.h"
#include "list_rebuild.h"
#include "stage_fixtures.h"

namespace {

using namespace stage_tests;

// One edit in memory: the image loaded into a context whose stages write to
// Lines, and one new actor for a map of scene 5, found, scanned and built by
// the value stages as the compatible edit builds it.
struct StagedEdit {
  explicit StagedEdit(const Image& Bytes) {
    romgen::loadInto(Bytes, Context.Image);
    Context.Out = &Lines;
  }
  void buildActor(int32_t Map = 0) {
    MapEdit& edit = Context.edit();
    edit.Choice.Verbose = ANSWER_NO;
    ASSERT_EQ(findScene(Context.Image, Lines, edit, 5), EditOutcome::Ok);
    ASSERT_EQ(pickMap(edit, Map), EditOutcome::Ok);
    ASSERT_EQ(scanMainHeader(Context.Image, Lines, edit), EditOutcome::Ok);
    ASSERT_EQ(headerListOutcome(edit, PROCEDURE_ADD_ACTORS), EditOutcome::Ok);
    edit.Choice.ProcedureType = PROCEDURE_ADD_ACTORS;
    edit.Choice.Add = 1;
    ASSERT_EQ(buildNewList(Lines, edit.Choice, edit.Level, Context.Image, edit.NewList), StageResult::Done);
    ASSERT_EQ(buildNewMapFile(Lines, edit.Choice, edit.Level, Context.Image, edit.NewList, edit.NewMap),
              StageResult::Done);
    ASSERT_NE(edit.NewMap.getAddress(), nullptr);
  }
  std::ostringstream Lines;
  EditContext Context;
};

// Every refusal of a place happens in the placement stage, with the image as
// it was loaded: were a check moved into the apply, the placement would pass
// here and the test fail.
TEST(EditPipeline, PlacementRefusesWithTheImageAsLoaded) {
  const romgen::Rom base = romgen::build(e2e::fixtureSpec());
  const auto& five = base.Scenes.at(5);
  struct Case {
    const char* name;
    std::function<void(Image&)> damage;
    uint32_t offset;  // 0: the finder
    EditOutcome outcome;
    std::string lines;  // what the placement wrote
  };
  const std::vector<Case> cases = {
      // The edge words this refusal from the guard's record.
      {"an offset over another map", [](Image&) {}, five.Maps[1].Start, EditOutcome::OffsetOverwrites, ""},
      {"an offset past the image", [](Image&) {}, static_cast<uint32_t>(base.Image.size()) - 8,
       EditOutcome::OffsetOutOfRange, ""},
      {"the scene's alternate header list outside the image",
       [&](Image& I) {
         // The scene's main header gets a 0x18 command naming a list far
         // past the end of the image.
         romgen::putCommand(I, five.Start, CMD_ALT_HEADERS, 0, 0x02FFFFF0);
       },
       base.DataEnd + 0x100, EditOutcome::OutsideImage,
       "A word of the scene's alternate header list at " + hex(five.Start + 0xFFFFF0) +
           " lies outside the ROM image!\n"},
      {"the finder's place over a scene it does not read",
       [&](Image& I) {
         romgen::put32(I, SCENE_TABLE_OFF + 20 * 109, base.DataEnd + 0x20);
         romgen::put32(I, SCENE_TABLE_OFF + 20 * 109 + 4, base.DataEnd + 0x400);
       },
       0, EditOutcome::NoRoom, kNoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = base.Image;
    c.damage(bytes);
    StagedEdit run(bytes);
    run.buildActor();
    const std::string built = run.Lines.str();
    const EditOutcome placed = c.offset == 0 ? placeMapByFinder(run.Context) : placeMapAt(run.Context, c.offset);
    EXPECT_EQ(placed, c.outcome);
    EXPECT_EQ(run.Lines.str().substr(built.size()), c.lines);
    EXPECT_EQ(difference(snapshot(run.Context.Image), bytes), "") << "a refused place changed the image";
  }
}

TEST(EditPipeline, ChecksumWordsAreRecomputedWhenTheFileTableIsFixedOrTheirAreaChanges) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  struct Case {
    const char* name;
    bool fixFileTable;
    uint32_t offset;
    bool recomputed;
  };
  const std::vector<Case> cases = {
      {"file table fixed", true, rom.DataEnd + 0x100, true},
      {"nothing in the checksummed area changed", false, rom.DataEnd + 0x100, false},
      {"the new map lands in the checksummed area", false, 0x80000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StagedEdit run(rom.Image);
    run.buildActor();
    ASSERT_EQ(placeMapAt(run.Context, c.offset), EditOutcome::Ok);
    bool due = false;
    ASSERT_EQ(applyMapEdit(run.Context, c.fixFileTable, due), EditOutcome::Ok);
    EXPECT_EQ(due, c.recomputed);
    if (due) recomputeChecksumWords(run.Context);
    EXPECT_EQ(run.Context.ChecksumRecomputed, c.recomputed);
    const Image after = snapshot(run.Context.Image);
    EXPECT_TRUE(after == e2e::withChecksumWords(rom.Image, after, c.fixFileTable))
        << "the words at 0x10 are not those the edit must leave";
    EXPECT_EQ(romgen::get32(after, CRC1_OFF) != romgen::get32(rom.Image, CRC1_OFF), c.recomputed);
  }
}

// The plan lists each pointer word once, in the order of its first write,
// with every write to it; the last write's value is the word's.
TEST(EditPlan, WritesToOneWordAreOneWord) {
  const auto write = [](RepairSite Site, uint32_t Which, uint32_t Word, uint32_t Off, uint32_t Old, uint32_t New) {
    return PointerWrite{Site, Which, Word, Off, Old, New};
  };
  struct Case {
    const char* Name;
    std::vector<PointerWrite> Writes;
    std::vector<uint32_t> Offsets;  // of the words, in order
    std::vector<size_t> Sites;      // each word's count of writes
    std::vector<uint32_t> News;
    std::vector<bool> Changes;
  };
  const std::vector<Case> cases = {
      {"one list shared by two headers",
       {write(RepairSite::MainMapList, 0, 0, 0x100, 1, 2), write(RepairSite::MainMapList, 0, 1, 0x104, 3, 4),
        write(RepairSite::AlternateMapList, 0x20, 0, 0x100, 1, 2),
        write(RepairSite::AlternateMapList, 0x20, 1, 0x104, 3, 4)},
       {0x100, 0x104},
       {2, 2},
       {2, 4},
       {true, true}},
      {"separate lists",
       {write(RepairSite::MainMapList, 0, 0, 0x100, 1, 2), write(RepairSite::AlternateMapList, 0x20, 0, 0x108, 1, 2)},
       {0x100, 0x108},
       {1, 1},
       {2, 2},
       {true, true}},
      {"the later write wins",
       {write(RepairSite::MainMapList, 0, 1, 0x104, 3, 4), write(RepairSite::AlternateMapList, 0x20, 1, 0x104, 3, 9)},
       {0x104},
       {2},
       {9},
       {true}},
      {"a word that keeps its value",
       {write(RepairSite::FileTable, 7, 3, 0x13000, 0, 0), write(RepairSite::FileTable, 7, 2, 0x12FFC, 5, 6)},
       {0x13000, 0x12FFC},
       {1, 1},
       {0, 6},
       {false, true}},
      {"nothing", {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<PlannedWord> words = plannedWords(c.Writes);
    ASSERT_EQ(words.size(), c.Offsets.size());
    for (size_t k = 0; k < words.size(); ++k) {
      EXPECT_EQ(words[k].Off, c.Offsets[k]);
      EXPECT_EQ(words[k].Sites.size(), c.Sites[k]);
      EXPECT_EQ(words[k].New, c.News[k]);
      EXPECT_EQ(words[k].changes(), c.Changes[k]);
      for (const PointerWrite& site : words[k].Sites) EXPECT_EQ(site.Off, words[k].Off);
    }
  }
}

}  // namespace
