// The ROM's byte order: every multi-byte value in an image is big-endian,
// whatever the host's order. ReverseOffset converts between the two; the
// big-endian loads and stores below are the one way raw bytes become values
// and back.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

inline constexpr bool hostIsLittleEndian() { return std::endian::native == std::endian::little; }

// Converts an unsigned 16-, 32- or 64-bit value between the ROM's big-endian
// order and the host's. Any other type (signed ones included) is returned
// unchanged. The same call works in both directions.
template <typename T>
T ReverseOffset(T Offset) {
  if constexpr (!hostIsLittleEndian()) {
    return Offset;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return static_cast<uint16_t>((Offset >> 8) | (Offset << 8));
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return __builtin_bswap32(Offset);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return __builtin_bswap64(Offset);
  } else {
    return Offset;
  }
}

// A 16- or 32-bit value stored most significant byte first at Bytes, passed
// through ReverseOffset. Callers make sure the bytes exist; the image's
// checked accessors and the synthetic ROM builder both go through these.
inline uint16_t loadBig16(const uint8_t* Bytes) {
  uint16_t raw;
  std::memcpy(&raw, Bytes, 2);
  return ReverseOffset<uint16_t>(raw);
}
inline uint32_t loadBig32(const uint8_t* Bytes) {
  uint32_t raw;
  std::memcpy(&raw, Bytes, 4);
  return ReverseOffset<uint32_t>(raw);
}
inline void storeBig16(uint8_t* Bytes, uint16_t Value) {
  const uint16_t raw = ReverseOffset<uint16_t>(Value);
  std::memcpy(Bytes, &raw, 2);
}
inline void storeBig32(uint8_t* Bytes, uint32_t Value) {
  const uint32_t raw = ReverseOffset<uint32_t>(Value);
  std::memcpy(Bytes, &raw, 4);
}
