// The stale file table entry: after an edit without the file table fix the
// moved map and the entry that still names its old place are paired only
// when that is certain; the planned repair then leaves the image exactly as
// the edit with the fix would have, and the check clean. Every way the
// pairing can be uncertain gives no pair and says why, and the check's
// finding then names no entry.
#include "file_table_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "checksum.h"
#include "edit_steps.h"
#include "rom_run.h"
#include "rom_check.h"
#include "rom_layout.h"
#include "run_records.h"
#include "synthetic_rom.h"
#include "fixtures.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::CaptureStdout;

using e2e::snapshot;

// Adds one actor to the main header of a map, in memory, through the edit
// pipeline, the finder choosing the place.
Bytes addActor(const Bytes& Image, int32_t Scene, int32_t Map, bool FixFileTable) {
  RomRun edit;
  romgen::loadInto(Image, edit.Image);
  edit.RomPath = "rom.z64";
  edit.edit().Choice.Verbose = ANSWER_NO;
  CaptureStdout quiet;
  EditSteps steps{edit};
  EXPECT_EQ(useLoadedImage(steps), EditOutcome::Ok);
  EXPECT_EQ(chooseScene(steps, Scene), EditOutcome::Ok);
  EXPECT_EQ(chooseMap(steps, Map), EditOutcome::Ok);
  EXPECT_EQ(chooseMainHeader(steps), EditOutcome::Ok);
  EXPECT_EQ(chooseContent(steps, PROCEDURE_ADD_ACTORS, 1), EditOutcome::Ok);
  EXPECT_EQ(buildNewMap(steps), EditOutcome::Ok);
  EXPECT_EQ(placeByFinder(steps), EditOutcome::Ok);
  EXPECT_EQ(applyEdit(steps, FixFileTable), EditOutcome::Ok);
  return snapshot(edit.Image);
}

// Moves a map by hand to To as a map of Size bytes (its first bytes, zeros
// after them): every map list of its scene names the new place, the old
// bytes are cleared, the file table is left alone.
void moveByHand(Bytes& Image, const romgen::SceneLayout& Scene, size_t Map, uint32_t To, uint32_t Size) {
  const romgen::MapLayout& map = Scene.Maps.at(Map);
  const Bytes bytes(Image.begin() + map.Start, Image.begin() + map.End);
  std::fill(Image.begin() + map.Start, Image.begin() + map.End, 0);
  std::copy_n(bytes.begin(), std::min<size_t>(Size, bytes.size()), Image.begin() + To);
  std::vector<uint32_t> lists{Scene.MapList};
  lists.insert(lists.end(), Scene.AltMapLists.begin(), Scene.AltMapLists.end());
  for (uint32_t list : lists) {
    const uint32_t entry = Scene.Start + list + MAP_ENTRY_SIZE * static_cast<uint32_t>(Map);
    romgen::put32(Image, entry, To);
    romgen::put32(Image, entry + 4, To + Size);
  }
}

uint32_t entryOffset(int Number) { return FILE_TABLE_OFF + FILE_ENTRY_SIZE * static_cast<uint32_t>(Number); }

struct Loaded {
  explicit Loaded(const Bytes& Image) { romgen::loadInto(Image, buffer); }
  DynamicArray buffer{0};
};

