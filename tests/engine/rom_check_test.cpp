// The consistency check: the demo's sample image is clean, and each kind of
// finding is found on an image damaged in just that way. And the whole
// ROM's overview with every map's headers, against what the builder put
// there.
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checksum.h"
#include "rom_check.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "run_records.h"
#include "scene_analysis.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace {

// Writes the checksum words the image's bytes call for, as an edit does.
void sealChecksum(std::vector<uint8_t>& Image) {
  DynamicArray buffer(0);
  romgen::loadInto(Image, buffer);
  BootVariant variant = BootVariant::Unknown;
  detectBootVariant(buffer, variant);
  Checksum sum{};
  computeChecksum(buffer, variant == BootVariant::Unknown ? BootVariant::V6105 : variant, sum);
  romgen::put32(Image, CRC1_OFF, sum.CRC1);
  romgen::put32(Image, CRC2_OFF, sum.CRC2);
}

std::vector<Finding> check(const std::vector<uint8_t>& Image) {
  DynamicArray buffer(0);
  romgen::loadInto(Image, buffer);
  return checkRom(buffer);
}

std::string listed(const std::vector<Finding>& Found) {
  std::string text;
  for (const Finding& f : Found) text += std::string(findingKindName(f.Kind)) + ": " + f.Text + "\n";
  return text;
}

// The ROM offset of the first command with Code in the header at Start.
uint32_t commandAt(const std::vector<uint8_t>& Image, uint32_t Start, uint8_t Code) {
  for (uint32_t at = Start;; at += COMMAND_SIZE) {
    if (romgen::get8(Image, at) == Code) return at;
    if (romgen::get8(Image, at) == CMD_END) std::abort();  // the fixture lacks the command
  }
}

uint32_t fileTableEntry(int Index) { return FILE_TABLE_OFF + FILE_ENTRY_SIZE * static_cast<uint32_t>(Index); }

TEST(RomCheck, TheSampleImageIsClean) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  EXPECT_EQ(listed(check(rom.Image)), "");
}

