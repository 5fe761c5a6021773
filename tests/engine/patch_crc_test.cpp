// The project's own CRC-32, by carry-less products and by tables alone,
// against zlib's: the same values for every length, alignment and split.
#include "patch_crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t zlibCrc(uint32_t Crc, const uint8_t* Data, size_t Size) {
  return static_cast<uint32_t>(crc32(Crc, Data, static_cast<uInt>(Size)));
}

TEST(PatchCrc, KnownValues) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(patchCrcUpdate(0, digits, sizeof digits), 0xCBF43926u);
  EXPECT_EQ(patchCrcUpdate(0, nullptr, 0), 0u);
  EXPECT_EQ(patchCrcUpdate(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(patchCrcCombine(0x12345678u, 0, 0), 0x12345678u);
}

TEST(PatchCrc, EqualToZlibOnRandomInputs) {
  std::mt19937 random(27);
  std::vector<uint8_t> data(70000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  std::uniform_int_distribution<size_t> anywhere(0, data.size());
  for (int round = 0; round < 300; ++round) {
    size_t from = anywhere(random), to = anywhere(random);
    if (from > to) std::swap(from, to);
    const uint32_t seed = round % 3 == 0 ? 0 : static_cast<uint32_t>(random());
    const uint8_t* at = data.data() + from;
    const size_t size = to - from;
    ASSERT_EQ(patchCrcUpdate(seed, at, size), zlibCrc(seed, at, size)) << from << ".." << to;
    ASSERT_EQ(patchCrcTableUpdate(seed, at, size), zlibCrc(seed, at, size)) << from << ".." << to;

    // Split anywhere: the CRC of both halves combined is the whole's.
    const size_t split = from + (size == 0 ? 0 : random() % (size + 1));
    const uint32_t first = zlibCrc(0, at, split - from);
    const uint32_t second = zlibCrc(0, data.data() + split, to - split);
    ASSERT_EQ(patchCrcCombine(first, second, to - split),
              static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(to - split))))
        << from << ".." << split << ".." << to;
    ASSERT_EQ(patchCrcCombine(first, second, to - split), zlibCrc(0, at, size));
  }
}

TEST(PatchCrc, EveryShortLengthAndAlignment) {
  // Around the sizes where the ways of folding hand over to each other: the
  // blocks of four, of one, and the bytes left for the tables.
  std::vector<uint8_t> data(1200);
  std::mt19937 random(29);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  for (size_t from = 0; from < 16; ++from) {
    for (size_t size = 0; size + from <= data.size(); size += size < 300 ? 1 : 37) {
      ASSERT_EQ(patchCrcUpdate(0x5A5A5A5Au, data.data() + from, size), zlibCrc(0x5A5A5A5Au, data.data() + from, size))
          << from << " " << size;
    }
  }
}

TEST(PatchCrc, CombineOverLongLengths) {
  // Lengths far past the buffers, as the combination of a 64 MiB patch's
  // stretches needs: only the length matters to the combination.
  std::mt19937 random(28);
  for (const uint64_t length :
       {uint64_t{1} << 20, uint64_t{64} << 20, (uint64_t{64} << 20) + 12345, uint64_t{0x7FFFFFFF}}) {
    const uint32_t a = static_cast<uint32_t>(random()), b = static_cast<uint32_t>(random());
    EXPECT_EQ(patchCrcCombine(a, b, length), static_cast<uint32_t>(crc32_combine(a, b, static_cast<z_off_t>(length))))
        << length;
  }
}

}  // namespace