// The repair, planned and applied, gives the image the edit with the file
// table fix gives, for maps with and without alternate headers and with the
// scene's alternate map lists; the check, clean after it, named the entry
// before it.
TEST(StaleFileEntry, ACertainPairIsRepairedAsTheFileTableFixWouldHave) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const std::vector<std::pair<int32_t, int32_t>> maps = {{12, 0}, {5, 0}, {5, 2}, {40, 0}};
  for (const auto& [scene, map] : maps) {
    SCOPED_TRACE("map " + std::to_string(map) + " of scene " + std::to_string(scene));
    const romgen::MapLayout& old = rom.Scenes.at(scene).Maps.at(static_cast<size_t>(map));
    const Bytes stale = addActor(rom.Image, scene, map, false);
    const Bytes fixed = addActor(rom.Image, scene, map, true);
    Loaded loaded(stale);

    const StaleEntryPairing pairing = pairStaleFileEntry(loaded.buffer);
    ASSERT_TRUE(pairing.Certain) << pairing.Reason;
    EXPECT_EQ(pairing.Reason, "");
    EXPECT_EQ(pairing.Scene, scene);
    EXPECT_EQ(pairing.Map, map);
    const uint32_t listEntry = rom.Scenes.at(scene).Start + rom.Scenes.at(scene).MapList + MAP_ENTRY_SIZE * map;
    EXPECT_EQ(pairing.MapStart, romgen::get32(stale, listEntry));
    EXPECT_EQ(pairing.MapEnd, romgen::get32(stale, listEntry + 4));
    EXPECT_NE(pairing.MapStart, old.Start) << "the map should have moved";
    EXPECT_EQ(pairing.Entry, static_cast<uint32_t>(old.FileTableIndex));
    EXPECT_EQ(pairing.EntryOffset, entryOffset(old.FileTableIndex));
    EXPECT_EQ(pairing.Words.VirtualStart, old.Start);
    EXPECT_EQ(pairing.Words.VirtualEnd, old.End);
    EXPECT_EQ(pairing.Words.PhysicalStart, old.Start);
    EXPECT_EQ(pairing.Words.PhysicalEnd, 0u);

    const std::vector<Finding> before = checkRom(loaded.buffer);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].Kind, FindingKind::FileTableEntry);
    EXPECT_NE(before[0].Text.find("has no file table entry"), std::string::npos) << before[0].Text;
    EXPECT_NE(before[0].Text.find("its stale entry is file table entry " + std::to_string(old.FileTableIndex) + " at "),
              std::string::npos)
        << before[0].Text;

    StaleEntryRepair plan;
    ASSERT_TRUE(planStaleEntryRepair(loaded.buffer, pairing, plan));
    EXPECT_TRUE(snapshot(loaded.buffer) == stale) << "planning only reads";
    ASSERT_EQ(plan.Writes.size(), 4u);
    const uint32_t olds[4] = {old.Start, old.End, old.Start, 0};
    const uint32_t news[4] = {pairing.MapStart, pairing.MapEnd, pairing.MapStart, 0};
    for (uint32_t w = 0; w < 4; ++w) {
      EXPECT_EQ(plan.Writes[w].Offset, entryOffset(old.FileTableIndex) + 4 * w);
      EXPECT_EQ(plan.Writes[w].Old, olds[w]);
      EXPECT_EQ(plan.Writes[w].New, news[w]);
    }
    ASSERT_TRUE(plan.Summed);
    EXPECT_EQ(plan.OldChecksum.CRC1, romgen::get32(stale, CRC1_OFF));
    EXPECT_EQ(plan.NewChecksum.CRC1, romgen::get32(fixed, CRC1_OFF));
    EXPECT_EQ(plan.NewChecksum.CRC2, romgen::get32(fixed, CRC2_OFF));

    ASSERT_TRUE(applyStaleEntryRepair(loaded.buffer, plan));
    EXPECT_TRUE(snapshot(loaded.buffer) == fixed) << "not the image the edit with the fix leaves";
    EXPECT_TRUE(checkRom(loaded.buffer).empty());
    EXPECT_FALSE(applyStaleEntryRepair(loaded.buffer, plan)) << "the old words are gone: a second apply refuses";
    EXPECT_TRUE(snapshot(loaded.buffer) == fixed);
  }
}

// A map moved by hand to a place the same size as before: an entry no
// larger than the map is one that equals it.
TEST(StaleFileEntry, AnEntryAsLargeAsTheMapPairs) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const romgen::MapLayout& map = rom.Scenes.at(12).Maps.at(0);
  Bytes image = rom.Image;
  moveByHand(image, rom.Scenes.at(12), 0, rom.DataEnd + 0x100, map.End - map.Start);
  const StaleEntryPairing pairing = pairStaleFileEntry(Loaded(image).buffer);
  EXPECT_TRUE(pairing.Certain) << pairing.Reason;
  EXPECT_EQ(pairing.Entry, static_cast<uint32_t>(map.FileTableIndex));
}

