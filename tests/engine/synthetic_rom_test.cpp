// The synthetic ROM builder itself: the boot code it forges, the checksum
// words it stores, the entries and filler that name every byte, and the
// consistency of the demo's sample image.

#include "synthetic_rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "checksum.h"
#include "rom_layout.h"

namespace {

using Image = std::vector<uint8_t>;

// Deterministic filler bytes (xorshift32, a byte per step).
Image noise(size_t Length, uint32_t Seed) {
  Image bytes(Length);
  uint32_t s = Seed;
  for (uint8_t& b : bytes) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = static_cast<uint8_t>(s >> 11);
  }
  return bytes;
}

Image text(const std::string& Text) { return Image(Text.begin(), Text.end()); }

uint32_t crcOf(const Image& Bytes) { return crc32(Bytes.data(), Bytes.size()); }

Image withTail(Image Bytes, const std::array<uint8_t, 4>& Tail) {
  Bytes.insert(Bytes.end(), Tail.begin(), Tail.end());
  return Bytes;
}

// --- The CRC-32 forge --------------------------------------------------------

TEST(Crc32Tail, GivesExactlyTheWantedCrcForEveryPrefix) {
  struct Prefix {
    const char* Name;
    Image Bytes;
  };
  const std::vector<Prefix> prefixes = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"check text", text("123456789")},
      {"all ones", Image(64, 0xFF)},
      {"boot code length", noise(0xFFC - 0x40, 0xC0FFEE)},
  };
  const uint32_t targets[] = {0x00000000u, 0xFFFFFFFFu, 0x98BC2C86u, 0xCBF43926u, 0x12345678u, 0x80000001u};
  for (const Prefix& prefix : prefixes) {
    for (uint32_t target : targets) {
      SCOPED_TRACE(std::string(prefix.Name) + ", target " + std::to_string(target));
      const std::array<uint8_t, 4> tail = romgen::crc32Tail(crcOf(prefix.Bytes), target);
      EXPECT_EQ(crcOf(withTail(prefix.Bytes, tail)), target);
    }
  }
}

TEST(Crc32Tail, FindsTheOnlyTailThatGivesACrc) {
  // Four appended bytes map one to one onto the CRC: starting from the CRC a
  // tail gives, the forge must find that very tail.
  const Image prefix = noise(200, 7);
  for (uint32_t seed = 1; seed <= 64; ++seed) {
    const Image tailBytes = noise(4, seed * 0x9E3779B9u);
    const std::array<uint8_t, 4> tail = {tailBytes[0], tailBytes[1], tailBytes[2], tailBytes[3]};
    SCOPED_TRACE(seed);
    EXPECT_EQ(romgen::crc32Tail(crcOf(prefix), crcOf(withTail(prefix, tail))), tail);
  }
}

TEST(Crc32Tail, ForgedBootCodeIsRecognisedAsEachVariant) {
  struct Case {
    uint32_t BootCrc;
    BootVariant Expected;
  };
  // The CRC-32 of bytes 0x40..0xFFF of each boot code release.
  const Case cases[] = {
      {0x6170A4A1u, BootVariant::V6101}, {0x009E9EA3u, BootVariant::V6101}, {0x90BB6CB5u, BootVariant::V6102},
      {0x0B050EE0u, BootVariant::V6103}, {0x98BC2C86u, BootVariant::V6105}, {0xACC8580Au, BootVariant::V6106},
  };
  Image image = noise(CHECKSUM_END, 99);
  const uint32_t tailOff = CHECKSUM_START - 4;
  const uint32_t prefixCrc = crc32(image.data() + BOOT_CODE_START, tailOff - BOOT_CODE_START);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Expected));
    const std::array<uint8_t, 4> tail = romgen::crc32Tail(prefixCrc, c.BootCrc);
    std::copy(tail.begin(), tail.end(), image.begin() + tailOff);
    EXPECT_EQ(detectBootVariant(image.data()), c.Expected);
  }
}

