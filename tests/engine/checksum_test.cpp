// The header checksum: CRC-32, recognition of the boot variant and the sum,
// against reference images built here.

#include "checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_records.h"
#include "synthetic_rom.h"

namespace {

using Image = std::vector<uint8_t>;

// The reference image: 0x101000 bytes of xorshift32 output (state 0x12345678,
// shifts 13, 17, 5), one big-endian word per step, behind the big-endian
// image mark.
Image xsImage() {
  Image image(CHECKSUM_END);
  uint32_t s = 0x12345678u;
  for (uint32_t off = 0; off < CHECKSUM_END; off += 4) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    romgen::put32(image, off, s);
  }
  romgen::put32(image, 0, 0x80371240u);
  return image;
}

// The same image with the last four boot code bytes replaced; each row's
// bytes make the CRC-32 of 0x40..0xFFF that of one boot code release.
Image xsImageWithTail(uint32_t Tail) {
  Image image = xsImage();
  romgen::put32(image, 0xFFC, Tail);
  return image;
}

Image zeroImage() {
  Image image(CHECKSUM_END, 0);
  romgen::put32(image, 0, 0x80371240u);
  return image;
}

TEST(Crc32, StandardCheckValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
  const uint8_t a = 'a';
  EXPECT_EQ(crc32(&a, 1), 0xE8B7BE43u);
}

TEST(XsImage, FixtureFollowsTheGenerator) {
  const Image image = xsImage();
  EXPECT_EQ(image.size(), CHECKSUM_END);
  // Word 0 (0x87985AA5) gives way to the image mark; word 1 is the generator's.
  EXPECT_EQ(romgen::get32(image, 0), 0x80371240u);
  EXPECT_EQ(romgen::get32(image, 4), 0x155B24A3u);
}

struct RecognitionCase {
  const char* Name;
  bool ReplaceTail;
  uint32_t Tail;  // bytes 0xFFC..0xFFF
  uint32_t BootCrc;
  BootVariant Expected;
  uint32_t CRC1;
  uint32_t CRC2;
};

// The 6101 rows share the 6102 seed and arithmetic, and the tail bytes lie
// outside the summed region, so their checksums are the 6102 row's.
const RecognitionCase kRecognitionCases[] = {
    {"V6101", true, 0xEBFDD0B9u, 0x6170A4A1u, BootVariant::V6101, 0x50F87305u, 0xC42613B2u},
    {"V6101OtherRelease", true, 0x2E22CC53u, 0x009E9EA3u, BootVariant::V6101, 0x50F87305u, 0xC42613B2u},
    {"V6102", true, 0x80BDFFF5u, 0x90BB6CB5u, BootVariant::V6102, 0x50F87305u, 0xC42613B2u},
    {"V6103", true, 0x8EC51431u, 0x0B050EE0u, BootVariant::V6103, 0x45CB6248u, 0x9CA3D7E4u},
    {"V6105", true, 0x867DD82Fu, 0x98BC2C86u, BootVariant::V6105, 0x791D1537u, 0x35E5B421u},
    {"V6106", true, 0xE4085AB7u, 0xACC8580Au, BootVariant::V6106, 0x63AED81Bu, 0xE276EA71u},
    // Left as generated: no known boot code, summed as 6105.
    {"Unknown", false, 0, 0x2E61F53Bu, BootVariant::Unknown, 0x791D1537u, 0x35E5B421u},
};

class Recognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(Recognition, FindsTheVariantAndComputesItsChecksum) {
  const RecognitionCase& c = GetParam();
  const Image image = c.ReplaceTail ? xsImageWithTail(c.Tail) : xsImage();
  EXPECT_EQ(crc32(image.data() + BOOT_CODE_START, CHECKSUM_START - BOOT_CODE_START), c.BootCrc);
  const BootVariant found = detectBootVariant(image.data());
  EXPECT_EQ(found, c.Expected);
  const Checksum sum = computeChecksum(image.data(), found);
  EXPECT_EQ(sum.CRC1, c.CRC1) << std::hex << sum.CRC1;
  EXPECT_EQ(sum.CRC2, c.CRC2) << std::hex << sum.CRC2;

  // The checked forms agree on a buffer holding the same image.
  DynamicArray BUFFER(0);
  romgen::loadInto(image, BUFFER);
  BootVariant checkedVariant = BootVariant::V6103;
  ASSERT_TRUE(detectBootVariant(BUFFER, checkedVariant));
  EXPECT_EQ(checkedVariant, c.Expected);
  Checksum checked{};
  ASSERT_TRUE(computeChecksum(BUFFER, found, checked));
  EXPECT_EQ(checked.CRC1, c.CRC1);
  EXPECT_EQ(checked.CRC2, c.CRC2);
}

