// Numbers as the command lines take them.
#pragma once

#include <cstdint>

// Converts a number of the positional command line as a 32-bit strtoul does:
// digits of the base (a leading 0x is accepted in base 16), a leading minus
// negates modulo 2^32, no digits give 0, and a value that does not fit in 32
// bits gives 0xFFFFFFFF.
uint32_t convertNumber(const char* Text, int Base);
