// Numbers as the command lines take them.
#pragma once

#include <cstdint>
#include <string>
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
// A number that is decimal unless it starts with 0x or 0X, which always
// means hexadecimal ("0x10" is sixteen, "010" ten); the value must lie in
// [Min, Max]. A hexadecimal number takes no sign.
bool parseDecimalOrHexNumber(std::string_view Text, int64_t Min, int64_t Max, int64_t& Value);

// True when Text starts with 0x or 0X.
bool hasHexPrefix(std::string_view Text);

// A rotation, as 16-bit units (65536 to a full turn): raw units in signed
// decimal from -32768 to 65535 or in hexadecimal with 0x (0x0 to 0xFFFF),
// or degrees with the suffix deg, from -360 to 360 with up to nine digits of
// fraction ("90deg" is 0x4000, "-22.5deg" 0xF000), rounded to the nearest
// unit, halves away from zero. The value is stored modulo 65536. False
// (Units untouched) for anything else.
bool parseRotation(std::string_view Text, uint16_t& Units);

// A rotation in degrees: exactly (Units as a signed 16-bit value, times 360
// over 65536), and as text with one decimal, rounded half away from zero
// ("90.0", "-22.5"; never "-0.0").
double rotationDegrees(int16_t Units);
std::string rotationDegreesText(int16_t Units);