TEST(RomCheck, EachPlantedDefectIsFoundAndNothingElse) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const romgen::SceneLayout& five = rom.Scenes.at(5);
  const romgen::SceneLayout& twelve = rom.Scenes.at(12);
  const romgen::MapLayout& lone = twelve.Maps.at(0);
  const auto size = static_cast<uint32_t>(rom.Image.size());
  const uint32_t sceneEntry12 = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * 12;
  const uint32_t loneEntry = twelve.Start + twelve.MapList;
  using Image = std::vector<uint8_t>;

  struct Case {
    const char* Name;
    std::function<void(Image&)> Damage;
    FindingKind Kind;
    size_t Count;
    const char* Says;           // a part of the finding's line
    bool KeepChecksum = false;  // the damage is to the checksum words themselves
  };
  const std::vector<Case> cases = {
      {"a scene ending before it starts", [&](Image& I) { romgen::put32(I, sceneEntry12 + 4, twelve.Start - 0x10); },
       FindingKind::SceneTableEntry, 1, "scene 12"},
      {"a scene past the image's end", [&](Image& I) { romgen::put32(I, sceneEntry12 + 4, size + 0x100); },
       FindingKind::SceneTableEntry, 1, "outside the image"},
      {"a scene header without its end command",
       [&](Image& I) { romgen::put8(I, commandAt(I, twelve.Start, CMD_END), 0x15); }, FindingKind::HeaderWithoutEnd, 1,
       "the main header of scene 12"},
      {"a map header without its end command",
       [&](Image& I) { romgen::put8(I, commandAt(I, lone.Start, CMD_END), 0x15); }, FindingKind::HeaderWithoutEnd, 1,
       "the main header of map 0 of scene 12"},
      {"a map alternate header without its end command",
       [&](Image& I) {
         // Its end command moves past the map's end: still accepted by the
         // list rule (32 commands), but not inside the file.
         const romgen::MapLayout& map = five.Maps.at(0);
         const uint32_t header = map.Start + map.Alternates.at(1).Offset;
         const uint32_t end = commandAt(I, header, CMD_END);
         romgen::put8(I, end, 0x15);
         uint32_t past = header;
         while (past < map.End) past += COMMAND_SIZE;
         romgen::put8(I, past, CMD_END);
       },
       FindingKind::HeaderWithoutEnd, 1, "alternate header"},
      {"a map list outside its scene file",
       [&](Image& I) {
         // Into the zeros past the last file: the list names no map at all.
         romgen::put32(I, commandAt(I, twelve.Start, CMD_MAP_LIST) + COMMAND_POINTER,
                       0x02000000u | (rom.DataEnd + 0x100 - twelve.Start));
       },
       FindingKind::MapListOutsideScene, 1, "scene 12"},
      {"a map past the image's end", [&](Image& I) { romgen::put32(I, loneEntry + 4, size + 0x10); },
       FindingKind::MapOutsideImage, 1, "map 0 of scene 12"},
      {"a map ending before it starts", [&](Image& I) { romgen::put32(I, loneEntry + 4, lone.Start - 0x10); },
       FindingKind::MapOutsideImage, 1, "ends before it starts"},
      // The sample names every byte: the file crosses the scene table, the
      // file table entry that names the table and the one after it.
      {"an actor file overlapping the end of the scene table",
       [&](Image& I) {
         romgen::put32(I, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * 7, SCENE_TABLE_END - 0x10);
         romgen::put32(I, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * 7 + 4, SCENE_TABLE_END + 0x10);
       },
       FindingKind::PartialOverlap, 3, "actor table entry 7's file"},
      {"a map without a file table entry",
       [&](Image& I) { romgen::put32(I, fileTableEntry(lone.FileTableIndex), lone.Start + 0x10); },
       FindingKind::FileTableEntry, 1, "has no file table entry"},
      {"a file table entry with another end",
       [&](Image& I) { romgen::put32(I, fileTableEntry(lone.FileTableIndex) + 12, lone.Start + 0x10); },
       FindingKind::FileTableEntry, 1, "disagrees with map 0 of scene 12"},
      {"a file table entry stored elsewhere",
       [&](Image& I) { romgen::put32(I, fileTableEntry(lone.FileTableIndex) + 8, rom.DataEnd + 0x100); },
       FindingKind::FileTableEntry, 1, "disagrees"},
      {"an alternate header's map list naming another place",
       [&](Image& I) {
         const uint32_t entry = five.Start + five.AltMapLists.at(0) + MAP_ENTRY_SIZE * 1;
         romgen::put32(I, entry + 4, romgen::get32(I, entry + 4) + 0x10);
       },
       FindingKind::AlternateMapList, 1, "map 1's entry"},
      {"an alternate header list running off the image",
       [&](Image& I) {
         romgen::put32(I, commandAt(I, five.Start, CMD_ALT_HEADERS) + COMMAND_POINTER,
                       0x02000000u | (size - 8 - five.Start));
       },
       FindingKind::AlternateHeaderList, 1, "scene 5"},
      {"stale checksum words", [&](Image& I) { romgen::put32(I, CRC2_OFF, romgen::get32(I, CRC2_OFF) ^ 1); },
       FindingKind::ChecksumWords, 1, "stale", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Image image = rom.Image;
    sealChecksum(image);
    c.Damage(image);
    if (!c.KeepChecksum) sealChecksum(image);
    const std::vector<Finding> found = check(image);
    ASSERT_EQ(found.size(), c.Count) << listed(found);
    for (const Finding& f : found) {
      EXPECT_EQ(f.Kind, c.Kind) << listed(found);
      EXPECT_NE(f.Text.find(c.Says), std::string::npos) << f.Text;
    }
  }
}

TEST(RomCheck, OverlapsThatAreNotPartialAreNotFindings) {
  romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const romgen::MapLayout& map = rom.Scenes.at(12).Maps.at(0);
  // An object file exactly one map (one file named twice), an actor file
  // inside another map: neither is a fault.
  romgen::put32(rom.Image, OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * 9, map.Start);
  romgen::put32(rom.Image, OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * 9 + 4, map.End);
  romgen::put32(rom.Image, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * 9, map.Start + 0x8);
  romgen::put32(rom.Image, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * 9 + 4, map.End - 0x8);
  sealChecksum(rom.Image);
  EXPECT_EQ(listed(check(rom.Image)), "");
}

