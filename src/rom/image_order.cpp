/*
 * Tells which byte order a loaded image came in and permutes it in place between that order and
 * big-endian. Both directions run the same routine, since swapping halves or reversing words twice
 * restores the bytes. The buffer and size check comes before the first byte moves, so a refused
 * image stays untouched. The permuting works on 8-byte blocks, with a padded block for the
 * remainder.
 */
#include "image_order.h"

#include <cstdint>
#include <cstring>

#include "text_format.h"
#include "run_records.h"

namespace {

// Selects every other byte of a block; the shifts in swapHalvesOf then trade neighbours, so 0x1122
// becomes 0x2211.
constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;

// Both permutations move bytes only within aligned groups of 2 or 4, so a
// 64-bit block of 8 bytes, loaded and stored in the host's own order, is
// permuted the same on any host.
inline uint64_t swapHalvesOf(uint64_t Block) { return ((Block & kLowBytes) << 8) | ((Block >> 8) & kLowBytes); }

inline uint64_t reverseWordsOf(uint64_t Block) {
  const uint64_t reversed = __builtin_bswap64(Block);  // bytes 7..0
  // The full swap also exchanged the two words; rotating by 32 bits puts each back in its place.
  return (reversed << 32) | (reversed >> 32);          // bytes 3..0, 7..4
}

template <uint64_t (*Permute)(uint64_t)>
void permuteBlocks(uint8_t* Bytes, size_t Size) {
  size_t at = 0;
  for (; at + 8 <= Size; at += 8) {
    uint64_t block;
    // Bytes need not be aligned for a uint64_t, so blocks are loaded and stored through memcpy.
    std::memcpy(&block, Bytes + at, 8);
    block = Permute(block);
    std::memcpy(Bytes + at, &block, 8);
  }
  // The last few bytes (fewer than 8), through a zero-padded block: the
  // padding only ever trades places with itself.
  if (at < Size) {
    uint8_t tail[8] = {};
    std::memcpy(tail, Bytes + at, Size - at);
    uint64_t block;
    std::memcpy(&block, tail, 8);
    block = Permute(block);
    std::memcpy(tail, &block, 8);
    // Only the real bytes go back, so Size must end on a group boundary: with 6 bytes, swapHalves
    // trades 4 with 5, and 6 with 7, which are both padding.
    std::memcpy(Bytes + at, tail, Size - at);
  }
}

bool convert(DynamicArray& Image, ImageByteOrder Order) {
  if (byteOrderProblem(Image, Order)) return false;
  if (Order == ImageByteOrder::Swapped16) swapHalves(Image.getAddress(), Image.getSIZE());
  if (Order == ImageByteOrder::LittleEndian) reverseWords(Image.getAddress(), Image.getSIZE());
  return true;
}

}  // namespace

void swapHalves(uint8_t* Bytes, size_t Size) { permuteBlocks<swapHalvesOf>(Bytes, Size); }

void reverseWords(uint8_t* Bytes, size_t Size) { permuteBlocks<reverseWordsOf>(Bytes, Size); }

ImageByteOrder fileByteOrder(const DynamicArray& Image) {
  const ImageByteOrder order = imageByteOrder(Image);
  return order == ImageByteOrder::Other ? ImageByteOrder::BigEndian : order;
}

std::optional<Refusal> notCartridgeImage(const DynamicArray& Image) {
  uint32_t first = 0;
  if (!readWord32(Image, 0, first) || imageByteOrder(Image) != ImageByteOrder::Other) return std::nullopt;
  // hexUpper writes a 0x prefix and no leading zeros, so the prefix is cut and the zeros are
  // added: a first word of 0x1234 is shown as 0x00001234.
  std::string digits = hexUpper(first).substr(2);
  digits.insert(0, 8 - digits.size(), '0');
  return refusalOf(RefusalKind::Unreadable, EditOutcome::NotCartridgeImage,
                   "not a cartridge image: it starts with 0x" + digits);
}

const char* byteOrderName(ImageByteOrder Order) {
  switch (Order) {
    case ImageByteOrder::Swapped16:
      return "byte-swapped";
    case ImageByteOrder::LittleEndian:
      return "little-endian";
    case ImageByteOrder::BigEndian:
    case ImageByteOrder::Other:
      break;
  }
  return "big-endian";
}

std::optional<Refusal> byteOrderProblem(const DynamicArray& Image, ImageByteOrder Order) {
  const auto refuse = [](const std::string& Line) {
    return refusalOf(RefusalKind::Unreadable, EditOutcome::ByteOrderRefused, Line);
  };
  // Holds for every order, so a missing buffer is refused even for big-endian, where no byte would
  // move.
  if (Image.getAddress() == nullptr) return refuse("the image is not loaded");
  const uint32_t size = Image.getSIZE();
  if (Order == ImageByteOrder::Swapped16 && size % 2 != 0) {
    return refuse("a byte-swapped image must have an even size; this one has " + hexUpper(size) + " bytes");
  }
  if (Order == ImageByteOrder::LittleEndian && size % 4 != 0) {
    return refuse("a little-endian image must have a size that is a multiple of 4; this one has " + hexUpper(size) +
                  " bytes");
  }
  return std::nullopt;
}

bool convertToBigEndian(DynamicArray& Image, ImageByteOrder Order) { return convert(Image, Order); }

bool convertToFileOrder(DynamicArray& Image, ImageByteOrder Order) { return convert(Image, Order); }
