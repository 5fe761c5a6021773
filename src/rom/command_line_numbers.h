// Numbers as the command lines take them.
#pragma once

#include <cstdint>
#include <string_view>

// Converts a number of the positional command line as a 32-bit strtoul does:
// digits of the base (a leading 0x is accepted in base 16), a leading minus
// negates modulo 2^32, no digits give 0, and a value that does not fit in 32
// bits gives 0xFFFFFFFF.
uint32_t convertNumber(const char* Text, int Base);

// The strict numbers of the subcommand interface: the whole text must be the
// number, with no blank, sign or junk around it, and the value must lie in
// [Min, Max]. False (Value untouched) otherwise.
//
// Hexadecimal: digits 0-9, a-f, A-F, with or without a leading 0x or 0X.
bool parseHexNumber(std::string_view Text, uint64_t Max, uint64_t& Value);
// Decimal: an optional leading '-' and the digits 0-9; leading zeros are
// decimal ("010" is ten).
bool parseDecimalNumber(std::string_view Text, int64_t Min, int64_t Max, int64_t& Value);
