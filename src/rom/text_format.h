// Numbers and names as this tool writes them in its messages. Pure text:
// nothing here prints, except reportOutsideImage, which writes to the stream
// it is given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// "0x1a0": lower-case hexadecimal with the prefix, 0 as "0x0".
std::string hexLower(uint64_t Value);
// "0x1A0": upper-case hexadecimal with the prefix, as the standard-error
// lines show offsets.
std::string hexUpper(uint64_t Value);

// A file name as messages show it: control characters escaped ("\n",
// "\t", "\r", "\x1b", ...), so that a message naming a file is one line and
// cannot move the terminal's cursor. Everything else, UTF-8 included, is
// kept as it is.
std::string printableName(const std::string& Name);

// "<What> at 0x<Off> lies outside the ROM image!\n" on Out, written whole so
// that the stream's persistent number format is left as it was.
void reportOutsideImage(std::ostream& Out, const std::string& What, uint64_t Off);

// Line and a line feed on Out, written whole.
void writeLine(std::ostream& Out, const std::string& Line);

// A stream that takes every line and keeps none: where lines go that nobody
// asked for.
std::ostream& discardStream();
