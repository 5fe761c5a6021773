/*
 * Turns command-line text into integers and 16-bit rotation units, and formats such units as
 * degrees. The lenient converter relies on strtoull and clamps, while the strict parsers strip a
 * sign, prefix or suffix themselves and pass the bare digits to one shared accumulator. They work
 * on local values and store the result last, so a failed call leaves the caller's output as it
 * was.
 */
#include "command_line_numbers.h"

#include <cerrno>
#include <cstdlib>

uint32_t convertNumber(const char* Text, int Base) {
  const char* p = Text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // strtoull applies the minus itself, modulo 2^64, so the sign is looked for past the same blanks
  // it skips. "-2" is then undone to magnitude 2 and gives 0xFFFFFFFE instead of being clamped.
  const bool negative = (*p == '-');
  // strtoull sets errno on overflow but does not clear it, so a stale ERANGE would pass for one.
  errno = 0;
  const unsigned long long value = std::strtoull(Text, nullptr, Base);
  if (errno == ERANGE) return UINT32_MAX;
  const unsigned long long magnitude = negative ? 0ULL - value : value;
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  const auto small = static_cast<uint32_t>(magnitude);
  return negative ? 0u - small : small;
}

namespace {

// The value of one digit in base 16 (or 10), or -1 when it is none.
int digitValue(char Digit, int Base) {
  int value = -1;
  if (Digit >= '0' && Digit <= '9') value = Digit - '0';
  if (Digit >= 'a' && Digit <= 'f') value = Digit - 'a' + 10;
  if (Digit >= 'A' && Digit <= 'F') value = Digit - 'A' + 10;
  return value < Base ? value : -1;
}

// Digits only, at least one, accumulated without passing Limit.
bool parseDigits(std::string_view Digits, int Base, uint64_t Limit, uint64_t& Value) {
  if (Digits.empty()) return false;
  uint64_t value = 0;
  for (char c : Digits) {
    const int digit = digitValue(c, Base);
    if (digit < 0) return false;
    if (value > (Limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(Base)) return false;
    value = value * static_cast<uint64_t>(Base) + static_cast<uint64_t>(digit);
  }
  Value = value;
  return true;
}

}  // namespace

bool parseHexNumber(std::string_view Text, uint64_t Max, uint64_t& Value) {
  // A bare "0x" keeps its prefix and fails on the x.
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) Text.remove_prefix(2);
  return parseDigits(Text, 16, Max, Value);
}

bool parseDecimalNumber(std::string_view Text, int64_t Min, int64_t Max, int64_t& Value) {
  const bool negative = !Text.empty() && Text[0] == '-';
  if (negative) Text.remove_prefix(1);
  // The magnitude may reach 2^63 for the most negative value.
  uint64_t magnitude = 0;
  if (!parseDigits(Text, 10, static_cast<uint64_t>(INT64_MAX) + 1, magnitude)) return false;
  int64_t value = 0;
  if (negative) {
    // 2^63 has no positive int64_t to negate, so INT64_MIN is chosen directly.
    value = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  if (value < Min || value > Max) return false;
  Value = value;
  return true;
}

bool hasHexPrefix(std::string_view Text) {
  return Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
}

bool parseDecimalOrHexNumber(std::string_view Text, int64_t Min, int64_t Max, int64_t& Value) {
  // "-0x10" has no prefix at its start, so it is read as decimal and fails on the x.
  if (!hasHexPrefix(Text)) return parseDecimalNumber(Text, Min, Max, Value);
  uint64_t value = 0;
  if (!parseDigits(Text.substr(2), 16, UINT64_MAX, value)) return false;
  // Compared before the cast: 0xFFFFFFFFFFFFFFFF would otherwise become -1 and could pass Min.
  if (value > static_cast<uint64_t>(INT64_MAX) || static_cast<int64_t>(value) < Min ||
      static_cast<int64_t>(value) > Max) {
    return false;
  }
  Value = static_cast<int64_t>(value);
  return true;
}

namespace {

// Degrees: an optional '-', digits, and an optional fraction of one to nine
// digits, no more than 360 either way; as 16-bit units rounded to the
// nearest, halves away from zero, modulo 65536.
bool parseDegrees(std::string_view Text, uint16_t& Units) {
  const bool negative = !Text.empty() && Text[0] == '-';
  if (negative) Text.remove_prefix(1);
  const size_t point = Text.find('.');
  const std::string_view whole = Text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : Text.substr(point + 1);
  // Refuses "90." and, by capping the fraction at nine digits, keeps scale within 10^9.
  if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 9)) return false;
  uint64_t degrees = 0;
  if (!parseDigits(whole, 10, 360, degrees)) return false;
  uint64_t tail = 0;
  if (!fraction.empty() && !parseDigits(fraction, 10, UINT64_MAX, tail)) return false;
  uint64_t scale = 1;
  for (size_t k = 0; k < fraction.size(); ++k) scale *= 10;
  // The magnitude in units of 1/scale degree; 360 * 10^9 * 8192 fits in 64
  // bits. 360 degrees are 65536 units: units = degrees * 8192 / 45.
  const uint64_t scaled = degrees * scale + tail;
  // The whole part alone may be 360, so "360.5" is caught here: 3605 > 3600.
  if (scaled > 360 * scale) return false;
  const uint64_t divisor = 45 * scale;
  // Adding half the divisor rounds the magnitude before the sign is applied. "22.5" has scale 10:
  // (225 * 8192 + 225) / 450 = 4096, and negated 0xF000. 360 gives 65536, stored as 0.
  const uint64_t units = (scaled * 8192 + divisor / 2) / divisor;
  Units = static_cast<uint16_t>(negative ? 0 - units : units);
  return true;
}

}  // namespace

bool parseRotation(std::string_view Text, uint16_t& Units) {
  constexpr std::string_view kSuffix = "deg";
  if (Text.size() > kSuffix.size() && Text.substr(Text.size() - kSuffix.size()) == kSuffix) {
    return parseDegrees(Text.substr(0, Text.size() - kSuffix.size()), Units);
  }
  int64_t value = 0;
  // The range spans signed and unsigned readings, so -1 and 65535 both store 0xFFFF.
  if (!parseDecimalOrHexNumber(Text, INT16_MIN, UINT16_MAX, value)) return false;
  Units = static_cast<uint16_t>(value);
  return true;
}

double rotationDegrees(int16_t Units) { return Units * 360.0 / 65536.0; }

std::string rotationDegreesText(int16_t Units) {
  // Tenths of a degree: units * 3600 / 65536, rounded half away from zero.
  const int64_t scaled = static_cast<int64_t>(Units) * 3600;
  const int64_t magnitude = ((scaled < 0 ? -scaled : scaled) + 32768) / 65536;
  // The sign is judged after rounding: -1 unit rounds to 0 tenths and prints "0.0".
  const bool negative = scaled < 0 && magnitude != 0;
  return (negative ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}
