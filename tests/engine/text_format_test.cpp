// Numbers and names as messages show them.
#include "text_format.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Input bytes fall into three cases: valid printable UTF-8 passes through, a control character
// becomes one escape, and malformed UTF-8 is escaped byte by byte. So C2 9B, which decodes to
// U+009B, shows as \x9b, while the cut sequence E2 82 shows as \xe2\x82.
TEST(TextFormat, NamesAreEscapedToOneHarmlessLine) {
  struct Row {
    const char* What;
    std::string Name;
    std::string Shown;
  };
  // Some literals are split after \x9b because a hex escape takes every hex digit that follows,
  // and would swallow the 2 of "2J".
  const Row rows[] = {
      {"plain ASCII", "rom.z64", "rom.z64"},
      {"line feed, tab, return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"escape and DEL", "\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"UTF-8 kept", "Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x8e\xae", "Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x8e\xae"},
      {"C1 control CSI (U+009B)",
       "a\xc2\x9b"
       "2J",
       "a\\x9b2J"},
      {"C1 range ends at U+009F", "\xc2\x9f\xc2\xa0", "\\x9f\xc2\xa0"},
      {"a lone CSI byte is not UTF-8",
       "a\x9b"
       "2J",
       "a\\x9b2J"},
      {"cut sequence", "x\xe2\x82", "x\\xe2\\x82"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"backslash stays", "a\\x41", "a\\x41"},
  };
  for (const Row& row : rows) {
    // A backslash has to pass unescaped, or the second call below would double it.
    EXPECT_EQ(printableName(row.Name), row.Shown) << row.What;
    // Escaping what is escaped changes nothing: a line escaped twice reads
    // the same.
    EXPECT_EQ(printableName(row.Shown), row.Shown) << row.What;
  }
}

TEST(TextFormat, HexTextAndTheOutsideImageLineLeaveTheStreamsFormat) {
  EXPECT_EQ(hexLower(0), "0x0");
  EXPECT_EQ(hexLower(0x1A0), "0x1a0");
  EXPECT_EQ(hexUpper(0xBB5F30), "0xBB5F30");
  std::ostringstream out;
  // With these flags set, a hand-written 0x before a streamed 0x40 would come out as 0x0x40.
  out << std::hex << std::showbase;
  reportOutsideImage(out, "The map list entry", 0x40);
  writeLine(out, "done");
  EXPECT_EQ(out.str(), "The map list entry at 0x40 lies outside the ROM image!\ndone\n");
  // The stream's own format is left as the caller set it.
  EXPECT_TRUE(out.flags() & std::ios::hex);
}

}  // namespace
