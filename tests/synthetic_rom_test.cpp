// The synthetic ROM builder itself: the boot code it forges, the checksum
// words it stores, and the consistency of the demo's sample image.

#include "synthetic_rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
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
  romgen::RomSpec crowded = romgen::sampleSpec();
  crowded.FillFileTableTo = FILE_TABLE_COUNT;  // entries all through the summed region
  crowded.ActorTableEnds = {{3, 0x00A00000}};
  const std::pair<const char*, romgen::RomSpec> specs[] = {
      {"minimal scenes only", bare}, {"the sample", romgen::sampleSpec()}, {"a full file table", crowded}};
  for (const auto& [name, plan] : specs) {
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
  romgen::RomSpec plan = romgen::sampleSpec();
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

}  // namespace
