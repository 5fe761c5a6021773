#include "text_format.h"

#include <cstdio>

std::string hexLower(uint64_t Value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(Value));
  return text;
}

std::string hexUpper(uint64_t Value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(Value));
  return text;
}

void reportOutsideImage(std::ostream& Out, const std::string& What, uint64_t Off) {
  Out << What + " at " + hexLower(Off) + " lies outside the ROM image!\n";
}

std::string printableName(const std::string& Name) {
  std::string shown;
  shown.reserve(Name.size());
  for (const char c : Name) {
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

void writeLine(std::ostream& Out, const std::string& Line) { Out << Line + "\n"; }

std::ostream& discardStream() {
  // No buffer: every write fails quietly and nothing is kept.
  static std::ostream nowhere(nullptr);
  return nowhere;
}