// The image is untrusted: whatever its headers, lists and tables say, the
// check and what info reads stay inside it (the sanitizer build sees every
// byte read). Each word at the start of every described scene and map file,
// and of the tables' first entries, is set in turn to a pointer far away, an
// offset at the top of a scene file, the image's last word, and a map list
// command of 255 maps; then the image is cut just after the scene table.
TEST(RomCheck, DamagedImagesAreReadWithinTheImage) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  DynamicArray buffer(0);
  romgen::loadInto(rom.Image, buffer);
  const auto size = static_cast<uint32_t>(rom.Image.size());
  std::vector<uint32_t> places;
  for (const auto& [number, scene] : rom.Scenes) {
    if (scene.Maps.empty()) continue;
    for (uint32_t k = 0; k < 0x40; k += 4) places.push_back(scene.Start + k);
    for (const romgen::MapLayout& map : scene.Maps) {
      for (uint32_t k = 0; k < 0x40; k += 4) places.push_back(map.Start + k);
    }
  }
  for (uint32_t k = 0; k < 0x20; k += 4) {
    places.push_back(SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * 5 + k);
    places.push_back(FILE_TABLE_OFF + k);
    places.push_back(ACTOR_TABLE_OFF + k);
  }
  const uint32_t values[] = {0xFFFFFFFF, 0x02FFFFF8, size - 4, 0x04FF0000};
  // The stages' lines about the damage go to a stream nobody reads.
  std::ostringstream lines;
  size_t findings = 0;
  for (uint32_t place : places) {
    uint32_t kept = 0;
    ASSERT_TRUE(readWord32(buffer, place, kept));
    for (uint32_t value : values) {
      writeWord32(buffer, place, value);
      findings += checkRom(buffer).size();
      const RomOverview overview = readRomOverview(buffer, true);
      ASSERT_EQ(overview.Scenes.size(), static_cast<size_t>(SCENE_COUNT));
      for (int32_t scene : {5, 12, 40}) {
        Selection choice;
        choice.Scene = scene;
        choice.Verbose = ANSWER_NO;
        LevelInfo level(0, 0, 0, 0, 0, 0);
        if (lookUpScene(lines, choice, level, buffer) != StageResult::Done) continue;
        std::vector<uint32_t> headers;
        readSceneAlternateHeaders(buffer, level, headers);
        for (const MapOverview& map : readMapOverviews(buffer, choice, level)) {
          choice.Map = map.Map;
          LevelInfo header = level;
          if (scanMapHeader(lines, choice, header, buffer) != StageResult::Done) continue;
          HeaderContents contents;
          readHeaderContents(buffer, header, contents);
        }
      }
    }
    writeWord32(buffer, place, kept);
  }
  EXPECT_GT(findings, 0u) << "the damage should have been found somewhere";

  std::vector<uint8_t> cut(rom.Image.begin(), rom.Image.begin() + SCENE_TABLE_END);
  romgen::loadInto(cut, buffer);
  const std::vector<Finding> found = checkRom(buffer);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().Kind, FindingKind::SceneTableEntry) << found.front().Text;
  EXPECT_FALSE(readRomOverview(buffer).Scenes.at(5).Readable);
}

