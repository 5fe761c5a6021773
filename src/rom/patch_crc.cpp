#include "patch_crc.h"

#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MAPGROW_CRC_CARRYLESS 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Eight tables, so that eight bytes are folded in at a time: Tables[0] is
// the byte-at-a-time table, Tables[k][n] is Tables[0][n] carried k bytes
// further.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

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

uint32_t loadLittle32(const uint8_t* Data) {
  return static_cast<uint32_t>(Data[0]) | static_cast<uint32_t>(Data[1]) << 8 | static_cast<uint32_t>(Data[2]) << 16 |
         static_cast<uint32_t>(Data[3]) << 24;
}

// The register form: no inversion at either end.
uint32_t tableUpdate(uint32_t Crc, const uint8_t* Data, size_t Size) {
  while (Size >= 8) {
    const uint32_t low = Crc ^ loadLittle32(Data);
    const uint32_t high = loadLittle32(Data + 4);
    Crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    Data += 8;
    Size -= 8;
  }
  for (size_t i = 0; i < Size; ++i) Crc = (Crc >> 8) ^ kTables[0][(Crc ^ Data[i]) & 0xFF];
  return Crc;
}

#ifdef MAPGROW_CRC_CARRYLESS

// Folding with carry-less products. A 16-byte block loaded little-endian is a
// polynomial whose first bit (bit 0 of byte 0) is its highest term. Folding
// a block D bits ahead multiplies its low half by x^(64+D) and its high half
// by x^D modulo the polynomial; the product of two reflected 64-bit halves
// comes out one place short, so the factors are x^(63+D) and x^(D-1). A
// factor's term x^d sits at bit 63-d of its half.

// x^N modulo the polynomial, its term x^d at bit d (the unreflected form).
constexpr uint64_t powerOfX(unsigned N) {
  uint64_t value = 1;
  for (unsigned k = 0; k < N; ++k) {
    value <<= 1;
    if (value & (uint64_t{1} << 32)) value ^= 0x104C11DB7u;
  }
  return value;
}

constexpr uint64_t reversed64(uint64_t Value) {
  uint64_t out = 0;
  for (int bit = 0; bit < 64; ++bit) out |= ((Value >> bit) & 1) << (63 - bit);
  return out;
}

constexpr uint64_t foldFactor(unsigned Power) { return reversed64(powerOfX(Power)); }

// Four blocks at a time (512 bits ahead), then one (128 bits ahead).
constexpr uint64_t kFour[2] = {foldFactor(512 + 63), foldFactor(512 - 1)};
constexpr uint64_t kOne[2] = {foldFactor(128 + 63), foldFactor(128 - 1)};

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i Block, __m128i Factors) {
  return _mm_xor_si128(_mm_clmulepi64_si128(Block, Factors, 0x00), _mm_clmulepi64_si128(Block, Factors, 0x11));
}

// At least 64 bytes. Returns the register after the whole 16-byte blocks and
// sets Done to the bytes they cover.
__attribute__((target("pclmul,sse2"))) uint32_t carrylessUpdate(uint32_t Crc, const uint8_t* Data, size_t Size,
                                                                size_t& Done) {
  const __m128i four = _mm_set_epi64x(static_cast<long long>(kFour[1]), static_cast<long long>(kFour[0]));
  const __m128i one = _mm_set_epi64x(static_cast<long long>(kOne[1]), static_cast<long long>(kOne[0]));
  auto load = [Data](size_t At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + At)); };
  __m128i x0 = _mm_xor_si128(load(0), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i x1 = load(16), x2 = load(32), x3 = load(48);
  size_t at = 64;
  for (; Size - at >= 64; at += 64) {
    x0 = _mm_xor_si128(fold(x0, four), load(at));
    x1 = _mm_xor_si128(fold(x1, four), load(at + 16));
    x2 = _mm_xor_si128(fold(x2, four), load(at + 32));
    x3 = _mm_xor_si128(fold(x3, four), load(at + 48));
  }
  __m128i x = _mm_xor_si128(fold(x0, one), x1);
  x = _mm_xor_si128(fold(x, one), x2);
  x = _mm_xor_si128(fold(x, one), x3);
  for (; Size - at >= 16; at += 16) x = _mm_xor_si128(fold(x, one), load(at));
  // The 16 bytes left stand for everything so far: the register of them
  // from zero is the register of the whole.
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  Done = at;
  return tableUpdate(0, rest, sizeof rest);
}

bool hasCarryless() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}

#endif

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
#ifdef MAPGROW_CRC_CARRYLESS
  if (Size >= 256 && hasCarryless()) {
    size_t done = 0;
    crc = carrylessUpdate(crc, Data, Size, done);
    Data += done;
    Size -= done;
  }
#endif
  return ~tableUpdate(crc, Data, Size);
}

uint32_t patchCrcTableUpdate(uint32_t Crc, const uint8_t* Data, size_t Size) { return ~tableUpdate(~Crc, Data, Size); }

uint32_t patchCrcCombine(uint32_t CrcA, uint32_t CrcB, uint64_t LengthB) {
  return multiplyModulo(powerForBytes(LengthB), CrcA) ^ CrcB;
}
