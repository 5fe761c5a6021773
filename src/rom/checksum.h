// The cartridge header checksum: two big-endian words at 0x10 and 0x14,
// computed over the 1 MiB at 0x1000..0x100FFF with arithmetic that depends on
// the boot code variant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class DynamicArray;

constexpr uint32_t CRC1_OFF = 0x10;
constexpr uint32_t CRC2_OFF = 0x14;
constexpr uint32_t BOOT_CODE_START = 0x40;
constexpr uint32_t CHECKSUM_START = 0x1000;
constexpr uint32_t CHECKSUM_LENGTH = 0x100000;
constexpr uint32_t CHECKSUM_END = CHECKSUM_START + CHECKSUM_LENGTH;  // 0x101000

enum class BootVariant { Unknown = 0, V6101 = 6101, V6102 = 6102, V6103 = 6103, V6105 = 6105, V6106 = 6106 };

// The standard reflected CRC-32 (polynomial 0xEDB88320): its table, one
// entry per byte value, and the CRC of a run of bytes.
constexpr std::array<uint32_t, 256> makeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kCrc32Table = makeCrc32Table();

uint32_t crc32(const uint8_t* Data, size_t Length);

// The variant whose boot code (bytes 0x40..0xFFF) the image holds, or
// Unknown. Image must hold at least CHECKSUM_END bytes.
BootVariant detectBootVariant(const uint8_t* Image);

struct Checksum {
  uint32_t CRC1;
  uint32_t CRC2;
};

// The checksum of an image of at least CHECKSUM_END bytes under the given
// variant (Unknown is computed as 6105).
Checksum computeChecksum(const uint8_t* Image, BootVariant Variant);

// Checked forms of the two above for an image held in a buffer: false (and
// nothing computed) when the buffer has no block or is shorter than
// CHECKSUM_END.
bool detectBootVariant(const DynamicArray& Image, BootVariant& Variant);
bool computeChecksum(const DynamicArray& Image, BootVariant Variant, Checksum& Result);

// The byte order an image's first word shows. Only BigEndian (80 37 12 40)
// can be checksummed; Swapped16 (37 80 40 12) has the bytes of every 16-bit
// half swapped, LittleEndian (40 12 37 80) the bytes of every 32-bit word
// reversed. Anything else, a buffer shorter than 4 bytes included, is Other.
enum class ImageByteOrder { BigEndian, Swapped16, LittleEndian, Other };
ImageByteOrder imageByteOrder(const DynamicArray& Image);

// Reads a variant number as written on a command line ("6101", "6102",
// "6103", "6105" or "6106"); false for anything else.
bool parseBootVariant(std::string_view Text, BootVariant& Variant);

// The checksum words an image holds against those it should hold, as the
// edit recomputes them: the detected variant, an unknown boot code summed as
// 6105. Only images whose byte order is not Swapped16 or LittleEndian are
// summed (Summed); a buffer shorter than CHECKSUM_END is not summed either.
struct ChecksumState {
  ImageByteOrder Order = ImageByteOrder::Other;
  BootVariant Variant = BootVariant::Unknown;
  bool Summed = false;
  Checksum Stored{};
  Checksum Computed{};
  bool matches() const { return Summed && Stored.CRC1 == Computed.CRC1 && Stored.CRC2 == Computed.CRC2; }
};
ChecksumState readChecksumState(const DynamicArray& Image);