// The overview with maps holds, for every scene the builder described, each
// map's range, its alternate headers and every header's lists exactly as
// the builder laid them out; the overview without maps holds no maps, and
// both agree on everything else.
TEST(RomOverview, EveryMapsHeadersAreReadAsTheBuilderLaidThemOut) {
  const romgen::RomSpec plan = romgen::classicSampleSpec();
  const romgen::Rom rom = romgen::build(plan);
  DynamicArray buffer(0);
  romgen::loadInto(rom.Image, buffer);
  testing_support::CaptureStdout quiet;
  const RomOverview all = readRomOverview(buffer, true);
  const RomOverview plain = readRomOverview(buffer);
  EXPECT_EQ(quiet.text(), "") << "the stages print nothing on a sound image";
  ASSERT_EQ(all.Scenes.size(), static_cast<size_t>(SCENE_COUNT));
  for (int32_t s = 0; s < SCENE_COUNT; ++s) {
    SCOPED_TRACE("scene " + std::to_string(s));
    const SceneOverview& scene = all.Scenes[static_cast<size_t>(s)];
    EXPECT_TRUE(plain.Scenes[static_cast<size_t>(s)].MapDetails.empty());
    EXPECT_EQ(plain.Scenes[static_cast<size_t>(s)].Maps, scene.Maps);
    ASSERT_TRUE(scene.Readable);
    const auto described = plan.Scenes.find(s);
    if (described == plan.Scenes.end()) {
      EXPECT_TRUE(scene.MapDetails.empty());
      continue;
    }
    const romgen::SceneLayout& layout = rom.Scenes.at(s);
    ASSERT_EQ(scene.MapDetails.size(), described->second.Maps.size());
    for (size_t m = 0; m < scene.MapDetails.size(); ++m) {
      SCOPED_TRACE("map " + std::to_string(m));
      const MapOverview& map = scene.MapDetails[m];
      const romgen::MapSpec& mapPlan = described->second.Maps[m];
      const romgen::MapLayout& mapLayout = layout.Maps[m];
      EXPECT_EQ(map.Map, static_cast<int32_t>(m));
      ASSERT_TRUE(map.Readable);
      EXPECT_EQ(map.Start, mapLayout.Start);
      EXPECT_EQ(map.End, mapLayout.End);
      ASSERT_TRUE(map.AlternateHeadersReadable);
      ASSERT_EQ(map.Headers.size(), 1 + mapPlan.Alternates.size());
      for (size_t h = 0; h < map.Headers.size(); ++h) {
        SCOPED_TRACE("header " + std::to_string(static_cast<int>(h) - 1));
        const HeaderOverview& header = map.Headers[h];
        const romgen::MapHeaderSpec& headerPlan = h == 0 ? mapPlan.Main : mapPlan.Alternates[h - 1];
        EXPECT_EQ(header.Header, static_cast<int32_t>(h) - 1);
        EXPECT_EQ(header.Offset, h == 0 ? 0u : mapLayout.Alternates[h - 1].Offset);
        if (h > 0) {
          EXPECT_EQ(header.Offset, map.AlternateHeaders[h - 1]);
        }
        ASSERT_TRUE(header.Readable) << header.Problem;
        EXPECT_EQ(header.Contents.HasList[kActorList], headerPlan.HasActorList);
        EXPECT_EQ(header.Contents.HasList[kObjectList], headerPlan.HasObjectList);
        // A shared list reads as the entries of the header it is shared
        // with.
        const auto planOf = [&](int Header) -> const romgen::MapHeaderSpec& {
          return Header == 0 ? mapPlan.Main : mapPlan.Alternates[static_cast<size_t>(Header) - 1];
        };
        const auto sharedPart = [](const auto& Entries, const romgen::MapHeaderSpec::SharedList& Share) {
          const auto first = Entries.begin() + Share.First;
          return std::vector(first, Share.Count < 0 ? Entries.end() : first + Share.Count);
        };
        const std::vector<romgen::Actor> actors =
            headerPlan.ShareActors.Header < 0
                ? headerPlan.Actors
                : sharedPart(planOf(headerPlan.ShareActors.Header).Actors, headerPlan.ShareActors);
        const std::vector<uint16_t> objects =
            headerPlan.ShareObjects.Header < 0
                ? headerPlan.Objects
                : sharedPart(planOf(headerPlan.ShareObjects.Header).Objects, headerPlan.ShareObjects);
        ASSERT_EQ(header.Contents.Actors.size(), actors.size());
        for (size_t a = 0; a < actors.size(); ++a) {
          romgen::Actor read{};
          storeActorEntry(header.Contents.Actors[a], read.data());
          EXPECT_EQ(read, actors[a]) << "actor " << a;
        }
        EXPECT_EQ(header.Contents.Objects, objects);
      }
    }
  }
  EXPECT_EQ(all.FinderOffset, plain.FinderOffset);
  EXPECT_TRUE(all.Checksum.matches());
}