// --- Checksum words ----------------------------------------------------------

TEST(ChecksumWords, BuiltImagesCarryTheirOwnChecksum) {
  romgen::RomSpec bare;
  romgen::RomSpec crowded = romgen::classicSampleSpec();
  crowded.FillFileTableTo = FILE_TABLE_COUNT;  // entries all through the summed region
  crowded.ActorTableEnds = {{3, 0x00A00000}};
  const std::pair<const char*, romgen::RomSpec> plans[] = {
      {"minimal scenes only", bare}, {"the sample", romgen::classicSampleSpec()}, {"a full file table", crowded}};
  for (const auto& [name, plan] : plans) {
    SCOPED_TRACE(name);
    const Image image = romgen::build(plan).Image;
    EXPECT_EQ(romgen::get32(image, 0), 0x80371240u);
    ASSERT_EQ(detectBootVariant(image.data()), BootVariant::V6105);
    const Checksum sum = computeChecksum(image.data(), BootVariant::V6105);
    EXPECT_EQ(romgen::get32(image, CRC1_OFF), sum.CRC1);
    EXPECT_EQ(romgen::get32(image, CRC2_OFF), sum.CRC2);
  }
}

TEST(ChecksumWords, SwitchedOffLeavesZerosAndNothingElseChanges) {
  romgen::RomSpec plan = romgen::classicSampleSpec();
  const Image summed = romgen::build(plan).Image;
  plan.ChecksumWords = false;
  const Image stale = romgen::build(plan).Image;
  ASSERT_EQ(stale.size(), summed.size());
  EXPECT_EQ(romgen::get32(stale, CRC1_OFF), 0u);
  EXPECT_EQ(romgen::get32(stale, CRC2_OFF), 0u);
  EXPECT_EQ(detectBootVariant(stale.data()), BootVariant::V6105);
  size_t differing = 0;
  for (size_t b = 0; b < stale.size(); ++b) {
    const bool word = b >= CRC1_OFF && b < CRC2_OFF + 4;
    if (!word && stale[b] != summed[b]) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  // The words the builder stores are not zero themselves, or the switch
  // would show nothing.
  EXPECT_NE(romgen::get32(summed, CRC1_OFF) | romgen::get32(summed, CRC2_OFF), 0u);
}

// --- Files named by actor and object table entries --------------------------

struct Range {
  uint32_t Start;
  uint32_t End;
  bool operator==(const Range&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Range& r) {
  return out << std::hex << "[0x" << r.Start << ", 0x" << r.End << ")" << std::dec;
}

Range fileTableEntry(const Image& image, uint32_t Index) {
  const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * Index;
  return {romgen::get32(image, entry), romgen::get32(image, entry + 4)};
}

Range actorEntry(const Image& image, uint32_t Index) {
  const uint32_t entry = ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * Index;
  return {romgen::get32(image, entry), romgen::get32(image, entry + TABLE_END_WORD)};
}

Range objectEntry(const Image& image, uint32_t Index) {
  const uint32_t entry = OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * Index;
  return {romgen::get32(image, entry), romgen::get32(image, entry + TABLE_END_WORD)};
}

uint32_t align16(uint32_t Value) { return (Value + 15) / 16 * 16; }

romgen::RomSpec tableFilesPlan() {
  romgen::RomSpec plan;
  romgen::SceneSpec scene;
  scene.Maps.resize(2);
  scene.Maps[0].Main.Actors = {romgen::makeActor(0x0002, 0x0000, 1)};
  plan.Scenes[9] = scene;
  plan.ActorFiles = {{7, 0x11}, {2, 0x30}};
  plan.ObjectFiles = {{0, 0x20}, {400, 0x8}};
  // A raw end word over a file's entry, and one for an entry without a file.
  plan.ActorTableEnds = {{7, 0x00000123}, {9, 0x00000456}};
  plan.ObjectTableEnds = {{5, 0x00000789}};
  return plan;
}

TEST(TableFiles, PlacedFirstInIndexOrderActorsBeforeObjects) {
  const romgen::RomSpec plan = tableFilesPlan();
  const romgen::Rom rom = romgen::build(plan);
  struct Expect {
    const char* Name;
    const romgen::TableFileLayout& File;
    uint32_t Size;
  };
  const Expect order[] = {{"actor 2", rom.ActorFiles.at(2), 0x30},
                          {"actor 7", rom.ActorFiles.at(7), 0x11},
                          {"object 0", rom.ObjectFiles.at(0), 0x20},
                          {"object 400", rom.ObjectFiles.at(400), 0x8}};
  ASSERT_EQ(rom.ActorFiles.size(), 2u);
  ASSERT_EQ(rom.ObjectFiles.size(), 2u);
  uint32_t cursor = plan.DataStart;
  for (const Expect& e : order) {
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(e.File.Start, align16(cursor));
    EXPECT_EQ(e.File.End, e.File.Start + e.Size);
    cursor = e.File.End;
  }
  // The scenes follow, and the last map is still the last thing in the ROM.
  EXPECT_EQ(rom.Scenes.at(0).Start, align16(cursor));
  EXPECT_EQ(rom.Scenes.at(9).Maps.back().End, rom.DataEnd);
}

TEST(TableFiles, EntriesAndFileTableNameEachFile) {
  const romgen::Rom rom = romgen::build(tableFilesPlan());
  struct Case {
    const char* Name;
    Range Entry;
    Range Expected;
  };
  const auto& actor2 = rom.ActorFiles.at(2);
  const auto& actor7 = rom.ActorFiles.at(7);
  const auto& object0 = rom.ObjectFiles.at(0);
  const auto& object400 = rom.ObjectFiles.at(400);
  const Case cases[] = {
      {"actor file", actorEntry(rom.Image, 2), {actor2.Start, actor2.End}},
      {"actor file with a raw end word over it", actorEntry(rom.Image, 7), {actor7.Start, 0x123}},
      {"raw end word alone", actorEntry(rom.Image, 9), {0, 0x456}},
      {"actor entry left alone", actorEntry(rom.Image, 3), {0, 0}},
      {"object file", objectEntry(rom.Image, 0), {object0.Start, object0.End}},
      {"last object entry", objectEntry(rom.Image, 400), {object400.Start, object400.End}},
      {"object raw end word", objectEntry(rom.Image, 5), {0, 0x789}},
      {"object entry left alone", objectEntry(rom.Image, 1), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Entry.Start, c.Expected.Start);
    EXPECT_EQ(c.Entry.End, c.Expected.End);
  }

  // File table rows after those of the scenes and maps, actors first.
  int lastSceneOrMap = -1;
  for (const auto& [number, scene] : rom.Scenes) {
    lastSceneOrMap = std::max(lastSceneOrMap, scene.FileTableIndex);
    for (const romgen::MapLayout& map : scene.Maps) lastSceneOrMap = std::max(lastSceneOrMap, map.FileTableIndex);
  }
  const romgen::TableFileLayout* inTableOrder[] = {&actor2, &actor7, &object0, &object400};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const romgen::TableFileLayout& file = *inTableOrder[k];
    EXPECT_EQ(file.FileTableIndex, lastSceneOrMap + 1 + k);
    const auto index = static_cast<uint32_t>(file.FileTableIndex);
    EXPECT_EQ(fileTableEntry(rom.Image, index), (Range{file.Start, file.End}));
    const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * index;
    EXPECT_EQ(romgen::get32(rom.Image, entry + 8), file.Start);
    EXPECT_EQ(romgen::get32(rom.Image, entry + 12), 0u);
  }
}

TEST(TableFiles, EachFileHoldsItsOwnPattern) {
  const romgen::Rom rom = romgen::build(tableFilesPlan());
  std::vector<Image> contents;
  for (const auto* files : {&rom.ActorFiles, &rom.ObjectFiles}) {
    for (const auto& [index, file] : *files) {
      contents.emplace_back(rom.Image.begin() + file.Start, rom.Image.begin() + file.End);
    }
  }
  for (size_t a = 0; a < contents.size(); ++a) {
    SCOPED_TRACE(a);
    EXPECT_NE(contents[a], Image(contents[a].size(), 0)) << "a file is only zeros, like free space";
    for (size_t b = a + 1; b < contents.size(); ++b) {
      const size_t common = std::min(contents[a].size(), contents[b].size());
      EXPECT_FALSE(std::equal(contents[a].begin(), contents[a].begin() + common, contents[b].begin()))
          << "files " << a << " and " << b << " begin alike";
    }
  }
}

// --- Every byte named ---------------------------------------------------------

// A file table entry as stored.
struct Entry {
  uint32_t VirtualStart, VirtualEnd, PhysicalStart, PhysicalEnd;
};

Entry storedEntry(const Image& image, uint32_t Index) {
  const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * Index;
  return {romgen::get32(image, at), romgen::get32(image, at + 4), romgen::get32(image, at + 8),
          romgen::get32(image, at + 12)};
}

bool isEmpty(const Entry& e) { return e.VirtualEnd <= e.VirtualStart; }

// The first offset below End that no non-empty file table entry names (the
// stored bytes, physical start on), or End when every byte is named.
uint32_t firstUnnamed(const Image& image, uint32_t End) {
  std::vector<Range> named;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const Entry entry = storedEntry(image, e);
    if (isEmpty(entry)) continue;
    named.push_back({entry.PhysicalStart, entry.PhysicalStart + (entry.VirtualEnd - entry.VirtualStart)});
  }
  std::sort(named.begin(), named.end(), [](const Range& a, const Range& b) { return a.Start < b.Start; });
  uint32_t at = 0;
  for (const Range& r : named) {
    if (r.Start > at) break;
    at = std::max(at, r.End);
  }
  return std::min(at, End);
}

