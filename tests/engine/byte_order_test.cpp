// The ROM's byte order on any host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_order.h"

namespace {

// Checks the conversion between big-endian bytes and integers in both directions. The memcpy into
// raw values keeps memory order, so the raw number differs between hosts while the expected result
// does not. ReverseOffset converts only the unsigned 16, 32 and 64-bit forms shown here; the last
// test pins the types that pass through untouched.
TEST(ReverseOffsetTest, TurnsBigEndianBytesIntoTheirValueOnAnyHost) {
  const uint8_t rom32[4] = {0x12, 0x34, 0x56, 0x78};
  uint32_t raw32 = 0;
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

// On a little-endian host 0x00FF becomes 0xFF00 and then returns; on a big-endian host neither
// call may change it.
TEST(ReverseOffsetTest, AppliedTwiceGivesTheValueBack) {
  for (uint32_t v : {0u, 1u, 0x80000000u, 0x12345678u, 0xFFFFFFFEu}) {
    EXPECT_EQ(ReverseOffset(ReverseOffset(v)), v);
  }
  for (uint16_t v : {uint16_t{0}, uint16_t{0x00FF}, uint16_t{0xABCD}}) {
    EXPECT_EQ(ReverseOffset(ReverseOffset(v)), v);
  }
  for (uint64_t v : {0x1ull, 0xDEADBEEF00C0FFEEull}) EXPECT_EQ(ReverseOffset(ReverseOffset(v)), v);
}

// A signed type gets no conversion, even on a little-endian host, so raw ROM words must be held
// unsigned when converted.
TEST(ReverseOffsetTest, SignedAndOtherTypesComeBackUnchanged) {
  EXPECT_EQ(ReverseOffset<int32_t>(0x12345678), 0x12345678);
  EXPECT_EQ(ReverseOffset<int16_t>(int16_t{0x1234}), 0x1234);
  EXPECT_EQ(ReverseOffset<int64_t>(0x0102030405060708ll), 0x0102030405060708ll);
  EXPECT_EQ(ReverseOffset<uint8_t>(uint8_t{0x12}), 0x12);
}

}  // namespace
