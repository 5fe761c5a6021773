// The ROM-file edge that every run reads and writes its image file through:
// an image in any byte order comes in big-endian and goes out in its own
// order, the bytes as read are kept when asked, and each refusal says which
// file and why, with the image left unread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image_order.h"
#include "rom_file_edge.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

Bytes bytesOf(const DynamicArray& image) { return Bytes(image.getAddress(), image.getAddress() + image.getSIZE()); }

// The fixture image as a file in the given byte order.
Bytes storedIn(const Bytes& bigEndian, ImageByteOrder order) {
  DynamicArray image(0);
  image.setMEMBLOCK(static_cast<unsigned>(bigEndian.size()));
  std::copy(bigEndian.begin(), bigEndian.end(), image.getAddress());
  EXPECT_TRUE(convertToFileOrder(image, order));
  return bytesOf(image);
}

TEST(RomFileEdge, AnImageInAnyOrderIsReadBigEndianAndWrittenBackInItsOwn) {
  const Bytes bigEndian = romgen::build(e2e::fixtureSpec()).Image;
  for (const ImageByteOrder order :
       {ImageByteOrder::BigEndian, ImageByteOrder::Swapped16, ImageByteOrder::LittleEndian}) {
    SCOPED_TRACE(byteOrderName(order));
    TempDir dir;
    const Bytes stored = storedIn(bigEndian, order);
    writeBytes(dir.file("rom.z64"), stored);
    RomFileOptions options;
    options.AnyByteOrder = true;
    options.KeepSource = true;
    ImageFile file;
    DynamicArray image(0);
    ASSERT_EQ(loadImageFile(dir.file("rom.z64"), options, file, image), EditOutcome::Ok) << file.Problem;
    EXPECT_EQ(file.Order, order);
    EXPECT_EQ(bytesOf(image), bigEndian);
    EXPECT_EQ(bytesOf(file.Source), stored) << "the bytes as read are kept before the conversion";
    ASSERT_TRUE(writeImageFile(file, image, dir.file("out.z64"))) << file.Problem;
    EXPECT_EQ(readBytes(dir.file("out.z64")), stored);
    EXPECT_EQ(readBytes(dir.file("rom.z64")), stored);
  }
}

TEST(RomFileEdge, WithoutAnyByteOrderTheBytesAreTakenAsStored) {
  const Bytes stored = storedIn(romgen::build(e2e::fixtureSpec()).Image, ImageByteOrder::Swapped16);
  TempDir dir;
  writeBytes(dir.file("rom.v64"), stored);
  ImageFile file;
  DynamicArray image(0);
  ASSERT_EQ(loadImageFile(dir.file("rom.v64"), RomFileOptions{}, file, image), EditOutcome::Ok) << file.Problem;
  EXPECT_EQ(file.Order, ImageByteOrder::BigEndian);
  EXPECT_EQ(bytesOf(image), stored);
  EXPECT_EQ(file.Source.getSIZE(), 0u) << "no copy unless asked for";
}

struct RefusedCase {
  const char* name;
  Bytes contents;  // empty: no file at all
  uint64_t maxSize;
  EditOutcome outcome;
  const char* says;  // what the problem line says after the file's name
};

TEST(RomFileEdge, EachRefusalNamesTheFileAndWhy) {
  Bytes odd = storedIn(romgen::build(e2e::fixtureSpec()).Image, ImageByteOrder::Swapped16);
  odd.push_back(0);  // a byte-swapped image of an odd size
  const RefusedCase cases[] = {
      {"missing", {}, 0, EditOutcome::RomUnreadable, ": "},  // the system's reason
      {"text", Bytes(64, 'a'), 0, EditOutcome::NotCartridgeImage, ": not a cartridge image"},
      {"large", Bytes(0x200001, 0x80), 0x200000, EditOutcome::RomUnreadable,
       ": the image is 0x200001 bytes, larger than the 2 MiB"},
      {"odd", odd, 0, EditOutcome::ByteOrderRefused, ": "},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file(c.name);
    if (!c.contents.empty()) writeBytes(path, c.contents);
    RomFileOptions options;
    options.AnyByteOrder = true;
    options.MaxSize = c.maxSize;
    ImageFile file;
    DynamicArray image(0);
    EXPECT_EQ(loadImageFile(path, options, file, image), c.outcome);
    EXPECT_EQ(file.Problem.rfind(path + c.says, 0), 0u) << file.Problem;
    EXPECT_FALSE(file.Lock.Locked) << "a refused load holds no lock";
    if (c.contents.empty()) {
      EXPECT_EQ(file.Problem, romFileProblemLine(file.Lock.Problem));
    } else {
      EXPECT_EQ(readBytes(path), c.contents);
    }
  }
}

}  // namespace
