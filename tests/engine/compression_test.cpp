// Compressed images: the rule for one entry (sizes compared as they are,
// never wrapped), one present entry stored as a stream for the image, the
// map's own entry found as the file table fix finds it, and images too short
// to hold the table.
#include "compression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rom_layout.h"
#include "run_records.h"
#include "synthetic_rom.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putEntry(Bytes& Image, uint32_t Number, uint32_t VirtualStart, uint32_t VirtualEnd, uint32_t PhysicalStart,
              uint32_t PhysicalEnd) {
  const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  romgen::put32(Image, at, VirtualStart);
  romgen::put32(Image, at + 4, VirtualEnd);
  romgen::put32(Image, at + 8, PhysicalStart);
  romgen::put32(Image, at + 12, PhysicalEnd);
}

// Stores entry Number as compressed: its physical end half way through.
void compress(Bytes& Image, uint32_t Number) {
  const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  const uint32_t size = romgen::get32(Image, at + 4) - romgen::get32(Image, at);
  romgen::put32(Image, at + 12, romgen::get32(Image, at + 8) + size / 2);
}

struct Loaded {
  explicit Loaded(const Bytes& Image) { romgen::loadInto(Image, buffer); }
  DynamicArray buffer{0};
};

TEST(Compression, OneEntryIsCompressedWhenItsStoredSizeDiffers) {
  struct Case {
    const char* Name;
    FileEntry Entry;
    bool Empty;
    bool Compressed;
  };
  const std::vector<Case> cases = {
      {"stored as it is, physical end 0", {0x1000, 0x1800, 0x1000, 0}, false, false},
      {"stored as it is, physical end given", {0x1000, 0x1800, 0x5000, 0x5800}, false, false},
      {"stored smaller", {0x1000, 0x1800, 0x5000, 0x5400}, false, true},
      {"stored larger", {0x1000, 0x1800, 0x5000, 0x5900}, false, true},
      {"physical end before its start", {0x10, 0x20, 0x20, 0x10}, false, true},
      // 0x8 - 0xFFFFFFF8 wraps to 0x10, the virtual size: still not equal.
      {"stored size that only wraps to the virtual size", {0x10, 0x20, 0xFFFFFFF8, 0x8}, false, true},
      {"empty, ends where it starts", {0x100, 0x100, 0, 0x50}, true, true},
      {"empty, ends before it starts", {0x200, 0x100, 0, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(fileEntryIsEmpty(c.Entry), c.Empty);
    EXPECT_EQ(fileEntryIsCompressed(c.Entry), c.Compressed);
  }
}

// One present entry whose stored range begins with "Yaz0" makes the image
// compressed; an entry that only looks compressed by its sizes, an empty or
// absent one, or a range that leaves the image does not.
TEST(Compression, TheImageIsCompressedWhenOnePresentEntryIsStoredCompressed) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const FileTableCompression plain = countCompressedEntries(Loaded(rom.Image).buffer);
  ASSERT_TRUE(plain.Readable);
  ASSERT_GE(plain.NonEmpty, 10u);
  EXPECT_FALSE(imageIsCompressed(Loaded(rom.Image).buffer));

  const romgen::MapLayout& map = rom.Scenes.at(12).Maps.at(0);
  const auto own = static_cast<uint32_t>(map.FileTableIndex);
  const uint32_t size = static_cast<uint32_t>(rom.Image.size());
  constexpr uint32_t kSpare = 1500;  // empty in the sample
  struct Case {
    const char* Name;
    uint32_t Number;
    FileEntry Entry;
    bool Magic;  // "Yaz0" written at the physical start
    bool Expected;
  };
  const std::vector<Case> cases = {
      {"a map stored as a stream", own, {map.Start, map.End, map.Start, map.Start + 0x20}, true, true},
      {"sizes differ, no magic", own, {map.Start, map.End, map.Start, map.Start + 0x20}, false, false},
      {"physical end 0 over the magic", own, {map.Start, map.End, map.Start, 0}, true, false},
      {"an empty entry over a stream", kSpare, {0x200, 0x100, map.Start, map.Start + 0x20}, true, false},
      {"an absent entry", kSpare, {0x100, 0x200, 0xFFFFFFFF, 0xFFFFFFFF}, false, false},
      {"a stream past the image's end", kSpare, {0x100, 0x200, size - 0x10, size + 0x10}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes image = rom.Image;
    putEntry(image, c.Number, c.Entry.VirtualStart, c.Entry.VirtualEnd, c.Entry.PhysicalStart, c.Entry.PhysicalEnd);
    if (c.Magic) romgen::put32(image, map.Start, 0x59617A30);
    EXPECT_EQ(imageIsCompressed(Loaded(image).buffer), c.Expected);
  }
}

TEST(Compression, TheMapsEntryIsTheFirstThatStartsWithIt) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  const romgen::MapLayout& map = rom.Scenes.at(12).Maps.at(0);
  const auto own = static_cast<uint32_t>(map.FileTableIndex);
  constexpr uint32_t kLater = 1500;  // empty in the sample
  struct Case {
    const char* Name;
    bool OwnCompressed;
    bool LaterNamesTheMap;  // a later entry also starts at the map, compressed
    bool Expected;
  };
  const std::vector<Case> cases = {
      {"plain", false, false, false},
      {"its own entry compressed", true, false, true},
      {"only a later entry compressed", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes image = rom.Image;
    if (c.OwnCompressed) compress(image, own);
    if (c.LaterNamesTheMap) putEntry(image, kLater, map.Start, map.End, map.Start, map.Start + 0x10);
    const Loaded loaded(image);
    uint32_t number = 0;
    FileEntry entry;
    ASSERT_TRUE(findMapFileEntry(loaded.buffer, map.Start, number, entry));
    EXPECT_EQ(number, own);
    EXPECT_EQ(entry.VirtualEnd, map.End);
    EXPECT_EQ(mapEntryIsCompressed(loaded.buffer, map.Start), c.Expected);
    EXPECT_FALSE(imageIsCompressed(loaded.buffer)) << "no stored range begins with the magic";
  }
  // No entry starts at the map: nothing found, not compressed.
  Bytes image = rom.Image;
  romgen::put32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * own, map.Start + 0x10);
  const Loaded loaded(image);
  uint32_t number = 0;
  FileEntry entry;
  EXPECT_FALSE(findMapFileEntry(loaded.buffer, map.Start, number, entry));
  EXPECT_FALSE(mapEntryIsCompressed(loaded.buffer, map.Start));
}

// An image that ends inside the file table is not compressed, however its
// first entries read; everything read lies inside it (the sanitizer build
// sees every byte).
TEST(Compression, AnImageShorterThanTheFileTableIsNotCompressed) {
  Bytes image(FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT, 0);
  for (uint32_t e = 0; e < 8; ++e) {
    putEntry(image, e, 0x1000 * e, 0x1000 * e + 0x800, 0x1000 * e, 0x1000 * e + 0x10);
    romgen::put32(image, 0x1000 * e, 0x59617A30);  // "Yaz0"
  }
  EXPECT_TRUE(imageIsCompressed(Loaded(image).buffer));
  EXPECT_TRUE(mapEntryIsCompressed(Loaded(image).buffer, 0x1000));
  for (const size_t size : {image.size() - 1, size_t{FILE_TABLE_OFF + 0x40}, size_t{0x100}, size_t{0}}) {
    SCOPED_TRACE(size);
    const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    const Loaded loaded(cut);
    EXPECT_FALSE(fileTableInImage(loaded.buffer));
    EXPECT_FALSE(countCompressedEntries(loaded.buffer).Readable);
    EXPECT_FALSE(imageIsCompressed(loaded.buffer));
    EXPECT_FALSE(mapEntryIsCompressed(loaded.buffer, 0x1000));
    FileEntry entry;
    EXPECT_EQ(readFileEntry(loaded.buffer, 0, entry), size >= FILE_TABLE_OFF + FILE_ENTRY_SIZE);
  }
  FileEntry entry;
  EXPECT_FALSE(readFileEntry(Loaded(image).buffer, FILE_TABLE_COUNT, entry)) << "past the table";
}

}  // namespace
