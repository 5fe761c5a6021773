// The byte buffer, byte order, checked image access, ROM file loading and
// saving, command-line numbers and the table-size check.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rom_layout.h"
#include "command_line_numbers.h"
#include "rom_file.h"
#include "run_records.h"
#include "test_support.h"

namespace {

using testing_support::CaptureStdout;
using testing_support::TempDir;

// Copies the block out so it can be compared by value. A buffer without a block and one with a
// block of size 0 both come back as an empty vector, so tests that care about the difference look
// at getAddress() as well.
std::vector<uint8_t> bytesOf(const DynamicArray& Buffer) {
  if (Buffer.getAddress() == nullptr) return {};
  return std::vector<uint8_t>(Buffer.getAddress(), Buffer.getAddress() + Buffer.getSIZE());
}

// Byte k is Seed + 7 * k cut to 8 bits: pattern(40, 3) starts 3, 10, 17. As 7 is odd, no value
// comes back before 256 bytes have passed, so a copy that is shifted by a few bytes does not
// compare equal.
std::vector<uint8_t> pattern(size_t Size, uint8_t Seed) {
  std::vector<uint8_t> bytes(Size);
  for (size_t k = 0; k < Size; ++k) bytes[k] = static_cast<uint8_t>(Seed + 7 * k);
  return bytes;
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper, and the
// calling test goes on with its next line.
void fill(DynamicArray& Buffer, const std::vector<uint8_t>& Bytes) {
  // The size has to be set before the address is fetched, since setMEMBLOCK gives the buffer a new
  // block.
  Buffer.setMEMBLOCK(static_cast<unsigned>(Bytes.size()));
  ASSERT_NE(Buffer.getAddress(), nullptr);
  std::copy(Bytes.begin(), Bytes.end(), Buffer.getAddress());
}

// Truncation means an empty vector creates an empty file or empties an old one. The stream closes
// when the function returns, so the bytes can be read back by the caller's next step.
void writeBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// A file that cannot be opened reads as an empty vector, just like an empty file. The stream
// buffer iterators take the bytes raw, without skipping whitespace values such as 0x20 or 0x0A.
std::vector<uint8_t> readBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets the writeROM tests show that saving leaves no extra file beside the ROM. A directory that
// cannot be opened gives an empty set, which fails against the names those tests expect.
std::set<std::string> directoryEntries(const std::string& Dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(Dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

// Counts newline characters, so text after the last newline is not counted. A count of 1 together
// with a last character of '\n' means exactly one complete line.
size_t lineCount(const std::string& Text) {
  return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

// ---------------------------------------------------------------- DynamicArray

TEST(DynamicArrayTest, SizeZeroHasNoBlockButSetMemblockZeroGivesAnEmptyOne) {
  // Two empty states are kept apart: size 0 at construction leaves the address null, while
  // setMEMBLOCK(0) gives a non-null address with size 0. The readROM tests use this difference to
  // tell a loaded empty file from a failed open.
  DynamicArray buffer(0);
  EXPECT_EQ(buffer.getAddress(), nullptr);
  EXPECT_EQ(buffer.getSIZE(), 0u);

  buffer.setMEMBLOCK(0);
  EXPECT_NE(buffer.getAddress(), nullptr);
  EXPECT_EQ(buffer.getSIZE(), 0u);
}

TEST(DynamicArrayTest, NewBlocksAreZeroFilledAndReplaceTheOldContents) {
  DynamicArray buffer(64);
  ASSERT_NE(buffer.getAddress(), nullptr);
  EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>(64, 0));

  // The filler makes old contents visible: if growing from 64 to 100 bytes kept the old block's
  // bytes, the first 64 would read 0xAA instead of 0.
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

TEST(DynamicArrayTest, ReadFileAndWriteFileMoveTheWholeBlockForZeroOrExactlyTheCount) {
  TempDir dir;
  // The source has 40 bytes and the block 32, so a whole-block read has to stop at the block's
  // size and not at the end of the file.
  const std::vector<uint8_t> source = pattern(40, 3);
  writeBytes(dir.file("in.bin"), source);

  struct Case {
    unsigned Count;
    size_t Moved;
  };
  // A count of 0 stands for the whole block, so 0 and 32 both move 32 bytes, while 10 moves just
  // 10.
  for (const Case& c : {Case{0, 32}, Case{10, 10}, Case{32, 32}}) {
    SCOPED_TRACE(c.Count);
    DynamicArray buffer(32);
    std::ifstream in(dir.file("in.bin"), std::ios::binary);
    buffer.readFile(in, c.Count);
    std::vector<uint8_t> expected(source.begin(), source.begin() + static_cast<long>(c.Moved));
    // The block starts zero filled and a partial read must not touch the rest: for a count of 10,
    // bytes 10 to 31 stay 0.
    expected.resize(32, 0);
    EXPECT_EQ(bytesOf(buffer), expected);
    // The stream moved on by exactly the bytes read.
    EXPECT_EQ(static_cast<size_t>(in.tellg()), c.Moved);

    std::ofstream out(dir.file("out.bin"), std::ios::binary | std::ios::trunc);
    buffer.writeFile(out, c.Count);
    // Closing flushes the stream. Without it the read below could find fewer bytes than were
    // written.
    out.close();
    const std::vector<uint8_t> written = readBytes(dir.file("out.bin"));
    EXPECT_EQ(written, std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<long>(c.Moved)));
  }
}

TEST(DynamicArrayTest, ACountLargerThanTheBlockNeverLeavesIt) {
  TempDir dir;
  const std::vector<uint8_t> source = pattern(64, 9);
  writeBytes(dir.file("in.bin"), source);
  // The file can supply all 64 bytes asked for, so the block's 8 bytes are the only limit on both
  // the read and the write.
  DynamicArray buffer(8);
  std::ifstream in(dir.file("in.bin"), std::ios::binary);
  buffer.readFile(in, 64);
  EXPECT_EQ(bytesOf(buffer), std::vector<uint8_t>(source.begin(), source.begin() + 8));
  std::ofstream out(dir.file("out.bin"), std::ios::binary | std::ios::trunc);
  buffer.writeFile(out, 64);
  out.close();
  EXPECT_EQ(readBytes(dir.file("out.bin")).size(), 8u);
}

// ---------------------------------------------------------------- ReverseOffset

TEST(ReverseOffsetTest, TurnsBigEndianBytesIntoTheirValueOnAnyHost) {
  const uint8_t rom32[4] = {0x12, 0x34, 0x56, 0x78};
  uint32_t raw32 = 0;
  // memcpy keeps the bytes in ROM order, so raw32 is 0x78563412 on a little-endian host and
  // 0x12345678 on a big-endian one. ReverseOffset has to give 0x12345678 from either, while
  // loadBig32 gets there from the bytes directly.
  std::memcpy(&raw32, rom32, 4);
  EXPECT_EQ(ReverseOffset<uint32_t>(raw32), 0x12345678u);
  EXPECT_EQ(loadBig32(rom32), 0x12345678u);

  const uint8_t rom16[2] = {0x12, 0x34};
  uint16_t raw16 = 0;
  std::memcpy(&raw16, rom16, 2);
  EXPECT_EQ(ReverseOffset<uint16_t>(raw16), 0x1234u);
  EXPECT_EQ(loadBig16(rom16), 0x1234u);

  const uint8_t rom64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint64_t raw64 = 0;
  std::memcpy(&raw64, rom64, 8);
  EXPECT_EQ(ReverseOffset<uint64_t>(raw64), 0x0102030405060708ull);

  // Stored back, a value gives its bytes most significant first.
  uint8_t stored[4] = {};
  storeBig32(stored, 0xA1B2C3D4u);
  EXPECT_EQ(stored[0], 0xA1);
  EXPECT_EQ(stored[3], 0xD4);
}

// Being its own inverse, the same function serves for turning ROM words into host values and host
// values back into ROM words.
TEST(ReverseOffsetTest, AppliedTwiceGivesTheValueBack) {
  for (uint32_t v : {0u, 1u, 0x80000000u, 0x12345678u, 0xFFFFFFFEu}) {
    EXPECT_EQ(ReverseOffset(ReverseOffset(v)), v);
  }
  for (uint16_t v : {uint16_t{0}, uint16_t{0x00FF}, uint16_t{0xABCD}}) {
    EXPECT_EQ(ReverseOffset(ReverseOffset(v)), v);
  }
  for (uint64_t v : {0x1ull, 0xDEADBEEF00C0FFEEull}) EXPECT_EQ(ReverseOffset(ReverseOffset(v)), v);
}

// These four types pass through without a swap, so a ROM word has to be held in an unsigned 16-,
// 32- or 64-bit type before it is converted. A signed variable would keep the raw byte order on a
// little-endian host.
TEST(ReverseOffsetTest, SignedAndOtherTypesComeBackUnchanged) {
  EXPECT_EQ(ReverseOffset<int32_t>(0x12345678), 0x12345678);
  EXPECT_EQ(ReverseOffset<int16_t>(int16_t{0x1234}), 0x1234);
  EXPECT_EQ(ReverseOffset<int64_t>(0x0102030405060708ll), 0x0102030405060708ll);
  EXPECT_EQ(ReverseOffset<uint8_t>(uint8_t{0x12}), 0x12);
}

// ---------------------------------------------------------------- checked access

TEST(CheckedAccessTest, ValuesAtTheImageEdgeAreReadAndOnePastIsRefused) {
  DynamicArray buffer(0);
  fill(buffer, pattern(16, 1));
  const uint32_t size = buffer.getSIZE();
  const std::vector<uint8_t> before = bytesOf(buffer);

  // A marker value: after a refused read it must still be there, which shows that a refusal leaves
  // the output argument alone.
  uint32_t w32 = 0xCAFEBABE;
  EXPECT_TRUE(readWord32(buffer, size - 4, w32));
  // With pattern(16, 1), bytes 12 to 15 are 0x55, 0x5C, 0x63 and 0x6A, so the last word reads as
  // 0x555C636A.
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
    // In 32-bit arithmetic 0xFFFFFFFC + 4 is 0, which would pass a plain "end <= size" test; the
    // bounds check has to hold for such sums too.
    EXPECT_FALSE(readWord32(buffer, off, w32)) << off;
    EXPECT_FALSE(readWord16(buffer, off, w16)) << off;
    EXPECT_FALSE(readByte(buffer, off, b)) << off;
    EXPECT_FALSE(writeWord32(buffer, off, 1)) << off;
  }

  EXPECT_TRUE(writeWord32(buffer, size - 4, 0x01020304));
  // Bytes 13 to 15 lie inside the image and only the fourth byte falls outside. The write must be
  // refused as a whole, so the comparison below finds no 0xFF in any of them.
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
  // The three writes cover bytes 1 to 4, 6 to 7 and 5. Bytes 0 and 8 are left as borders that must
  // stay 0.
  DynamicArray buffer(9);
  ASSERT_TRUE(writeWord32(buffer, 1, 0x12345678));
  ASSERT_TRUE(writeWord16(buffer, 6, 0xABCD));
  ASSERT_TRUE(writeByte(buffer, 5, 0x9F));
  EXPECT_EQ(bytesOf(buffer),
            (std::vector<uint8_t>{0x00, 0x12, 0x34, 0x56, 0x78, 0x9F, 0xAB, 0xCD, 0x00}));
  // Both reads cross the seams between the separate writes: offset 3 takes the last two bytes of
  // the word, the single byte and the first byte of the halfword.
  uint32_t w32 = 0;
  EXPECT_TRUE(readWord32(buffer, 3, w32));
  EXPECT_EQ(w32, 0x56789FABu);
  uint16_t w16 = 0;
  EXPECT_TRUE(readWord16(buffer, 5, w16));
  EXPECT_EQ(w16, 0x9FAB);
}

// One buffer has a null address and the other a non-null address of length 0. Neither holds a
// byte, so even a one-byte access at offset 0 has to be refused.
TEST(CheckedAccessTest, ABufferWithoutABlockRefusesEverything) {
  DynamicArray none(0);
  DynamicArray empty(0);
  empty.setMEMBLOCK(0);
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

// ---------------------------------------------------------------- readROM

TEST(ReadRomTest, AnEmptyFileGivesAnEmptyBlockAndNoMessage) {
  TempDir dir;
  writeBytes(dir.file("empty.z64"), {});
  DynamicArray buffer(0);
  CaptureStdout out;
  readROM(dir.file("empty.z64"), buffer);
  // The non-null address tells the caller that the file was opened and was empty; a failed open
  // leaves a fresh buffer's address null.
  EXPECT_NE(buffer.getAddress(), nullptr);
  EXPECT_EQ(buffer.getSIZE(), 0u);
  EXPECT_EQ(out.text(), "");
}

TEST(ReadRomTest, LoadingReplacesAnOldBlockWithTheFileBytes) {
  TempDir dir;
  const std::vector<uint8_t> file = pattern(37, 5);
  writeBytes(dir.file("rom.z64"), file);
  // The old block is smaller than, equal to and larger than the 37-byte file. Leftover 0xEE bytes
  // or a size kept at 200 would break the comparison.
  for (size_t oldSize : {size_t{8}, size_t{37}, size_t{200}}) {
    SCOPED_TRACE(oldSize);
    DynamicArray buffer(0);
    fill(buffer, std::vector<uint8_t>(oldSize, 0xEE));
    CaptureStdout out;
    readROM(dir.file("rom.z64"), buffer);
    EXPECT_EQ(bytesOf(buffer), file);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(ReadRomTest, AMissingFileIsReportedAndTheBufferLeftAsItWas) {
  TempDir dir;
  DynamicArray fresh(0);
  {
    CaptureStdout out;
    readROM(dir.file("missing.z64"), fresh);
    EXPECT_EQ(out.text(), "Error opening ROM!\n");
  }
  EXPECT_EQ(fresh.getAddress(), nullptr);

  // A failed open must not cost the caller an image loaded earlier, so the same call is repeated
  // on a buffer that already holds 12 bytes.
  DynamicArray loaded(0);
  fill(loaded, pattern(12, 2));
  {
    CaptureStdout out;
    readROM(dir.file("missing.z64"), loaded);
    EXPECT_EQ(out.text(), "Error opening ROM!\n");
  }
  EXPECT_EQ(bytesOf(loaded), pattern(12, 2));
}

// The buffer's size is a 32-bit number, and 2^32 cut to 32 bits is 0. Without a check on the full
// length this file would look like an empty one, which loads without a message.
TEST(ReadRomTest, AFileOfFourGibibytesIsRefusedWithOneLine) {
  TempDir dir;
  const std::string path = dir.file("huge.z64");
  writeBytes(path, {});
  // Sparse: no disk space is used.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(1ull << 32)), 0);
  DynamicArray buffer(0);
  CaptureStdout out;
  readROM(path, buffer);
  EXPECT_EQ(buffer.getAddress(), nullptr);
  EXPECT_EQ(lineCount(out.text()), 1u);
  EXPECT_EQ(out.text().back(), '\n');
  // Only the shape of the message is fixed here: one complete line that differs from the one for a
  // failed open.
  EXPECT_NE(out.text(), "Error opening ROM!\n");
}

// ---------------------------------------------------------------- writeROM

TEST(WriteRomTest, TheFileBecomesExactlyTheBufferWhateverItsOldLength) {
  TempDir dir;
  const std::vector<uint8_t> image = pattern(300, 11);
  // The old file is empty, shorter, equally long and longer than the 300-byte image. The 5000-byte
  // case shows that the old tail of 0x77 bytes is cut off.
  for (size_t oldLength : {size_t{0}, size_t{10}, size_t{300}, size_t{5000}}) {
    SCOPED_TRACE(oldLength);
    const std::string path = dir.file("rom.z64");
    writeBytes(path, std::vector<uint8_t>(oldLength, 0x77));
    DynamicArray buffer(0);
    fill(buffer, image);
    CaptureStdout out;
    EXPECT_EQ(writeROM(path, buffer), 0);
    EXPECT_EQ(readBytes(path), image);
    EXPECT_EQ(out.text(), "");
    // Saving may leave nothing else in the directory, such as a temporary or backup file.
    EXPECT_EQ(directoryEntries(dir.path()), (std::set<std::string>{"rom.z64"}));
  }
}

TEST(WriteRomTest, ANewFileIsCreated) {
  TempDir dir;
  DynamicArray buffer(0);
  fill(buffer, pattern(20, 4));
  EXPECT_EQ(writeROM(dir.file("new.z64"), buffer), 0);
  EXPECT_EQ(readBytes(dir.file("new.z64")), pattern(20, 4));
  EXPECT_EQ(directoryEntries(dir.path()), (std::set<std::string>{"new.z64"}));
}

// Moving a finished file over the given path would turn the link into a regular file and leave the
// target with its old 1000 bytes. The test therefore checks the link, the target's contents and
// the entries of both directories.
TEST(WriteRomTest, ASymlinkedRomKeepsItsLinkAndItsTargetIsUpdated) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  const std::string target = dir.file("store/real.z64");
  writeBytes(target, std::vector<uint8_t>(1000, 0x55));
  // A relative link target is resolved from the directory that holds the link, not from the
  // process's working directory.
  ASSERT_EQ(symlink("store/real.z64", dir.file("link.z64").c_str()), 0);

  DynamicArray buffer(0);
  fill(buffer, pattern(64, 8));
  CaptureStdout out;
  ASSERT_EQ(writeROM(dir.file("link.z64"), buffer), 0);

  struct stat info {};
  // lstat looks at the link itself, where stat would follow it and describe the target.
  ASSERT_EQ(lstat(dir.file("link.z64").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readBytes(target), pattern(64, 8));
  EXPECT_EQ(directoryEntries(dir.path()), (std::set<std::string>{"link.z64", "store"}));
  EXPECT_EQ(directoryEntries(dir.file("store")), (std::set<std::string>{"real.z64"}));
}

// Parent directories are not created: the save returns -1 and prints the same line as a failed
// load.
TEST(WriteRomTest, APathThatCannotBeOpenedFailsWithTheMessage) {
  TempDir dir;
  DynamicArray buffer(0);
  fill(buffer, pattern(8, 1));
  CaptureStdout out;
  EXPECT_EQ(writeROM(dir.file("no/such/dir/rom.z64"), buffer), -1);
  EXPECT_EQ(out.text(), "Error opening ROM!\n");
}

// ---------------------------------------------------------------- convertNumber

TEST(ConvertNumberTest, BehavesAsA32BitStrtoul) {
  struct Case {
    const char* Text;
    int Base;
    uint32_t Expected;
  };
  // The range check works on the magnitude, before the sign is applied. "-4294967295" fits and
  // wraps to 2^32 - 4294967295 = 1, while "-4294967296" does not fit and gives 0xFFFFFFFF.
  // "-18446744073709551615" would come out as 1 if a 64-bit strtoul result were simply cut to 32
  // bits. Text without digits gives 0, so callers cannot tell "abc" from "0".
  const Case cases[] = {
      {"5", 10, 5},
      {"0", 10, 0},
      {"-1", 10, 0xFFFFFFFF},
      {"-5", 10, 0xFFFFFFFB},
      {"12abc", 10, 12},
      {"abc", 10, 0},
      {"", 10, 0},
      {"-", 10, 0},
      {"0x1A", 16, 0x1A},
      {"1a", 16, 0x1A},
      {"FFFFFFFF", 16, 0xFFFFFFFF},
      {"100000000", 16, 0xFFFFFFFF},
      {"4294967295", 10, 0xFFFFFFFF},
      {"4294967296", 10, 0xFFFFFFFF},
      {"-4294967295", 10, 1},
      {"-4294967296", 10, 0xFFFFFFFF},
      {"99999999999999999999999", 10, 0xFFFFFFFF},
      {"-18446744073709551615", 10, 0xFFFFFFFF},
      {"-0", 10, 0},
      {"  7", 10, 7},
      {"\t+9", 10, 9},
      {"109", 10, 109},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertNumber(c.Text, c.Base), c.Expected) << '"' << c.Text << "\" base " << c.Base;
  }
}

// ---------------------------------------------------------------- romHoldsTables

TEST(RomHoldsTablesTest, TheImageMustReachPastTheLastSceneEntry) {
  // The end is the table's start plus 110 entries of 20 bytes: 0xBA0BB0 + 0x898 = 0xBA1448.
  ASSERT_EQ(SCENE_TABLE_END, 0xBA1448u);
  DynamicArray buffer(SCENE_TABLE_END);
  ASSERT_NE(buffer.getAddress(), nullptr);
  {
    CaptureStdout out;
    EXPECT_TRUE(romHoldsTables(buffer));
    EXPECT_EQ(out.text(), "");
  }
  // One byte less cuts the last entry, so this is the largest image that must still be refused.
  buffer.setMEMBLOCK(SCENE_TABLE_END - 1);
  ASSERT_NE(buffer.getAddress(), nullptr);
  {
    CaptureStdout out;
    EXPECT_FALSE(romHoldsTables(buffer));
    EXPECT_EQ(lineCount(out.text()), 1u);
    EXPECT_EQ(out.text().back(), '\n');
  }
  // A buffer without a block is refused like a short image, again with a single line of output.
  DynamicArray none(0);
  {
    CaptureStdout out;
    EXPECT_FALSE(romHoldsTables(none));
    EXPECT_EQ(lineCount(out.text()), 1u);
  }
}

}  // namespace
