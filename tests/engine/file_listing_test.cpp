// The file table listing of `info ROM --files`: every file the builder
// placed is named by what it is, by the builder's own record of where it put
// it; a compressed image lists its streams as compressed, still named through
// its decompressed image; empty and absent entries are counted apart; and an
// image too short for the table is refused.
#include "file_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compressed_image.h"
#include "rom_layout.h"
#include "synthetic_rom.h"

namespace {

using Bytes = std::vector<uint8_t>;

// listFiles takes the image to read names from as a DynamicArray and the file as stored as a
// pointer and size, so the tests need the same bytes in both forms. The array holds its own copy.
// Most calls pass it as a temporary that is gone before the listing is read, so the tests count on
// a listing that does not point back into the image.
DynamicArray arrayOf(const Bytes& Image) {
  DynamicArray array(static_cast<unsigned>(Image.size()));
  std::copy(Image.begin(), Image.end(), array.getAddress());
  return array;
}

// Searches by entry number, because Files leaves out empty and absent entries and a position in it
// is therefore not a table index. Null means the entry was left out, without saying for which
// reason. The pointer leads into Listing.Files and is good only while that vector is unchanged.
const ListedFile* entry(const FileListing& Listing, int Number) {
  for (const ListedFile& file : Listing.Files) {
    if (static_cast<int>(file.Number) == Number) return &file;
  }
  return nullptr;
}

TEST(FileListing, NamesEveryFileTheBuilderPlaced) {
  const romgen::Rom rom = romgen::build(romgen::sampleSpec());
  const DynamicArray image = arrayOf(rom.Image);
  FileListing listing;
  ASSERT_EQ(refusalText(listFiles(image, rom.Image.data(), rom.Image.size(), listing)), "");
  // Each table entry has to land in exactly one of the three groups; one dropped or counted twice
  // breaks the sum.
  EXPECT_EQ(listing.Files.size() + listing.Empty + listing.Absent, FILE_TABLE_COUNT);

  struct Expected {
    int Entry;
    FileRole Role;
    std::string What;
  };
  // The expectations come from the builder's record of table indexes, not from the image, so a
  // mistake in reading the tables cannot hide itself.
  std::vector<Expected> expected;
  for (const auto& [number, scene] : rom.Scenes) {
    expected.push_back({scene.FileTableIndex, FileRole::Scene, "scene " + std::to_string(number)});
    for (size_t m = 0; m < scene.Maps.size(); ++m) {
      expected.push_back({scene.Maps[m].FileTableIndex, FileRole::Map,
                          "map " + std::to_string(m) + " of scene " + std::to_string(number)});
    }
  }
  for (const auto& [index, file] : rom.ActorFiles) {
    expected.push_back({file.FileTableIndex, FileRole::ActorFile, "actor table entry " + std::to_string(index) + "'s file"});
  }
  for (const auto& [index, file] : rom.ObjectFiles) {
    expected.push_back(
        {file.FileTableIndex, FileRole::ObjectFile, "object table entry " + std::to_string(index) + "'s file"});
  }
  // Guards against a sparse builder record, with which the loop below would pass while checking
  // next to nothing.
  ASSERT_GT(expected.size(), 10u);
  for (const Expected& want : expected) {
    ASSERT_GE(want.Entry, 0) << want.What;
    const ListedFile* file = entry(listing, want.Entry);
    ASSERT_NE(file, nullptr) << want.What;
    EXPECT_EQ(file->Role, want.Role) << want.What;
    EXPECT_EQ(file->What, want.What);
    EXPECT_FALSE(file->Compressed) << want.What;
    // The image is passed as its own stored file and nothing in it is compressed, so the stored
    // range has to equal the virtual one.
    EXPECT_EQ(file->StoredStart, file->Words.VirtualStart) << want.What;
    EXPECT_EQ(file->StoredEnd, file->Words.VirtualEnd) << want.What;
  }
  // The fixed pieces: the boot code at 0, the file table at its place, and
  // filler that no table names.
  bool bootCode = false, fileTable = false, unknown = false;
  // The first two flags are set by the entry at a fixed virtual start and stay false if no entry
  // starts there. The third gathers over the whole list, since one unnamed piece is enough.
  for (const ListedFile& file : listing.Files) {
    if (file.Words.VirtualStart == 0) bootCode = file.Role == FileRole::BootCode;
    if (file.Words.VirtualStart == FILE_TABLE_OFF) fileTable = file.Role == FileRole::FileTable;
    unknown = unknown || (file.Role == FileRole::Unknown && file.What == "unknown");
  }
  EXPECT_TRUE(bootCode);
  EXPECT_TRUE(fileTable);
  EXPECT_TRUE(unknown);
}

TEST(FileListing, CompressedStreamsAreNamedThroughTheDecompressedImage) {
  romgen::RomSpec plan = romgen::sampleSpec();
  plan.CompressibleFiller = true;
  const romgen::Rom rom = romgen::build(plan);
  const int mapEntry = rom.Scenes.at(5).Maps[0].FileTableIndex;
  const int sceneEntry = rom.Scenes.at(5).FileTableIndex;
  // Only scene 5 and its map 0 are asked for: the map's name is found through the scene, so both
  // steps of the naming cross a compressed file.
  CompressRequest request;
  request.Entries = {static_cast<uint32_t>(sceneEntry), static_cast<uint32_t>(mapEntry)};
  CompressedImage packed;
  ASSERT_EQ(refusalText(compressImage(rom.Image.data(), rom.Image.size(), request, packed)), "");
  DecompressedImage plain;
  ASSERT_EQ(refusalText(decompressImage(packed.Image.data(), packed.Image.size(), plain)), "");

  FileListing listing;
  // The two images differ here: names are read from the decompressed one, while the stored ranges
  // and the compressed mark describe the packed one.
  ASSERT_EQ(refusalText(listFiles(arrayOf(plain.Image), packed.Image.data(), packed.Image.size(), listing)), "");
  for (const int number : {sceneEntry, mapEntry}) {
    const ListedFile* file = entry(listing, number);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Compressed);
    // The stream's stored range, not the file's virtual one.
    EXPECT_EQ(file->StoredStart, file->Words.PhysicalStart);
    EXPECT_EQ(file->StoredEnd, file->Words.PhysicalEnd);
    // Without this, the comparison above would also hold for an entry whose stored end and
    // physical end were both 0.
    EXPECT_NE(file->Words.PhysicalEnd, 0u);
  }
  EXPECT_EQ(entry(listing, mapEntry)->What, "map 0 of scene 5");
  EXPECT_EQ(entry(listing, sceneEntry)->What, "scene 5");
  // Counting over the whole listing also catches an entry marked compressed that the compressor
  // left alone.
  size_t compressed = 0;
  for (const ListedFile& file : listing.Files) compressed += file.Compressed ? 1 : 0;
  EXPECT_EQ(compressed, packed.Compressed.size());
}

