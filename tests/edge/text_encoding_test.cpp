// Text on its way between the program and Windows: UTF-16 and UTF-8 each
// way.
#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "text_encoding.h"

namespace {

// Both strings carry their own length, so a NUL inside a row is compared as data and does not end
// the text.
struct Pair {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

// Text whose two forms are each other's exact conversion, both ways.
const std::vector<Pair> kPairs = {
    {"empty", u"", ""},
    {"ASCII", u"C:\\ROMs\\game.z64 -u", "C:\\ROMs\\game.z64 -u"},
    {"two-byte forms", u"Zo\u00EB \u00F1", "Zo\xC3\xAB \xC3\xB1"},
    {"three-byte forms", u"\u65E5\u672C \u20AC", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC"},
    {"a surrogate pair", u"\U0001F3AE", "\xF0\x9F\x8E\xAE"},
    {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"the edges of each form", u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"},
    {"a lone high surrogate", std::u16string(1, char16_t(0xD83C)) + u"x",
     "\xED\xA0\xBC"
     "x"},
    {"a lone low surrogate", u"x" + std::u16string(1, char16_t(0xDF2E)), "x\xED\xBC\xAE"},
    {"surrogates in the wrong order", std::u16string{char16_t(0xDF2E), char16_t(0xD83C)}, "\xED\xBC\xAE\xED\xA0\xBC"},
    {"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

// A surrogate with no partner is not replaced but takes the three-byte form of its own value: D83C
// becomes ED A0 BC, and those bytes give D83C back. A proper pair joins into one four-byte form
// instead.
TEST(TextEncoding, EachFormConvertsToTheOther) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(utf16ToUtf8(p.utf16), p.utf8);
    EXPECT_EQ(utf8ToUtf16(p.utf8), p.utf16);
  }
}

// Each byte that cannot be used yields its own U+FFFD, and decoding resumes at the very next byte:
// E6 97 followed by "b" gives two replacements and keeps the "b".
TEST(TextEncoding, BytesThatStartNoSequenceBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    // A hex escape takes in every hex digit after it, so literals are split where "a" or "b"
    // follows one.
    std::string utf8;
    std::u16string utf16;
  };
  const std::vector<Case> cases = {
      {"stray continuation byte",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"sequence cut short at the end", "a\xC3", u"a\uFFFD"},
      {"sequence cut short by another character",
       "\xE6\x97"
       "b",
       u"\uFFFD\uFFFDb"},
      {"overlong two-byte form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"no such lead byte",
       "\xFF"
       "a",
       u"\uFFFDa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this direction is checked, since U+FFFD encodes as EF BF BD, not as the bytes it
    // replaced.
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
  }
}

}  // namespace