INSTANTIATE_TEST_SUITE_P(XsImage, Recognition, ::testing::ValuesIn(kRecognitionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct ForcedCase {
  BootVariant Variant;
  uint32_t CRC1;
  uint32_t CRC2;
};

TEST(ForcedVariant, AllZeroImage) {
  // Zero data exercises the seeds and the final combination of each variant
  // on its own: 6102 XORs, 6103 adds, 6106 multiplies.
  const ForcedCase cases[] = {
      {BootVariant::V6101, 0xF8CA4DDCu, 0x303A4DDCu},
      {BootVariant::V6102, 0xF8CA4DDCu, 0x303A4DDCu},
      {BootVariant::V6103, 0xA3886759u, 0x40EC6759u},
      {BootVariant::V6106, 0x04100F9Eu, 0x89F80F9Eu},
  };
  const Image image = zeroImage();
  for (const ForcedCase& c : cases) {
    const Checksum sum = computeChecksum(image.data(), c.Variant);
    EXPECT_EQ(sum.CRC1, c.CRC1) << "variant " << static_cast<int>(c.Variant);
    EXPECT_EQ(sum.CRC2, c.CRC2) << "variant " << static_cast<int>(c.Variant);
  }
}

TEST(ForcedVariant, OverridesTheBootCode) {
  // A 6105 image summed as 6103 gives the 6103 row: the variant passed in
  // decides, not the boot code.
  const Image image = xsImageWithTail(0x867DD82Fu);
  ASSERT_EQ(detectBootVariant(image.data()), BootVariant::V6105);
  const Checksum sum = computeChecksum(image.data(), BootVariant::V6103);
  EXPECT_EQ(sum.CRC1, 0x45CB6248u);
  EXPECT_EQ(sum.CRC2, 0x9CA3D7E4u);
}

TEST(Sum, EqualWordAndT2TakesTheRotatedWord) {
  // The first data word equals the 6105 seed, so t2 == d on the first step.
  Image image = zeroImage();
  romgen::put32(image, CHECKSUM_START, 0xDF26F436u);
  romgen::put32(image, 0xFFC, 0x8FE65E21u);
  ASSERT_EQ(detectBootVariant(image.data()), BootVariant::V6105);
  const Checksum sum = computeChecksum(image.data(), BootVariant::V6105);
  EXPECT_EQ(sum.CRC1, 0x616B1C5Bu) << std::hex << sum.CRC1;
  EXPECT_EQ(sum.CRC2, 0x80026814u) << std::hex << sum.CRC2;
}

TEST(Sum, IgnoresBytesOutsideTheRegion) {
  // The stored words and anything past 0x101000 do not enter the sum, so
  // storing the checksum does not change it.
  Image image = xsImageWithTail(0x867DD82Fu);
  const Checksum before = computeChecksum(image.data(), BootVariant::V6105);
  romgen::put32(image, CRC1_OFF, before.CRC1);
  romgen::put32(image, CRC2_OFF, before.CRC2);
  image.resize(CHECKSUM_END + 0x1000, 0xA5);
  const Checksum after = computeChecksum(image.data(), BootVariant::V6105);
  EXPECT_EQ(after.CRC1, before.CRC1);
  EXPECT_EQ(after.CRC2, before.CRC2);
}

TEST(CheckedForms, RefuseBuffersShorterThanTheRegion) {
  const Image full = xsImage();
  for (uint32_t size : {0u, 4u, CHECKSUM_START, CHECKSUM_END - 1}) {
    DynamicArray BUFFER(size);
    if (size != 0) {
      ASSERT_NE(BUFFER.getAddress(), nullptr);
      std::copy(full.begin(), full.begin() + size, BUFFER.getAddress());
    }
    BootVariant variant = BootVariant::V6106;
    Checksum sum{0x11111111u, 0x22222222u};
    EXPECT_FALSE(detectBootVariant(BUFFER, variant)) << "size " << size;
    EXPECT_FALSE(computeChecksum(BUFFER, BootVariant::V6105, sum)) << "size " << size;
    EXPECT_EQ(variant, BootVariant::V6106);
    EXPECT_EQ(sum.CRC1, 0x11111111u);
    EXPECT_EQ(sum.CRC2, 0x22222222u);
  }
  DynamicArray released(CHECKSUM_END);
  released.release();
  Checksum sum{};
  EXPECT_FALSE(computeChecksum(released, BootVariant::V6105, sum));
}

TEST(ByteOrder, RecognisesTheThreeMarks) {
  struct Case {
    std::vector<uint8_t> Start;
    ImageByteOrder Expected;
  };
  const Case cases[] = {
      {{0x80, 0x37, 0x12, 0x40, 0x00}, ImageByteOrder::BigEndian},
      {{0x37, 0x80, 0x40, 0x12, 0x00}, ImageByteOrder::Swapped16},
      {{0x40, 0x12, 0x37, 0x80, 0x00}, ImageByteOrder::LittleEndian},
      {{0x80, 0x37, 0x12, 0x41, 0x00}, ImageByteOrder::Other},
      {{0x00, 0x00, 0x00, 0x00}, ImageByteOrder::Other},
      {{0x80, 0x37, 0x12}, ImageByteOrder::Other},  // too short for a mark
      {{}, ImageByteOrder::Other},
  };
  for (const Case& c : cases) {
    DynamicArray BUFFER(0);
    romgen::loadInto(c.Start, BUFFER);
    EXPECT_EQ(imageByteOrder(BUFFER), c.Expected) << "case of " << c.Start.size() << " bytes";
  }
}

TEST(ParseBootVariant, AcceptsOnlyTheFiveNumbers) {
  struct Case {
    const char* Text;
    bool Accepted;
    BootVariant Variant;
  };
  const Case cases[] = {
      {"6101", true, BootVariant::V6101},     {"6102", true, BootVariant::V6102},
      {"6103", true, BootVariant::V6103},     {"6105", true, BootVariant::V6105},
      {"6106", true, BootVariant::V6106},     {"6104", false, BootVariant::Unknown},
      {"0", false, BootVariant::Unknown},     {"", false, BootVariant::Unknown},
      {"61050", false, BootVariant::Unknown}, {" 6105", false, BootVariant::Unknown},
      {"6105x", false, BootVariant::Unknown}, {"610", false, BootVariant::Unknown},
  };
  for (const Case& c : cases) {
    BootVariant variant = BootVariant::Unknown;
    EXPECT_EQ(parseBootVariant(c.Text, variant), c.Accepted) << '"' << c.Text << '"';
    EXPECT_EQ(variant, c.Variant) << '"' << c.Text << '"';
  }
}

}  // namespace
