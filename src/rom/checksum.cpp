/*
 * Identifies which boot code an image carries and computes the two checksum words that go with it.
 * A CRC-32 of the boot code is looked up in a table to get a variant, and the variant then selects
 * the seed, the mixing rule and the final fold of the sum. The overloads taking a raw pointer do
 * no bounds check, while those taking a DynamicArray check the range up to CHECKSUM_END first and
 * then call them. readChecksumState runs the whole sequence and reports stored and computed words
 * side by side.
 */
#include "checksum.h"

#include <array>
#include <bit>
#include <cstring>

#include "image_buffer.h"

namespace {

struct KnownBootCode {
  uint32_t Crc;
  BootVariant Variant;
};

// CRC-32 of bytes 0x40..0xFFF of each boot code release.
constexpr KnownBootCode kKnownBootCodes[] = {
    {0x6170A4A1u, BootVariant::V6101}, {0x009E9EA3u, BootVariant::V6101}, {0x90BB6CB5u, BootVariant::V6102},
    {0x0B050EE0u, BootVariant::V6103}, {0x98BC2C86u, BootVariant::V6105}, {0xACC8580Au, BootVariant::V6106},
};

// Unknown shares the 6105 seed, and computeChecksum also gives it the 6105 mixing and fold, so
// both variants yield the same sum.
uint32_t seedOf(BootVariant Variant) {
  switch (Variant) {
    case BootVariant::V6103:
      return 0xA3886759u;
    case BootVariant::V6106:
      return 0x1FEA617Au;
    case BootVariant::V6105:
    case BootVariant::Unknown:
      return 0xDF26F436u;
    case BootVariant::V6101:
    case BootVariant::V6102:
      break;
  }
  return 0xF8CA4DDCu;
}

// The sum of the checksum region. The 6105 boot code mixes in 64 of its own
// words in turn instead of the running rotate sum, hence the template flag:
// the choice is made once, not per word.
template <bool BootWords>
void sumRegion(const uint8_t* Image, uint32_t Seed, uint32_t (&T)[7]) {
  uint32_t t1 = Seed, t2 = Seed, t3 = Seed, t4 = Seed, t5 = Seed, t6 = Seed;
  const uint8_t* p = Image + CHECKSUM_START;
  const uint8_t* const bootWords = Image + 0x750;
  for (uint32_t k = 0; k < CHECKSUM_LENGTH / 4; ++k, p += 4) {
    const uint32_t d = loadBig32(p);
    const uint32_t s = t6 + d;
    // An unsigned sum smaller than its operand has wrapped, so t4 counts the carries out of t6:
    // 0xFFFFFFFF + 2 gives 1, and t4 goes up by one.
    if (s < t6) ++t4;
    t6 = s;
    t3 ^= d;
    // The word's own low five bits set the rotation: 0x00000004 turns left by 4 and becomes
    // 0x00000040.
    const uint32_t r = std::rotl(d, static_cast<int>(d & 31));
    t5 += r;
    // t6 and t5 already include this word here, and the results depend on that order.
    if (t2 < d)
      t2 ^= t6 ^ d;
    else
      t2 ^= r;
    if constexpr (BootWords)
      t1 += loadBig32(bootWords + 4 * (k & 63)) ^ d;
    else
      t1 += t5 ^ d;
  }
  T[1] = t1;
  T[2] = t2;
  T[3] = t3;
  T[4] = t4;
  T[5] = t5;
  T[6] = t6;
}

}  // namespace

// An empty range gives 0, as the initial and final inversions cancel.
uint32_t crc32(const uint8_t* Data, size_t Length) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t n = 0; n < Length; ++n) c = kCrc32Table[(c ^ Data[n]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

BootVariant detectBootVariant(const uint8_t* Image) {
  const uint32_t crc = crc32(Image + BOOT_CODE_START, CHECKSUM_START - BOOT_CODE_START);
  for (const KnownBootCode& known : kKnownBootCodes) {
    if (known.Crc == crc) return known.Variant;
  }
  return BootVariant::Unknown;
}

Checksum computeChecksum(const uint8_t* Image, BootVariant Variant) {
  uint32_t t[7] = {};
  const bool bootWords = Variant == BootVariant::V6105 || Variant == BootVariant::Unknown;
  if (bootWords)
    sumRegion<true>(Image, seedOf(Variant), t);
  else
    sumRegion<false>(Image, seedOf(Variant), t);

  // The additions and products wrap modulo 2^32.
  switch (Variant) {
    case BootVariant::V6103:
      return {(t[6] ^ t[4]) + t[3], (t[5] ^ t[2]) + t[1]};
    case BootVariant::V6106:
      return {t[6] * t[4] + t[3], t[5] * t[2] + t[1]};
    case BootVariant::V6101:
    case BootVariant::V6102:
    case BootVariant::V6105:
    case BootVariant::Unknown:
      break;
  }
  return {t[6] ^ t[4] ^ t[3], t[5] ^ t[2] ^ t[1]};
}

// On false, Variant keeps the caller's value.
bool detectBootVariant(const DynamicArray& Image, BootVariant& Variant) {
  if (!inImage(Image, 0, CHECKSUM_END)) return false;
  Variant = detectBootVariant(Image.getAddress());
  return true;
}

bool computeChecksum(const DynamicArray& Image, BootVariant Variant, Checksum& Result) {
  if (!inImage(Image, 0, CHECKSUM_END)) return false;
  Result = computeChecksum(Image.getAddress(), Variant);
  return true;
}

ImageByteOrder imageByteOrder(const DynamicArray& Image) {
  uint32_t first = 0;
  if (!readWord32(Image, 0, first)) return ImageByteOrder::Other;
  switch (first) {
    case 0x80371240u:
      return ImageByteOrder::BigEndian;
    case 0x37804012u:
      return ImageByteOrder::Swapped16;
    case 0x40123780u:
      return ImageByteOrder::LittleEndian;
    default:
      return ImageByteOrder::Other;
  }
}

bool parseBootVariant(std::string_view Text, BootVariant& Variant) {
  struct Named {
    std::string_view Text;
    BootVariant Variant;
  };
  constexpr Named kNames[] = {{"6101", BootVariant::V6101},
                              {"6102", BootVariant::V6102},
                              {"6103", BootVariant::V6103},
                              {"6105", BootVariant::V6105},
                              {"6106", BootVariant::V6106}};
  // Only an exact match counts, so "6102 " with a trailing space is refused and Variant stays as
  // it was.
  for (const Named& name : kNames) {
    if (Text == name.Text) {
      Variant = name.Variant;
      return true;
    }
  }
  return false;
}

ChecksumState readChecksumState(const DynamicArray& Image) {
  ChecksumState state;
  state.Order = imageByteOrder(Image);
  if (!inImage(Image, 0, CHECKSUM_END)) return state;
  readWord32(Image, CRC1_OFF, state.Stored.CRC1);
  readWord32(Image, CRC2_OFF, state.Stored.CRC2);
  // The sum reads words as big-endian, so a byte-swapped image returns with its stored words but
  // without a computed sum. An order of Other is still summed.
  if (state.Order == ImageByteOrder::Swapped16 || state.Order == ImageByteOrder::LittleEndian) return state;
  detectBootVariant(Image, state.Variant);
  computeChecksum(Image, state.Variant == BootVariant::Unknown ? BootVariant::V6105 : state.Variant, state.Computed);
  state.Summed = true;
  return state;
}
