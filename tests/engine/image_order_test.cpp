// Byte orders: each order is recognised and named, the conversion to
// big-endian and back is exact (tails shorter than a block included), sizes
// an order cannot have are refused without touching the image, and a
// byte-swapped or little-endian sample image reads and sums as the
// big-endian one once converted.
#include "image_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"
#include "fixtures.h"
#include "rom_check.h"
#include "run_records.h"
#include "synthetic_rom.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The orders byte by byte, stated apart from the code: in a byte-swapped
// file byte i holds big-endian byte i^1, in a little-endian one byte i^3.
Bytes inOrder(const Bytes& Big, ImageByteOrder Order) {
  const size_t flip = Order == ImageByteOrder::Swapped16 ? 1 : Order == ImageByteOrder::LittleEndian ? 3 : 0;
  Bytes out(Big.size());
  for (size_t i = 0; i < Big.size(); ++i) out[i] = Big[i ^ flip];
  return out;
}

Bytes counting(size_t Size) {
  Bytes b(Size);
  for (size_t i = 0; i < Size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

void load(const Bytes& Image, DynamicArray& Buffer) { romgen::loadInto(Image, Buffer); }
using e2e::snapshot;

TEST(ImageOrder, FirstWordTellsTheOrderAndItsName) {
  struct Case {
    Bytes First;
    ImageByteOrder Order;
    const char* Name;
  };
  const std::vector<Case> cases = {
      {{0x80, 0x37, 0x12, 0x40}, ImageByteOrder::BigEndian, "big-endian"},
      {{0x37, 0x80, 0x40, 0x12}, ImageByteOrder::Swapped16, "byte-swapped"},
      {{0x40, 0x12, 0x37, 0x80}, ImageByteOrder::LittleEndian, "little-endian"},
      {{0x12, 0x34, 0x56, 0x78}, ImageByteOrder::BigEndian, "big-endian"},  // anything else: read as big-endian
      {{0x80, 0x37}, ImageByteOrder::BigEndian, "big-endian"},              // too short to tell
  };
  for (const Case& c : cases) {
    DynamicArray buffer(0);
    load(c.First, buffer);
    EXPECT_EQ(fileByteOrder(buffer), c.Order);
    EXPECT_STREQ(byteOrderName(fileByteOrder(buffer)), c.Name);
  }
  EXPECT_STREQ(byteOrderName(ImageByteOrder::Other), "big-endian");
}

// Only the three orders' marks make a cartridge image; any other first word
// is refused by name, and an image too short for a word is left to the size
// checks.
TEST(ImageOrder, AFirstWordOfNoOrderIsNoCartridgeImage) {
  struct Case {
    Bytes First;
    const char* Says;  // empty: taken
  };
  const std::vector<Case> cases = {
      {{0x80, 0x37, 0x12, 0x40}, ""},
      {{0x37, 0x80, 0x40, 0x12, 0, 0}, ""},
      {{0x40, 0x12, 0x37, 0x80}, ""},
      {{0x7B, 0x0A, 0x20, 0x22, 0x61}, "not a cartridge image: it starts with 0x7B0A2022"},
      {{0x00, 0x00, 0x00, 0x01}, "not a cartridge image: it starts with 0x00000001"},
      {{0x12, 0x34, 0x56}, ""},
  };
  for (const Case& c : cases) {
    DynamicArray buffer(0);
    load(c.First, buffer);
    const std::optional<Refusal> refusal = notCartridgeImage(buffer);
    SCOPED_TRACE(c.Says);
    ASSERT_EQ(refusal.has_value(), std::string(c.Says).size() > 0);
    if (!refusal) continue;
    EXPECT_EQ(refusal->Lines, std::vector<std::string>{c.Says});
    EXPECT_EQ(refusal->Kind, RefusalKind::Unreadable);
    EXPECT_EQ(refusal->Outcome, EditOutcome::NotCartridgeImage);
  }
}

// Sizes around the 8-byte block, so that the tail path is taken with every
// length it can have.
TEST(ImageOrder, ConversionIsExactBothWaysForEverySize) {
  for (ImageByteOrder order : {ImageByteOrder::Swapped16, ImageByteOrder::LittleEndian}) {
    const size_t step = order == ImageByteOrder::Swapped16 ? 2 : 4;
    for (size_t size = 0; size <= 40; size += step) {
      SCOPED_TRACE(std::string(byteOrderName(order)) + ", " + std::to_string(size) + " bytes");
      const Bytes big = counting(size);
      const Bytes file = inOrder(big, order);
      DynamicArray buffer(0);
      load(file, buffer);
      ASSERT_TRUE(convertToBigEndian(buffer, order));
      EXPECT_EQ(snapshot(buffer), big);
      ASSERT_TRUE(convertToFileOrder(buffer, order));
      EXPECT_EQ(snapshot(buffer), file);
    }
  }
  // Big-endian images stay as they are.
  const Bytes big = counting(13);
  DynamicArray buffer(0);
  load(big, buffer);
  EXPECT_TRUE(convertToBigEndian(buffer, ImageByteOrder::BigEndian));
  EXPECT_TRUE(convertToFileOrder(buffer, ImageByteOrder::Other));
  EXPECT_EQ(snapshot(buffer), big);
}

TEST(ImageOrder, SizesAnOrderCannotHaveAreRefusedUntouched) {
  struct Case {
    ImageByteOrder Order;
    size_t Size;
    const char* Says;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {ImageByteOrder::Swapped16, 7, "a byte-swapped image must have an even size; this one has 0x7 bytes"},
      {ImageByteOrder::Swapped16, 6, ""},
      {ImageByteOrder::LittleEndian, 6,
       "a little-endian image must have a size that is a multiple of 4; this one "
       "has 0x6 bytes"},
      {ImageByteOrder::LittleEndian, 9, "multiple of 4"},
      {ImageByteOrder::LittleEndian, 8, ""},
      {ImageByteOrder::BigEndian, 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(byteOrderName(c.Order)) + ", " + std::to_string(c.Size) + " bytes");
    const Bytes bytes = counting(c.Size);
    DynamicArray buffer(0);
    load(bytes, buffer);
    const std::optional<Refusal> refusal = byteOrderProblem(buffer, c.Order);
    const std::string problem = refusal ? refusalText(*refusal) : "";
    const bool refused = std::string(c.Says).size() > 0;
    EXPECT_EQ(problem.find(c.Says) != std::string::npos && refusal.has_value(), refused) << problem;
    if (refusal) {
      EXPECT_EQ(refusal->Kind, RefusalKind::Unreadable);
      EXPECT_EQ(refusal->Outcome, EditOutcome::ByteOrderRefused);
    }
    EXPECT_EQ(convertToBigEndian(buffer, c.Order), !refused);
    EXPECT_EQ(convertToFileOrder(buffer, c.Order), !refused);
    EXPECT_EQ(snapshot(buffer), bytes) << "refused, or converted there and back";
  }
  DynamicArray empty(0);
  empty.release();
  EXPECT_TRUE(byteOrderProblem(empty, ImageByteOrder::Swapped16).has_value());
  EXPECT_FALSE(convertToBigEndian(empty, ImageByteOrder::Swapped16));
}

// The sample image in each file order: once converted it is the big-endian
// image, byte for byte, so it reads and checks clean with matching checksum
// words; converted back it is the file again.
TEST(ImageOrder, TheSampleInEachOrderReadsAsTheBigEndianImage) {
  const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  for (ImageByteOrder order : {ImageByteOrder::Swapped16, ImageByteOrder::LittleEndian}) {
    SCOPED_TRACE(byteOrderName(order));
    const Bytes file = inOrder(rom.Image, order);
    DynamicArray buffer(0);
    load(file, buffer);
    ASSERT_EQ(fileByteOrder(buffer), order);
    EXPECT_FALSE(readChecksumState(buffer).Summed) << "an unconverted image is not summed";
    ASSERT_TRUE(convertToBigEndian(buffer, order));
    EXPECT_TRUE(snapshot(buffer) == rom.Image);
    EXPECT_TRUE(readChecksumState(buffer).matches());
    EXPECT_TRUE(checkRom(buffer).empty());
    ASSERT_TRUE(convertToFileOrder(buffer, order));
    EXPECT_TRUE(snapshot(buffer) == file);
  }
}

// A 64 MiB image converts word-at-a-time: every byte checked against the
// byte-wise rule, and the time shown (not asserted: the machine is shared).
TEST(ImageOrder, ALargeImageConvertsExactly) {
  const size_t size = 64u << 20;
  const Bytes big = counting(size);
  for (ImageByteOrder order : {ImageByteOrder::Swapped16, ImageByteOrder::LittleEndian}) {
    SCOPED_TRACE(byteOrderName(order));
    DynamicArray buffer(0);
    load(inOrder(big, order), buffer);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(convertToBigEndian(buffer, order));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    EXPECT_TRUE(snapshot(buffer) == big);
    std::printf("%s, 64 MiB: %lld ms\n", byteOrderName(order), static_cast<long long>(took.count()));
  }
}

}  // namespace
