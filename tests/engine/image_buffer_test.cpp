// The byte buffer and checked access to the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "image_buffer.h"
#include "test_support.h"

namespace {

using testing_support::CaptureStdout;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

// A null address gives an empty vector, so a buffer without a block and one with an empty block
// look the same through this helper. Tests that must tell them apart check getAddress()
// themselves.
std::vector<uint8_t> bytesOf(const DynamicArray& Buffer) {
  if (Buffer.getAddress() == nullptr) return {};
  return std::vector<uint8_t>(Buffer.getAddress(), Buffer.getAddress() + Buffer.getSIZE());
}

// Byte k is Seed + 7 * k, cut to 8 bits: pattern(40, 3) starts 3, 10, 17. As 7 is odd, a value
// comes back only after 256 bytes, so in these short patterns a shifted or repeated byte shows.
std::vector<uint8_t> pattern(size_t Size, uint8_t Seed) {
  std::vector<uint8_t> bytes(Size);
  for (size_t k = 0; k < Size; ++k) bytes[k] = static_cast<uint8_t>(Seed + 7 * k);
  return bytes;
}

// The address is taken after setMEMBLOCK because that call replaces the block. A failed ASSERT_NE
// leaves only this helper, not the test that called it.
void fill(DynamicArray& Buffer, const std::vector<uint8_t>& Bytes) {
  Buffer.setMEMBLOCK(static_cast<unsigned>(Bytes.size()));
  ASSERT_NE(Buffer.getAddress(), nullptr);
  std::copy(Bytes.begin(), Bytes.end(), Buffer.getAddress());
}

TEST(DynamicArrayTest, SizeZeroHasNoBlockButSetMemblockZeroGivesAnEmptyOne) {
  DynamicArray buffer(0);
  EXPECT_EQ(buffer.getAddress(), nullptr);
  EXPECT_EQ(buffer.getSIZE(), 0u);

  // The size is 0 before and after this call; only the address tells an empty block from no block.
  buffer.setMEMBLOCK(0);
  EXPECT_NE(buffer.getAddress(), nullptr);
  EXPECT_EQ(buffer.getSIZE(), 0u);
}

TEST(DynamicArrayTest, NewBlocksAreZeroFilledAndReplaceTheOldContents) {
  DynamicArray buffer(64);
  ASSERT_NE(buffer.getAddress(), nullptr);
  EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>(64, 0));

  // The block is dirtied first, so the zeros expected below can only come from the new block being
  // cleared.
  std::fill_n(buffer.getAddress(), 64, 0xAA);
  buffer.setMEMBLOCK(100);
  ASSERT_NE(buffer.getAddress(), nullptr);
  EXPECT_EQ(buffer.getSIZE(), 100u);
  EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>(100, 0));

  buffer.setMEMBLOCK(16);
  EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>(16, 0));

  buffer.release();
  EXPECT_EQ(buffer.getAddress(), nullptr);
}

// The room past the size: the buffer grows into it, zero-filled, and never
// past it; the room moves with the block. A block whose room reaches 2 MiB
// comes from the system while its size alone would not, so giving it back
// by its size instead of its room would hand it to the wrong allocator.
TEST(DynamicArrayTest, ABufferGrowsWithinItsRoomOnly) {
  for (const uint32_t room : {16u, 2u << 20}) {
    SCOPED_TRACE(room);
    // Leaves 11 bytes of room: 5 of 16 in the first round, 2097141 of 2097152 in the second, which
    // puts the size just under 2 MiB and the room exactly on it.
    const uint32_t size = room - 11;
    DynamicArray buffer(0);
    buffer.setMEMBLOCK(size, room);
    ASSERT_NE(buffer.getAddress(), nullptr);
    EXPECT_EQ(buffer.getSIZE(), size);
    std::fill_n(buffer.getAddress(), size, 0xAA);
    const uint8_t* block = buffer.getAddress();

    // One byte past the room is refused, and so is a smaller size: this call grows a block and
    // never shrinks it. Neither refusal may alter the size.
    EXPECT_FALSE(buffer.growWithinRoom(room + 1));
    EXPECT_FALSE(buffer.growWithinRoom(size - 1));
    EXPECT_EQ(buffer.getSIZE(), size);
    DynamicArray moved = std::move(buffer);
    // Succeeds only if the move carried the room along with the address and the size. The address
    // compared next shows that growing did not reallocate.
    ASSERT_TRUE(moved.growWithinRoom(room));
    EXPECT_EQ(moved.getAddress(), block);
    EXPECT_EQ(moved.getSIZE(), room);
    const std::vector<uint8_t> bytes = bytesOf(moved);
    // The old bytes keep their 0xAA and the 11 bytes gained read as zero.
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + size, 0xAA), static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(std::count(bytes.begin() + size, bytes.end(), 0), 11);

    // Released without having grown, so size and room still differ when the block is given back.
    DynamicArray unused(0);
    unused.setMEMBLOCK(size, room);
    unused.release();
    EXPECT_EQ(unused.getAddress(), nullptr);
  }
  // Without a room of its own a block has exactly its size: 9 is refused, while 8 succeeds as a
  // growth by nothing.
  DynamicArray plain(8);
  EXPECT_FALSE(plain.growWithinRoom(9));
  EXPECT_TRUE(plain.growWithinRoom(8));
  // With no block even size 0 is refused, although it equals the current size.
  DynamicArray none(0);
  EXPECT_FALSE(none.growWithinRoom(0));
}

