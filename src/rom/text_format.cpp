/*
 * Turns numbers, names and entry lists into text for messages. printableName walks a name byte by
 * byte, using utf8Length to decide what may be shown and appendEscaped for the rest, so the result
 * holds no control characters and no malformed UTF-8. The functions that write join their whole
 * line first and hand it to the stream in one insertion.
 */
#include "text_format.h"

#include <cstdio>

std::string hexLower(uint64_t Value) {
  // Enough for 64 bits: the prefix, 16 digits and the terminator take 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(Value));
  return text;
}

std::string hexUpper(uint64_t Value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(Value));
  return text;
}

std::string hexWord(uint16_t Value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(Value));
  return text;
}

void reportOutsideImage(std::ostream& Out, const std::string& What, uint64_t Off) {
  Out << What + " at " + hexLower(Off) + " lies outside the ROM image!\n";
}

namespace {

// The length of the well-formed UTF-8 sequence that starts Text at At, or 0
// when none does (a stray continuation byte, a cut or overlong sequence, a
// surrogate or a value past U+10FFFF).
size_t utf8Length(const std::string& Text, size_t At) {
  const auto byte = [&](size_t K) { return static_cast<unsigned char>(Text[K]); };
  const unsigned char lead = byte(At);
  size_t length = 0;
  // The allowed range of the second byte. Four leads narrow it: 0xE0 and 0xF0 to refuse overlong
  // forms, 0xED to refuse surrogates, 0xF4 to stop at U+10FFFF. So E0 80 80 fails, as 0x80 is
  // below 0xA0.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, or a sequence cut off by the end of the text
  // would be read past it.
  if (At + length > Text.size()) return 0;
  if (byte(At + 1) < low || byte(At + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(At + k) < 0x80 || byte(At + k) > 0xBF) return 0;
  }
  return length;
}

void appendEscaped(std::string& Shown, unsigned char Byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", Byte);
  Shown += escaped;
}

}  // namespace

std::string printableName(const std::string& Name) {
  std::string shown;
  shown.reserve(Name.size());
  // No step in the loop header: the multi-byte branch advances by its own length and continues,
  // while the others fall through to the single step at the end.
  for (size_t at = 0; at < Name.size();) {
    const char c = Name[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendEscaped(shown, byte);
    } else if (byte >= 0x80) {
      const size_t length = utf8Length(Name, at);
      if (length == 0) {
        appendEscaped(shown, byte);  // not UTF-8: the byte itself
      } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(Name[at + 1]) <= 0x9F) {
        // A C1 control (U+0080 to U+009F): shown as its code point.
        appendEscaped(shown, static_cast<unsigned char>(Name[at + 1]));
      } else {
        shown.append(Name, at, length);
      }
      // A bad byte consumes only itself, so what follows is judged afresh: C3 41 becomes \xc3
      // followed by A.
      at += length == 0 ? 1 : length;
      continue;
    } else {
      shown += c;
    }
    ++at;
  }
  return shown;
}

std::string nulByteReason(uint64_t Offset, const std::string& What) {
  return "holds a NUL byte at offset " + std::to_string(Offset) + "; " + What + " is text";
}

void writeLine(std::ostream& Out, const std::string& Line) { Out << Line + "\n"; }

std::ostream& discardStream() {
  // No buffer: every write fails quietly and nothing is kept.
  static std::ostream nowhere(nullptr);
  // One object shared by all callers, who must not destroy it.
  return nowhere;
}

std::string entryRangesText(const std::vector<uint32_t>& Numbers) {
  std::string text;
  for (size_t k = 0; k < Numbers.size();) {
    size_t end = k;
    while (end + 1 < Numbers.size() && Numbers[end + 1] == Numbers[end] + 1) ++end;
    text += (text.empty() ? "" : ",") + std::to_string(Numbers[k]);
    if (end > k) text += "-" + std::to_string(Numbers[end]);
    k = end + 1;
  }
  return text;
}