TEST(StaleFileEntry, UncertainPairingsGiveNoPairAndSayWhy) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const romgen::MapLayout& lone = rom.Scenes.at(12).Maps.at(0);
  const Bytes edited = addActor(rom.Image, 12, 0, false);
  const uint32_t tail = static_cast<uint32_t>(edited.size()) - 0x1000;  // zeros past the new map

  // Scene 12's map padded to 0x400 bytes, for an entry larger than the map
  // after a move by hand at its natural size.
  romgen::RomSpec padded = romgen::classicSampleSpec();
  padded.Scenes.at(12).Maps.at(0).Size = 0x400;
  const romgen::Rom large = romgen::build(padded);
  Bytes shrunk = large.Image;
  moveByHand(shrunk, large.Scenes.at(12), 0, large.DataEnd + 0x100, lone.End - lone.Start);

  struct Case {
    const char* Name;
    Bytes Image;
    uint32_t Missing;  // maps without an entry
    std::string Says;  // a part of the reason
  };
  const std::vector<Case> cases = {
      {"nothing moved", rom.Image, 0, "every map in the map lists has a file table entry"},
      {"two maps without entries", addActor(edited, 40, 0, false), 2, "2 maps have no file table entry"},
      {"two candidate entries",
       [&] {
         Bytes image = edited;
         const uint32_t at = entryOffset(1500);
         romgen::put32(image, at, tail);
         romgen::put32(image, at + 4, tail + 0x40);
         romgen::put32(image, at + 8, tail);
         return image;
       }(),
       1, "entries " + std::to_string(lone.FileTableIndex) + " and 1500 could each be the stale entry"},
      {"the old bytes do not read as zeros",
       [&] {
         Bytes image = edited;
         romgen::put8(image, lone.Start + 0x21, 0x5A);
         return image;
       }(),
       1, "no file table entry outside the map lists has bytes that read as zeros"},
      {"a stored end past the image",
       [&] {
         Bytes image = edited;
         romgen::put32(image, entryOffset(lone.FileTableIndex) + 12, static_cast<uint32_t>(image.size()) + 0x10);
         return image;
       }(),
       1, "no file table entry outside the map lists has bytes that read as zeros"},
      {"the entry is larger than the map", shrunk, 1,
       "entry " + std::to_string(large.Scenes.at(12).Maps.at(0).FileTableIndex) +
           " reads as zeros and no map list names it, but it is larger than map 0 of scene 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Loaded loaded(c.Image);
    const StaleEntryPairing pairing = pairStaleFileEntry(loaded.buffer);
    EXPECT_FALSE(pairing.Certain);
    EXPECT_NE(pairing.Reason.find(c.Says), std::string::npos) << pairing.Reason;
    EXPECT_EQ(pairing.MapsWithoutEntry, c.Missing);
    EXPECT_EQ(pairing.HasMap, c.Missing == 1);
    StaleEntryRepair plan;
    EXPECT_FALSE(planStaleEntryRepair(loaded.buffer, pairing, plan));
    EXPECT_TRUE(plan.Writes.empty());
    for (const Finding& f : checkRom(loaded.buffer)) {
      EXPECT_EQ(f.Text.find("stale entry"), std::string::npos) << f.Text;
    }
  }
}

// A plan whose words no longer hold what it read changes nothing.
TEST(StaleFileEntry, AStalePlanWritesNothing) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const Bytes edited = addActor(rom.Image, 12, 0, false);
  Loaded loaded(edited);
  StaleEntryRepair plan;
  ASSERT_TRUE(planStaleEntryRepair(loaded.buffer, pairStaleFileEntry(loaded.buffer), plan));
  const uint32_t last = plan.Writes.back().Offset;
  writeWord32(loaded.buffer, last, 0x12345678);
  const Bytes changed = snapshot(loaded.buffer);
  EXPECT_FALSE(applyStaleEntryRepair(loaded.buffer, plan));
  EXPECT_TRUE(snapshot(loaded.buffer) == changed);
  plan.Writes.back().Offset = static_cast<uint32_t>(edited.size()) - 2;
  plan.Writes.back().Old = 0;
  EXPECT_FALSE(applyStaleEntryRepair(loaded.buffer, plan)) << "a word outside the image";
  EXPECT_TRUE(snapshot(loaded.buffer) == changed);
}

// Whatever the image's tables say, the pairing stays inside the image: the
// file table cut short, and entries naming ranges past the end.
TEST(StaleFileEntry, DamagedImagesAreReadWithinTheImage) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const Bytes edited = addActor(rom.Image, 12, 0, false);
  const Bytes cut(edited.begin(), edited.begin() + FILE_TABLE_OFF + 0x100);
  const StaleEntryPairing short_ = pairStaleFileEntry(Loaded(cut).buffer);
  EXPECT_FALSE(short_.Certain);
  EXPECT_EQ(short_.Reason, "the file table does not lie inside the image");
  EXPECT_EQ(short_.MapsWithoutEntry, 0u);
  Bytes wild = edited;
  for (uint32_t e = 1400; e < 1532; ++e) {
    romgen::put32(wild, entryOffset(static_cast<int>(e)), 0xFFFFFF00u + e);
    romgen::put32(wild, entryOffset(static_cast<int>(e)) + 4, 0xFFFFFFFFu);
    romgen::put32(wild, entryOffset(static_cast<int>(e)) + 8, 0xFFFFFF00u + e);
  }
  const StaleEntryPairing pairing = pairStaleFileEntry(Loaded(wild).buffer);
  EXPECT_TRUE(pairing.Certain) << "entries past the image are no candidates: " << pairing.Reason;
}

}  // namespace
