// Text on its way between the program and Windows: UTF-16 and UTF-8 each
// way, and console input read as UTF-16 and handed to the C++ streams as
// UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console_input.h"
#include "text_encoding.h"

namespace {

// Both forms are counted strings, so a NUL can stand inside them: that row passes the length 3
// explicitly, as a bare literal would end after the a.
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
    {"a lone high surrogate", std::u16string(1, char16_t(0xD83C)) + u"x", "\xED\xA0\xBC" "x"},
    {"a lone low surrogate", u"x" + std::u16string(1, char16_t(0xDF2E)), "x\xED\xBC\xAE"},
    {"surrogates in the wrong order",
     std::u16string{char16_t(0xDF2E), char16_t(0xD83C)}, "\xED\xBC\xAE\xED\xA0\xBC"},
    {"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

// Lone surrogates must survive as well: D83C becomes the three bytes ED A0 BC and comes back as
// D83C. A row that converts one way only would fail here and belongs in the test below.
TEST(TextEncoding, EachFormConvertsToTheOther) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(utf16ToUtf8(p.utf16), p.utf8);
    EXPECT_EQ(utf8ToUtf16(p.utf8), p.utf16);
  }
}

// Each byte that fits no valid sequence gives its own U+FFFD, not one for the whole run: E6 97
// before a b gives two, and F4 90 80 80, which would be 0x110000, gives four. Only this direction
// is checked, since U+FFFD cannot turn back into the original bytes.
TEST(TextEncoding, BytesThatStartNoSequenceBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // C0 AF and E0 80 AF are longer spellings of "/" (0x2F) and must not decode to it. Literals such
  // as "a\x80" "b" are split because b would be taken as another hex digit.
  const std::vector<Case> cases = {
      {"stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
      {"sequence cut short at the end", "a\xC3", u"a\uFFFD"},
      {"sequence cut short by another character", "\xE6\x97" "b", u"\uFFFD\uFFFDb"},
      {"overlong two-byte form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"no such lead byte", "\xFF" "a", u"\uFFFDa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
  }
}

// Console input delivered in the given reads, one after the other (a read
// larger than the room offered arrives over several); then nothing more.
Utf16InputBuffer::Reader readsOf(std::vector<std::u16string> reads) {
  // read picks the string and unit the place inside it. unit goes back to 0 when a string is used
  // up, so it never passes the string's size, which copy would answer with an exception.
  struct Position {
    size_t read = 0;
    size_t unit = 0;
  };
  auto at = std::make_shared<Position>();
  return [reads = std::move(reads), at](char16_t* into, size_t room) -> size_t {
    if (at->read >= reads.size()) return 0;
    const std::u16string& read = reads[at->read];
    const size_t count = read.copy(into, room, at->unit);
    at->unit += count;
    if (at->unit >= read.size()) *at = {at->read + 1, 0};
    return count;
  };
}

std::string everything(Utf16InputBuffer& buffer) {
  std::istream in(&buffer);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
}

TEST(ConsoleInput, ReadsBecomeUtf8LinesAsAPipeWouldGiveThem) {
  struct Case {
    const char* name;
    std::vector<std::u16string> reads;
    std::string text;
  };
  // A CR is dropped only before an LF. With the reads "y\r" and "\n5\r\n" that is known only once
  // the second read arrives, while the CR of "a\r" must still come out when nothing follows.
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"lines end in LF alone", {u"n\r\n", u"1\r\n"}, "n\n1\n"},
      {"non-ASCII path", {u"C:\\Users\\Zo\u00EB\\ROMs\\game.z64\r\n"}, "C:\\Users\\Zo\xC3\xAB\\ROMs\\game.z64\n"},
      {"CR and LF in different reads", {u"y\r", u"\n5\r\n"}, "y\n5\n"},
      {"CR alone stays", {u"a\rb\r\n"}, "a\rb\n"},
      {"CR alone at the very end stays", {u"a\r"}, "a\r"},
      {"surrogate pair split between reads", {u"\xD83C", u"\xDFAE\r\n"}, "\xF0\x9F\x8E\xAE\n"},
      {"high surrogate at the very end", {u"x\xD83C"}, "x\xED\xA0\xBC"},
      {"Ctrl+Z ends the input", {u"n\r\n", u"\x1A\r\n", u"1\r\n"}, "n\n"},
      {"Ctrl+Z inside a line keeps what came before", {u"ab\x1A" u"cd\r\n", u"more\r\n"}, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader and the buffer both remember how far they got, so each case needs a new pair.
    Utf16InputBuffer buffer(readsOf(c.reads));
    EXPECT_EQ(everything(buffer), c.text);
  }
}

TEST(ConsoleInput, LongReadsArriveWhole) {
  std::u16string line(10000, u'\u00EB');
  std::string expected;
  // Each U+00EB takes two bytes and the CR LF shrinks to one, so 10002 units become 20001 bytes.
  for (int n = 0; n < 10000; ++n) expected += "\xC3\xAB";
  Utf16InputBuffer buffer(readsOf({line + u"\r\n"}));
  const std::string text = everything(buffer);
  EXPECT_EQ(text.size(), expected.size() + 1);
  EXPECT_TRUE(text == expected + "\n") << "the text differs";
}

TEST(ConsoleInput, TheStreamReadsAnswersAsFromAnyOtherInput) {
  Utf16InputBuffer buffer(readsOf({u"y\r\n", u"2\r\n", u"D:\\Mes jeux\\\u00E9t\u00E9.z64\r\n", u"1a\r\n"}));
  std::istream in(&buffer);
  char yes = 0;
  int procedure = 0;
  std::string path;
  unsigned object = 0;
  in >> yes >> procedure;
  in.get();
  std::getline(in, path);
  in >> std::hex >> object;
  EXPECT_EQ(yes, 'y');
  EXPECT_EQ(procedure, 2);
  EXPECT_EQ(path, "D:\\Mes jeux\\\xC3\xA9t\xC3\xA9.z64");
  // The hex flag makes "1a" one number, 26; read as decimal, extraction would stop after the 1.
  EXPECT_EQ(object, 0x1au);
  // Only an LF is left: >> skips it as white space, meets the end and fails.
  EXPECT_FALSE(in >> object) << "the input has ended";
}

}  // namespace
