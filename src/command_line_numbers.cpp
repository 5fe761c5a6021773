/*
 * Parses with the 64-bit strtoull and narrows the result by hand, so the width of long does not
 * matter.
 */
#include "command_line_numbers.h"

#include <cerrno>
#include <cstdlib>

uint32_t convertNumber(const char* Text, int Base) {
  const char* p = Text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = (*p == '-');
  errno = 0;
  const unsigned long long value = std::strtoull(Text, nullptr, Base);
  if (errno == ERANGE) return UINT32_MAX;
  // For "-1" strtoull returns 2^64-1; negating again gives the magnitude 1.
  const unsigned long long magnitude = negative ? 0ULL - value : value;
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  const auto small = static_cast<uint32_t>(magnitude);
  return negative ? 0u - small : small;
}
