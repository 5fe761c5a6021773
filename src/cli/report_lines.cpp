/*
 * Turns values, file names and whole messages into strings first and hands each to a stream in a
 * single write, so hexadecimal output never changes the flags of std::cout. The capture type swaps
 * the buffer of std::cout for its own and puts it back when destroyed.
 */
#include "report_lines.h"

#include <cstdio>
#include <iostream>

std::string hexLower(uint64_t Value) {
  // Room for the longest result: two characters of prefix, 16 digits and the terminator make 19.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(Value));
  return text;
}

std::string hexUpper(uint64_t Value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(Value));
  return text;
}

void reportOutsideImage(const std::string& What, uint64_t Off) {
  std::cout << What + " at " + hexLower(Off) + " lies outside the ROM image!\n";
}

std::string printableName(const std::string& Name) {
  std::string shown;
  shown.reserve(Name.size());
  for (const char c : Name) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

void sayLine(const std::string& Line) { std::cout << Line + "\n"; }

void reportToStandardError(const std::string& Line) {
  // Flushed first so that earlier standard output comes before this line when both share a
  // terminal.
  std::cout.flush();
  std::cerr << "mapgrow: " + Line + "\n";
}

// Text is declared before Saved, so its buffer exists by the time rdbuf installs it.
CapturedOutput::CapturedOutput() : Saved(std::cout.rdbuf(Text.rdbuf())), Flags(std::cout.flags()) {}

// Runs before Text is destroyed, so std::cout never points at a dead buffer. Nested captures must
// end in reverse order.
CapturedOutput::~CapturedOutput() {
  std::cout.rdbuf(Saved);
  std::cout.flags(Flags);
}

std::vector<std::string> CapturedOutput::takeLines() {
  std::vector<std::string> lines;
  std::istringstream in(Text.str());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  // Without this the next call would return the same lines again.
  Text.str("");
  return lines;
}