TEST(DynamicArrayTest, ReadFileAndWriteFileMoveTheWholeBlockForZeroOrExactlyTheCount) {
  TempDir dir;
  // The file is 8 bytes longer than the 32-byte block, so reading too far would show in the stream
  // position.
  const std::vector<uint8_t> source = pattern(40, 3);
  writeBytes(dir.file("in.bin"), source);

  struct Case {
    unsigned Count;
    size_t Moved;
  };
  // Count 0 stands for the whole block, hence 32 bytes moved and not none.
  for (const Case& c : {Case{0, 32}, Case{10, 10}, Case{32, 32}}) {
    SCOPED_TRACE(c.Count);
    DynamicArray buffer(32);
    std::ifstream in(dir.file("in.bin"), std::ios::binary);
    buffer.readFile(in, c.Count);
    std::vector<uint8_t> expected(source.begin(), source.begin() + static_cast<long>(c.Moved));
    // The block starts zeroed, so what the read did not reach stays zero: bytes 10 to 31 when
    // Count is 10.
    expected.resize(32, 0);
    EXPECT_EQ(bytesOf(buffer), expected);
    // The stream moved on by exactly the bytes read.
    EXPECT_EQ(static_cast<size_t>(in.tellg()), c.Moved);

    // Truncated each round, or the 32 bytes of the first round could outlast the 10 of the second.
    // The close below flushes the stream before the file is read back.
    std::ofstream out(dir.file("out.bin"), std::ios::binary | std::ios::trunc);
    buffer.writeFile(out, c.Count);
    out.close();
    const std::vector<uint8_t> written = readBytes(dir.file("out.bin"));
    EXPECT_EQ(written, std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<long>(c.Moved)));
  }
}

TEST(DynamicArrayTest, ACountLargerThanTheBlockNeverLeavesIt) {
  TempDir dir;
  const std::vector<uint8_t> source = pattern(64, 9);
  writeBytes(dir.file("in.bin"), source);
  DynamicArray buffer(8);
  std::ifstream in(dir.file("in.bin"), std::ios::binary);
  // The file does hold 64 bytes, so it is the block's size that limits the read to 8.
  buffer.readFile(in, 64);
  EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>(source.begin(), source.begin() + 8));
  std::ofstream out(dir.file("out.bin"), std::ios::binary | std::ios::trunc);
  buffer.writeFile(out, 64);
  out.close();
  EXPECT_EQ(readBytes(dir.file("out.bin")).size(), 8u);
}

