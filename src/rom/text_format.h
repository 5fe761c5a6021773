// Numbers and names as this tool writes them in its messages. Pure text:
// nothing here prints, except reportOutsideImage, which writes to the stream
// it is given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// "0x1a0": lower-case hexadecimal with the prefix, 0 as "0x0".
std::string hexLower(uint64_t Value);
// "0x1A0": upper-case hexadecimal with the prefix, as the standard-error
// lines show offsets.
std::string hexUpper(uint64_t Value);
// "0x0010": a 16-bit number (an actor or object number) as four upper-case
// digits with the prefix.
std::string hexWord(uint16_t Value);
// "10-14,27": ascending numbers (file table entries) with each run of
// consecutive ones as a range, as --entries reads them.
std::string entryRangesText(const std::vector<uint32_t>& Numbers);

// A name or word as messages show it: C0 controls ("\n", "\t", "\r",
// "\x1b", ...), DEL, C1 controls (U+0080 to U+009F, as "\x9b") and every
// byte that is not part of well-formed UTF-8 are escaped, so that a message
// naming a file is one line and cannot move the terminal's cursor. Other
// characters, UTF-8 included, are kept as they are.
std::string printableName(const std::string& Name);

// Why a text input is refused for a NUL byte at Offset: "holds a NUL byte
// at offset 17; a plan is text" (What: "a plan").
std::string nulByteReason(uint64_t Offset, const std::string& What);

// "<What> at 0x<Off> lies outside the ROM image!\n" on Out, written whole so
// that the stream's persistent number format is left as it was.
void reportOutsideImage(std::ostream& Out, const std::string& What, uint64_t Off);

// Line and a line feed on Out, written whole.
void writeLine(std::ostream& Out, const std::string& Line);

// A stream that takes every line and keeps none: where lines go that nobody
// asked for.
std::ostream& discardStream();
