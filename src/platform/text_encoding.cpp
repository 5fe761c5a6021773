/*
 * Converts text in both directions one code point at a time: each public function decodes from its
 * input and hands the value to an append helper that encodes it. Lone surrogates pass through both
 * ways, and malformed UTF-8 is replaced, not reported.
 */
#include "text_encoding.h"

#include <cstdint>

namespace {

bool isHighSurrogate(uint32_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

void appendUtf8(std::string& Out, uint32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

void appendUtf16(std::u16string& Out, uint32_t Code) {
  if (Code < 0x10000) {
    Out += static_cast<char16_t>(Code);
  } else {
    Code -= 0x10000;
    // U+1F600 leaves 0xF600 after the subtraction, giving the pair 0xD83D 0xDE00.
    Out += static_cast<char16_t>(0xD800 | (Code >> 10));
    Out += static_cast<char16_t>(0xDC00 | (Code & 0x3FF));
  }
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t n = 0; n < Text.size(); ++n) {
    uint32_t code = Text[n];
    if (isHighSurrogate(code) && n + 1 < Text.size() && isLowSurrogate(Text[n + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(Text[n + 1]) - 0xDC00);
      ++n;
    }
    appendUtf8(out, code);
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view Text) {
  std::u16string out;
  // No sequence yields more units than it has bytes, so this is enough room.
  out.reserve(Text.size());
  size_t n = 0;
  while (n < Text.size()) {
    const auto lead = static_cast<uint8_t>(Text[n]);
    size_t length = 0;
    uint32_t code = 0;
    // The smallest value this length may encode; E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    uint32_t least = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      least = 0x10000;
    }
    // A length of 0 marks a byte that cannot lead, and the bounds test keeps the loop's reads
    // inside Text.
    bool valid = length != 0 && n + length <= Text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(Text[n + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Surrogate values are let through on purpose: ED A0 80 gives 0xD800.
    valid = valid && code >= least && code <= 0x10FFFF;
    if (!valid) {
      out += u'\uFFFD';
      // Only one byte is skipped, so what follows is decoded afresh: E2 41 gives U+FFFD and then
      // A.
      ++n;
      continue;
    }
    appendUtf16(out, code);
    n += length;
  }
  return out;
}
