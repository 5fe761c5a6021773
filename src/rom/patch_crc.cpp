#include "patch_crc.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Four tables, so that four bytes are folded in at a time: Tables[0] is the
// byte-at-a-time table, Tables[k][n] is Tables[0][n] carried k bytes further.
using CrcTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr CrcTables makeTables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    tables[0][n] = crc;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (size_t k = 1; k < tables.size(); ++k) {
      const uint32_t before = tables[k - 1][n];
      tables[k][n] = (before >> 8) ^ tables[0][before & 0xFF];
    }
  }
  return tables;
}

constexpr CrcTables kTables = makeTables();

// A times B modulo the polynomial, both as reflected polynomials (the top
// bit is x^0).
uint32_t multiplyModulo(uint32_t A, uint32_t B) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (A & bit) product ^= B;
    B = B & 1 ? (B >> 1) ^ kPolynomial : B >> 1;
  }
  return product;
}

// x^(8 * Bytes) modulo the polynomial, by squaring.
uint32_t powerForBytes(uint64_t Bytes) {
  uint32_t power = 1u << 31;   // x^0
  uint32_t square = 1u << 23;  // x^8, one byte
  while (Bytes != 0) {
    if (Bytes & 1) power = multiplyModulo(square, power);
    square = multiplyModulo(square, square);
    Bytes >>= 1;
  }
  return power;
}

}  // namespace

uint32_t patchCrcUpdate(uint32_t Crc, const uint8_t* Data, size_t Size) {
  uint32_t crc = ~Crc;
  while (Size >= 4) {
    crc ^= static_cast<uint32_t>(Data[0]) | static_cast<uint32_t>(Data[1]) << 8 | static_cast<uint32_t>(Data[2]) << 16 |
           static_cast<uint32_t>(Data[3]) << 24;
    crc =
        kTables[3][crc & 0xFF] ^ kTables[2][(crc >> 8) & 0xFF] ^ kTables[1][(crc >> 16) & 0xFF] ^ kTables[0][crc >> 24];
    Data += 4;
    Size -= 4;
  }
  for (size_t i = 0; i < Size; ++i) crc = (crc >> 8) ^ kTables[0][(crc ^ Data[i]) & 0xFF];
  return ~crc;
}

uint32_t patchCrcCombine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB) {
  return multiplyModulo(powerForBytes(LengthB), CrcA) ^ CrcB;
}