uint32_t entryCount(const Image& image) {
  uint32_t count = 0;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) count += isEmpty(storedEntry(image, e)) ? 0 : 1;
  return count;
}

// The boot code and the four tables: the builder's regions that hold no
// filler.
std::vector<Range> fixedRegions() {
  return {{0, CHECKSUM_START},
          {FILE_TABLE_OFF, FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT},
          {ACTOR_TABLE_OFF, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * ACTOR_TABLE_COUNT},
          {OBJECT_TABLE_OFF, OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * OBJECT_TABLE_COUNT},
          {SCENE_TABLE_OFF, SCENE_TABLE_END}};
}

bool isFixedRegion(const Range& r) {
  for (const Range& region : fixedRegions()) {
    if (region.Start <= r.Start && r.End <= region.End) return true;
  }
  return false;
}

bool allNonZero(const Image& image, const Range& r) {
  return std::all_of(image.begin() + r.Start, image.begin() + r.End, [](uint8_t b) { return b != 0; });
}

// Table files of sizes that are no multiple of 16, so every one leaves an
// alignment gap of its own before the next file.
romgen::RomSpec oddFilesPlan(uint32_t ActorFiles, uint32_t ObjectFiles) {
  romgen::RomSpec plan;
  plan.NameEveryByte = true;
  for (uint32_t a = 0; a < ActorFiles; ++a) plan.ActorFiles[a] = 0x11 + a % 7;
  for (uint32_t o = 0; o < ObjectFiles; ++o) plan.ObjectFiles[o] = 0x9;
  return plan;
}

