// The lines this tool writes in its own words, as opposed to the dialogue's
// fixed texts: a structure lying outside the image, refusals of damaged maps,
// and the lines on standard error. They are built apart from the console and
// written whole, so the console's persistent number format is left exactly
// as the previous stage left it.
#pragma once

#include <cstdint>
#include <string>

// "0x1a0": lower-case hexadecimal with the prefix, 0 as "0x0".
std::string hexLower(uint64_t Value);
// "0x1A0": upper-case hexadecimal with the prefix, as the standard-error
// lines show offsets.
std::string hexUpper(uint64_t Value);

// "<What> at 0x<Off> lies outside the ROM image!\n" on standard output.
void reportOutsideImage(const std::string& What, uint64_t Off);

// Line and a line feed on standard output.
void sayLine(const std::string& Line);

// "mapgrow: <Line>\n" on standard error.
void reportToStandardError(const std::string& Line);