TEST(CheckedAccessTest, ValuesAtTheImageEdgeAreReadAndOnePastIsRefused) {
  DynamicArray buffer(0);
  fill(buffer, pattern(16, 1));
  const uint32_t size = buffer.getSIZE();
  const std::vector<uint8_t> before = bytesOf(buffer);

  // A marker value: a refused read must leave the caller's variable as it was.
  uint32_t w32 = 0xCAFEBABE;
  EXPECT_TRUE(readWord32(buffer, size - 4, w32));
  // Bytes 12 to 15 of the pattern are 0x55, 0x5C, 0x63 and 0x6A, so the word is 0x555C636A.
  EXPECT_EQ(w32, static_cast<uint32_t>(before[12]) << 24 | before[13] << 16 | before[14] << 8 | before[15]);
  w32 = 0xCAFEBABE;
  EXPECT_FALSE(readWord32(buffer, size - 3, w32));
  EXPECT_EQ(w32, 0xCAFEBABEu);

  uint16_t w16 = 0xBEEF;
  EXPECT_TRUE(readWord16(buffer, size - 2, w16));
  EXPECT_EQ(w16, before[14] << 8 | before[15]);
  w16 = 0xBEEF;
  EXPECT_FALSE(readWord16(buffer, size - 1, w16));
  EXPECT_EQ(w16, 0xBEEF);

  uint8_t b = 0x5A;
  EXPECT_TRUE(readByte(buffer, size - 1, b));
  EXPECT_EQ(b, before[15]);
  b = 0x5A;
  EXPECT_FALSE(readByte(buffer, size, b));
  EXPECT_EQ(b, 0x5A);

  // Offsets near the top of the 32-bit range must not wrap into the image.
  for (uint32_t off : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFCu}) {
    // In 32 bits 0xFFFFFFFC + 4 is 0, so comparing that sum with the size would let the access
    // through.
    EXPECT_FALSE(readWord32(buffer, off, w32)) << off;
    EXPECT_FALSE(readWord16(buffer, off, w16)) << off;
    EXPECT_FALSE(readByte(buffer, off, b)) << off;
    EXPECT_FALSE(writeWord32(buffer, off, 1)) << off;
  }

  EXPECT_TRUE(writeWord32(buffer, size - 4, 0x01020304));
  // Starts at byte 13 and would need byte 16. The refused writes carry 0xFF bytes, so one that
  // stored part of its value before failing would show in the final comparison.
  EXPECT_FALSE(writeWord32(buffer, size - 3, 0xFFFFFFFF));
  EXPECT_FALSE(writeWord16(buffer, size - 1, 0xFFFF));
  EXPECT_FALSE(writeByte(buffer, size, 0xFF));
  std::vector<uint8_t> expected = before;
  expected[12] = 1;
  expected[13] = 2;
  expected[14] = 3;
  expected[15] = 4;
  EXPECT_EQ(bytesOf(buffer), expected);
}

TEST(CheckedAccessTest, OddOffsetsAreReadAndWrittenBigEndian) {
  // The three writes fill bytes 1 to 7 without overlapping; bytes 0 and 8 must stay zero, which
  // shows that no write spilled over.
  DynamicArray buffer(9);
  ASSERT_TRUE(writeWord32(buffer, 1, 0x12345678));
  ASSERT_TRUE(writeWord16(buffer, 6, 0xABCD));
  ASSERT_TRUE(writeByte(buffer, 5, 0x9F));
  EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{0x00, 0x12, 0x34, 0x56, 0x78, 0x9F, 0xAB, 0xCD, 0x00}));
  uint32_t w32 = 0;
  // Bytes 3 to 6 take in parts of the three writes: 56 78, then 9F, then AB.
  EXPECT_TRUE(readWord32(buffer, 3, w32));
  EXPECT_EQ(w32, 0x56789FABu);
  uint16_t w16 = 0;
  EXPECT_TRUE(readWord16(buffer, 5, w16));
  EXPECT_EQ(w16, 0x9FAB);
}

TEST(CheckedAccessTest, ABufferWithoutABlockRefusesEverything) {
  DynamicArray none(0);
  DynamicArray empty(0);
  empty.setMEMBLOCK(0);
  // The second buffer has a non-null address but size 0, so a check for null alone would not
  // refuse it.
  for (DynamicArray* buffer : {&none, &empty}) {
    uint8_t b = 0;
    uint16_t w16 = 0;
    uint32_t w32 = 0;
    EXPECT_FALSE(inImage(*buffer, 0, 1));
    EXPECT_FALSE(readByte(*buffer, 0, b));
    EXPECT_FALSE(readWord16(*buffer, 0, w16));
    EXPECT_FALSE(readWord32(*buffer, 0, w32));
    EXPECT_FALSE(writeByte(*buffer, 0, 1));
    EXPECT_FALSE(writeWord16(*buffer, 0, 1));
    EXPECT_FALSE(writeWord32(*buffer, 0, 1));
  }
}

}  // namespace