// What a NameEveryByte image must show whatever else the plan says: every
// byte from 0 to the end of the last file named; the areas in ascending
// order, none empty, touching no file of the plan, each either a fixed
// region or filled with non-zero bytes, the fixed regions' bytes untouched
// by filler, each named by its own entry in order after the plan's entries
// up to a last one that may name the rest whole, and nothing past them.
void expectEveryByteNamed(const romgen::RomSpec& Plan, const romgen::Rom& Rom) {
  const Image& image = Rom.Image;
  EXPECT_EQ(firstUnnamed(image, Rom.DataEnd), Rom.DataEnd);
  ASSERT_FALSE(Rom.NamedAreas.empty());
  romgen::RomSpec plain = Plan;
  plain.NameEveryByte = false;
  plain.FillFileTableTo = std::min(Plan.FillFileTableTo, Rom.FileEntryCount);
  const Image without = romgen::build(plain).Image;
  ASSERT_EQ(without.size(), image.size());

  uint32_t previousEnd = 0;
  for (const romgen::NamedAreaLayout& area : Rom.NamedAreas) {
    const Range at{area.Start, area.End};
    SCOPED_TRACE(testing::PrintToString(at));
    EXPECT_LT(area.Start, area.End);
    EXPECT_GE(area.Start, previousEnd);
    EXPECT_LE(area.End, Rom.DataEnd);
    previousEnd = area.End;
    EXPECT_EQ(area.Filled, !isFixedRegion(at));
    if (area.Filled) {
      EXPECT_TRUE(allNonZero(image, at)) << "filler holds a zero byte";
      EXPECT_TRUE(std::all_of(without.begin() + area.Start, without.begin() + area.End, [](uint8_t b) {
        return b == 0;
      })) << "filler over bytes the plan itself wrote";
    }
  }
  // Outside the filled areas, the entries after the plan's and the checksum
  // words, the image is the one the plan gives without the option.
  std::vector<bool> changeable(image.size(), false);
  for (const romgen::NamedAreaLayout& area : Rom.NamedAreas) {
    if (area.Filled) std::fill(changeable.begin() + area.Start, changeable.begin() + area.End, true);
  }
  std::fill(changeable.begin() + FILE_TABLE_OFF + FILE_ENTRY_SIZE * Rom.FileEntryCount,
            changeable.begin() + FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT, true);
  std::fill(changeable.begin() + CRC1_OFF, changeable.begin() + CRC2_OFF + 4, true);
  size_t differing = 0;
  for (size_t b = 0; b < image.size(); ++b) differing += !changeable[b] && image[b] != without[b] ? 1 : 0;
  EXPECT_EQ(differing, 0u);

  // The entries: each area's own, in order, from FileEntryCount on; when
  // the table runs out, the last one names the rest whole.
  int expected = static_cast<int>(Rom.FileEntryCount);
  for (size_t a = 0; a < Rom.NamedAreas.size(); ++a) {
    const romgen::NamedAreaLayout& area = Rom.NamedAreas[a];
    SCOPED_TRACE(a);
    if (Rom.FileEntryCount == FILE_TABLE_COUNT) {
      EXPECT_EQ(area.FileTableIndex, -1);
      continue;
    }
    const int last = static_cast<int>(FILE_TABLE_COUNT) - 1;
    EXPECT_EQ(area.FileTableIndex, std::min(expected, last));
    const Entry entry = storedEntry(image, static_cast<uint32_t>(area.FileTableIndex));
    EXPECT_EQ(entry.PhysicalStart, entry.VirtualStart);
    EXPECT_EQ(entry.PhysicalEnd, 0u);
    if (area.FileTableIndex < last) {
      EXPECT_EQ(entry.VirtualStart, area.Start);
      EXPECT_EQ(entry.VirtualEnd, area.End);
    } else {
      EXPECT_LE(entry.VirtualStart, area.Start);
      EXPECT_EQ(entry.VirtualEnd, Rom.NamedAreas.back().End);
    }
    expected = std::min(expected + 1, last);
  }
  const uint32_t used =
      std::min<uint32_t>(Rom.FileEntryCount + static_cast<uint32_t>(Rom.NamedAreas.size()), FILE_TABLE_COUNT);
  for (uint32_t e = used; e < FILE_TABLE_COUNT; ++e) {
    ASSERT_TRUE(isEmpty(storedEntry(image, e))) << "entry " << e << " past the named areas";
  }

  // And the checksum words are right for the filled image.
  const Checksum sum = computeChecksum(image.data(), BootVariant::V6105);
  EXPECT_EQ(romgen::get32(image, CRC1_OFF), sum.CRC1);
  EXPECT_EQ(romgen::get32(image, CRC2_OFF), sum.CRC2);
}