TEST(FileListing, CountsEmptyAndAbsentEntriesApart) {
  romgen::Rom rom = romgen::build(romgen::sampleSpec());
  const uint32_t last = FILE_TABLE_COUNT - 1;
  const size_t at = FILE_TABLE_OFF + static_cast<size_t>(FILE_ENTRY_SIZE) * last;
  FileListing before;
  ASSERT_EQ(refusalText(listFiles(arrayOf(rom.Image), rom.Image.data(), rom.Image.size(), before)), "");
  // A null here could also mean absent; the drop of Empty by one at the end of the test settles
  // that it was empty.
  ASSERT_EQ(entry(before, static_cast<int>(last)), nullptr) << "the sample's last entry is expected empty";
  // A present-looking virtual range whose physical words say absent.
  romgen::put32(rom.Image, static_cast<uint32_t>(at), 0x100);
  romgen::put32(rom.Image, static_cast<uint32_t>(at + 4), 0x200);
  romgen::put32(rom.Image, static_cast<uint32_t>(at + 8), 0xFFFFFFFF);
  romgen::put32(rom.Image, static_cast<uint32_t>(at + 12), 0xFFFFFFFF);
  FileListing after;
  ASSERT_EQ(refusalText(listFiles(arrayOf(rom.Image), rom.Image.data(), rom.Image.size(), after)), "");
  // The counts are compared with the first listing because the sample may have empty and absent
  // entries of its own. One entry moves from one count to the other, and the listed files stay as
  // many as before.
  EXPECT_EQ(after.Absent, before.Absent + 1);
  EXPECT_EQ(after.Empty, before.Empty - 1);
  EXPECT_EQ(after.Files.size(), before.Files.size());
}

TEST(FileListing, RefusesAnImageShorterThanTheTable) {
  // The table's start lies inside this image, with 16 bytes of it present, so a check of the start
  // offset alone would let the image through.
  const Bytes shortImage(FILE_TABLE_OFF + 16, 0);
  FileListing listing;
  const std::optional<Refusal> refusal = listFiles(arrayOf(shortImage), shortImage.data(), shortImage.size(), listing);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Kind, RefusalKind::Unreadable);
  EXPECT_EQ(refusal->Lines, std::vector<std::string>{"the image (" + std::to_string(shortImage.size()) +
                                                     " bytes) does not hold the file table"});
  // A refusal must not leave a partly filled listing behind.
  EXPECT_TRUE(listing.Files.empty());
}

}  // namespace
