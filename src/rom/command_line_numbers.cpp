/*
 * Turns command-line text into integers in two ways. convertNumber is lenient: it lets strtoull
 * parse and folds the 64-bit answer down to 32 bits. The parse functions are strict: they strip a
 * prefix or sign, hand the rest to parseDigits and write the result only on success.
 */
#include "command_line_numbers.h"

#include <cerrno>
#include <cstdlib>

uint32_t convertNumber(const char* Text, int Base) {
  // strtoull skips these same blanks, so the sign has to be looked for behind them.
  const char* p = Text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = (*p == '-');
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // mistaken for a new one.
  errno = 0;
  const unsigned long long value = std::strtoull(Text, nullptr, Base);
  if (errno == ERANGE) return UINT32_MAX;
  // strtoull negates modulo 2^64; undoing that lets the range test see the magnitude. "-1" arrives
  // as 2^64 - 1, becomes 1 here and is returned as 0xFFFFFFFF.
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
  // A bare "0x" keeps its prefix and then fails at the x.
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
    // 2^63 does not fit in int64_t, so it cannot be cast and then negated like the others.
    value = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  if (value < Min || value > Max) return false;
  Value = value;
  return true;
}