TEST(NameEveryByte, OffByDefaultAndThenEveryAreaIsLeftAlone) {
  EXPECT_FALSE(romgen::RomSpec{}.NameEveryByte);
  romgen::RomSpec plain = oddFilesPlan(3, 2);
  plain.NameEveryByte = false;
  const romgen::Rom off = romgen::build(plain);
  EXPECT_TRUE(off.NamedAreas.empty());
  EXPECT_EQ(off.FileEntryCount, 110u + 3u + 2u);
  EXPECT_EQ(entryCount(off.Image), off.FileEntryCount);
  EXPECT_EQ(firstUnnamed(off.Image, off.DataEnd), 0u) << "the boot code is named by no entry";
  EXPECT_TRUE(std::all_of(off.Image.begin() + CHECKSUM_START, off.Image.begin() + FILE_TABLE_OFF,
                          [](uint8_t b) { return b == 0; }));
}

TEST(NameEveryByte, NamesTheRestWhateverTheTableLeavesFree) {
  romgen::RomSpec fewFiles = oddFilesPlan(3, 2);
  romgen::RomSpec smallFiles = oddFilesPlan(0, 0);
  smallFiles.FillFileTableTo = FILE_TABLE_COUNT;
  romgen::RomSpec someSmallFiles = oddFilesPlan(1, 0);
  someSmallFiles.FillFileTableTo = 400;
  // 110 scenes and 871 table files: 981 entries, and more than 551 pieces.
  const romgen::RomSpec crowded = oddFilesPlan(ACTOR_TABLE_COUNT, OBJECT_TABLE_COUNT);
  // 1532 files: no entry is left.
  romgen::RomSpec full = oddFilesPlan(ACTOR_TABLE_COUNT, OBJECT_TABLE_COUNT);
  for (int s = 0; s < 3; ++s) full.Scenes[s].Maps.resize(s < 2 ? 184 : 183);
  struct Case {
    const char* Name;
    romgen::RomSpec Plan;
    uint32_t FileEntries;  // Rom.FileEntryCount
    bool EachAreaItsOwnEntry;
    bool TableFull;
  };
  // Without table files, 11 areas: the boot code, the four tables and six
  // stretches of code, the small files splitting the one after the file
  // table. As many small files give way.
  const Case cases[] = {
      {"a few files", fewFiles, 110 + 5, true, false},
      {"small files up to the last entry give way", smallFiles, FILE_TABLE_COUNT - 11, true, true},
      {"small files up to an entry that leaves room stay", someSmallFiles, 400, true, false},
      {"too few entries: the last names the rest", crowded, 110 + 470 + 401, false, true},
      {"no entry left", full, FILE_TABLE_COUNT, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const romgen::Rom rom = romgen::build(c.Plan);
    EXPECT_EQ(rom.FileEntryCount, c.FileEntries);
    EXPECT_EQ(rom.FileEntryCount + rom.NamedAreas.size() <= FILE_TABLE_COUNT, c.EachAreaItsOwnEntry);
    EXPECT_EQ(entryCount(rom.Image) == FILE_TABLE_COUNT, c.TableFull);
    if (rom.FileEntryCount < FILE_TABLE_COUNT) {
      expectEveryByteNamed(c.Plan, rom);
    } else {
      // Nothing to name them with: the areas are filled all the same.
      for (const romgen::NamedAreaLayout& area : rom.NamedAreas) {
        EXPECT_EQ(area.FileTableIndex, -1);
        if (area.Filled) {
          EXPECT_TRUE(allNonZero(rom.Image, {area.Start, area.End}));
        }
      }
      EXPECT_LT(firstUnnamed(rom.Image, rom.DataEnd), rom.DataEnd);
    }
  }
}

TEST(NameEveryByte, CutsAtTheBootCodeAndTheTables) {
  // The minimal scenes alone: one area below the data, cut into the boot
  // code, the four tables and the five stretches between and after them.
  romgen::RomSpec plan;
  plan.NameEveryByte = true;
  const romgen::Rom rom = romgen::build(plan);
  std::vector<Range> expected;
  uint32_t at = 0;
  for (const Range& region : fixedRegions()) {
    if (region.Start > at) expected.push_back({at, region.Start});
    expected.push_back(region);
    at = region.End;
  }
  expected.push_back({at, plan.DataStart});
  std::vector<Range> areas;
  for (const romgen::NamedAreaLayout& area : rom.NamedAreas) areas.push_back({area.Start, area.End});
  EXPECT_EQ(areas, expected);
  expectEveryByteNamed(plan, rom);
}

// --- The sample image --------------------------------------------------------

TEST(SampleImage, KeepsTheShapeOtherCodeReliesOn) {
  const romgen::RomSpec plan = romgen::classicSampleSpec();
  std::map<int, size_t> maps;
  for (const auto& [number, scene] : plan.Scenes) maps[number] = scene.Maps.size();
  EXPECT_EQ(maps, (std::map<int, size_t>{{5, 3}, {12, 1}, {40, 2}}));
  EXPECT_EQ(plan.Scenes.at(5).Maps.at(0).Alternates.size(), 2u);
  EXPECT_EQ(plan.Scenes.at(5).AlternateHeaders, 1);
  EXPECT_EQ(plan.Scenes.at(40).AlternateHeaders, 2);
  EXPECT_FALSE(plan.ActorFiles.empty());
  EXPECT_FALSE(plan.ObjectFiles.empty());
  EXPECT_TRUE(plan.ActorTableEnds.empty()) << "raw end words name no file";
  EXPECT_TRUE(plan.ObjectTableEnds.empty()) << "raw end words name no file";
  EXPECT_TRUE(plan.NameEveryByte) << "free space only at the end";
}

TEST(SampleImage, IsConsistent) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const Image& image = rom.Image;
  struct File {
    std::string Name;
    Range At;
    int FileTableIndex;
  };
  std::vector<File> files;
  for (const auto& [number, scene] : rom.Scenes) {
    const std::string name = "scene " + std::to_string(number);
    files.push_back({name, {scene.Start, scene.End}, scene.FileTableIndex});
    for (size_t m = 0; m < scene.Maps.size(); ++m) {
      const romgen::MapLayout& map = scene.Maps[m];
      files.push_back({name + " map " + std::to_string(m), {map.Start, map.End}, map.FileTableIndex});
    }
  }
  std::set<std::pair<uint32_t, uint32_t>> actorFiles, objectFiles;
  for (const auto& [index, file] : rom.ActorFiles) {
    files.push_back({"actor file " + std::to_string(index), {file.Start, file.End}, file.FileTableIndex});
    actorFiles.insert({file.Start, file.End});
  }
  for (const auto& [index, file] : rom.ObjectFiles) {
    files.push_back({"object file " + std::to_string(index), {file.Start, file.End}, file.FileTableIndex});
    objectFiles.insert({file.Start, file.End});
  }
  ASSERT_EQ(files.size(), 110u + 6u + rom.ActorFiles.size() + rom.ObjectFiles.size());

  // No two files overlap, and none is empty or runs past the image.
  for (size_t a = 0; a < files.size(); ++a) {
    SCOPED_TRACE(files[a].Name);
    EXPECT_LT(files[a].At.Start, files[a].At.End);
    EXPECT_LE(files[a].At.End, image.size());
    for (size_t b = a + 1; b < files.size(); ++b) {
      EXPECT_TRUE(files[a].At.End <= files[b].At.Start || files[b].At.End <= files[a].At.Start)
          << "overlaps " << files[b].Name;
    }
  }

  // Each file has exactly one file table entry, with its own range.
  std::vector<Range> table;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) table.push_back(fileTableEntry(image, e));
  for (const File& file : files) {
    SCOPED_TRACE(file.Name);
    size_t touching = 0;
    for (const Range& entry : table) {
      if (entry.Start < file.At.End && file.At.Start < entry.End) ++touching;
    }
    EXPECT_EQ(touching, 1u);
    ASSERT_GE(file.FileTableIndex, 0);
    const auto index = static_cast<uint32_t>(file.FileTableIndex);
    EXPECT_EQ(table[index], file.At);
    const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * index;
    EXPECT_EQ(romgen::get32(image, entry + 8), file.At.Start);
    EXPECT_EQ(romgen::get32(image, entry + 12), 0u);
  }

  // Every actor and object table entry is empty or names one of its files,
  // and every such file is named by its own entry.
  for (uint32_t e = 0; e < ACTOR_TABLE_COUNT; ++e) {
    const Range entry = actorEntry(image, e);
    SCOPED_TRACE("actor table entry " + std::to_string(e));
    if (rom.ActorFiles.count(e) != 0) {
      EXPECT_EQ(entry, (Range{rom.ActorFiles.at(e).Start, rom.ActorFiles.at(e).End}));
    } else {
      EXPECT_EQ(entry, (Range{0, 0}));
    }
    EXPECT_TRUE(entry == (Range{0, 0}) || actorFiles.count({entry.Start, entry.End}) != 0);
  }
  for (uint32_t e = 0; e < OBJECT_TABLE_COUNT; ++e) {
    const Range entry = objectEntry(image, e);
    SCOPED_TRACE("object table entry " + std::to_string(e));
    if (rom.ObjectFiles.count(e) != 0) {
      EXPECT_EQ(entry, (Range{rom.ObjectFiles.at(e).Start, rom.ObjectFiles.at(e).End}));
    } else {
      EXPECT_EQ(entry, (Range{0, 0}));
    }
    EXPECT_TRUE(entry == (Range{0, 0}) || objectFiles.count({entry.Start, entry.End}) != 0);
  }

  // Every byte up to the end of the last file is named: the files' entries
  // come first, with the numbers they had, then one entry for each area
  // between them, boot code, code and tables, the code filled.
  EXPECT_EQ(rom.FileEntryCount, files.size());
  EXPECT_LE(rom.FileEntryCount + rom.NamedAreas.size(), FILE_TABLE_COUNT);
  EXPECT_EQ(entryCount(image), files.size() + rom.NamedAreas.size());
  expectEveryByteNamed(romgen::classicSampleSpec(), rom);
  const uint32_t firstFile = std::min_element(files.begin(), files.end(), [](const File& a, const File& b) {
                               return a.At.Start < b.At.Start;
                             })->At.Start;
  ASSERT_GE(rom.NamedAreas.size(), 10u);
  EXPECT_EQ(rom.NamedAreas.front().Start, 0u);
  EXPECT_EQ(rom.NamedAreas[9].End, firstFile) << "boot code, four tables, five stretches of code below the files";
  for (size_t a = 10; a < rom.NamedAreas.size(); ++a) {
    SCOPED_TRACE(a);
    EXPECT_LT(rom.NamedAreas[a].End - rom.NamedAreas[a].Start, 16u) << "past the first file, only alignment gaps";
  }

  // The checksum words are right for the boot code the image holds.
  EXPECT_EQ(detectBootVariant(image.data()), BootVariant::V6105);
  const Checksum sum = computeChecksum(image.data(), detectBootVariant(image.data()));
  EXPECT_EQ(romgen::get32(image, CRC1_OFF), sum.CRC1);
  EXPECT_EQ(romgen::get32(image, CRC2_OFF), sum.CRC2);
}

}  // namespace