// Damage a header can have: each is reported unreadable with its reason,
// the map's other headers and the other maps still read; a map whose list
// entry names a place at the image's end has only its main header, which
// is unreadable.
TEST(RomOverview, UnreadableHeadersAreReportedNotSkipped) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const romgen::MapLayout& zero = rom.Scenes.at(5).Maps.at(0);
  const romgen::SceneLayout& forty = rom.Scenes.at(40);
  const auto size = static_cast<uint32_t>(rom.Image.size());
  std::vector<uint8_t> image = rom.Image;
  // Map 0 of scene 5: the night header's actor list far past the image.
  romgen::put32(image, zero.Start + zero.Alternates.at(0).ActorCommand + COMMAND_POINTER, 0x03FFFFF0);
  // Map 1 of scene 40: its list entry names the image's last 16 bytes, zeros
  // without an end command.
  const uint32_t entry = forty.Start + forty.MapList + MAP_ENTRY_SIZE * 1;
  romgen::put32(image, entry, size - 0x10);
  romgen::put32(image, entry + 4, size);
  DynamicArray buffer(0);
  romgen::loadInto(image, buffer);
  testing_support::CaptureStdout quiet;
  const RomOverview all = readRomOverview(buffer, true);
  EXPECT_EQ(quiet.text(), "") << "the overview prints nothing, even of a damaged image";

  const MapOverview& damaged = all.Scenes.at(5).MapDetails.at(0);
  ASSERT_EQ(damaged.Headers.size(), 3u);
  EXPECT_TRUE(damaged.Headers[0].Readable);
  EXPECT_FALSE(damaged.Headers[1].Readable);
  EXPECT_NE(damaged.Headers[1].Problem.find("actor list"), std::string::npos) << damaged.Headers[1].Problem;
  EXPECT_FALSE(damaged.Headers[1].Contents.HasList[kObjectList]) << "an unreadable header holds no half contents";
  EXPECT_TRUE(damaged.Headers[2].Readable);
  EXPECT_EQ(damaged.Headers[2].Contents.Objects, (std::vector<uint16_t>{0x0003, 0x0015}));
  EXPECT_EQ(all.Scenes.at(5).MapDetails.at(1).Headers.size(), 1u);
  EXPECT_TRUE(all.Scenes.at(5).MapDetails.at(1).Headers[0].Readable);

  const MapOverview& atTheEnd = all.Scenes.at(40).MapDetails.at(1);
  EXPECT_TRUE(atTheEnd.Readable);
  EXPECT_FALSE(atTheEnd.AlternateHeadersReadable);
  ASSERT_EQ(atTheEnd.Headers.size(), 1u);
  EXPECT_EQ(atTheEnd.Headers[0].Header, -1);
  EXPECT_FALSE(atTheEnd.Headers[0].Readable);
  EXPECT_EQ(atTheEnd.Headers[0].Problem,
            "the main header at file offset 0x0 of map 1 of scene 40 has no end command inside the image");
  EXPECT_TRUE(all.Scenes.at(40).MapDetails.at(0).Headers.at(0).Readable);
}

TEST(RomCheck, FindingKindsHaveTheirScriptNames) {
  EXPECT_STREQ(findingKindName(FindingKind::SceneTableEntry), "scene_table_entry");
  EXPECT_STREQ(findingKindName(FindingKind::AlternateHeaderList), "alternate_header_list");
  EXPECT_STREQ(findingKindName(FindingKind::HeaderWithoutEnd), "header_without_end");
  EXPECT_STREQ(findingKindName(FindingKind::MapListOutsideScene), "map_list_outside_scene");
  EXPECT_STREQ(findingKindName(FindingKind::MapOutsideImage), "map_outside_image");
  EXPECT_STREQ(findingKindName(FindingKind::PartialOverlap), "partial_overlap");
  EXPECT_STREQ(findingKindName(FindingKind::FileTableEntry), "file_table_entry");
  EXPECT_STREQ(findingKindName(FindingKind::AlternateMapList), "alternate_map_list");
  EXPECT_STREQ(findingKindName(FindingKind::ChecksumWords), "checksum_words");
}

}  // namespace
