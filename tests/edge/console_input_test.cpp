// Console input read as UTF-16 and handed to the C++ streams as UTF-8.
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

// Console input delivered in the given reads, one after the other (a read
// larger than the room offered arrives over several); then nothing more.
Utf16InputBuffer::Reader readsOf(std::vector<std::u16string> reads) {
  // A cursor into the scripted input: which read is being delivered, and how many of its UTF-16
  // units have already gone out.
  struct Position {
    size_t read = 0;
    size_t unit = 0;
  };
  // The lambda is not mutable, so it can advance the cursor only through a pointer; copies of the
  // reader then share one position too.
  auto at = std::make_shared<Position>();
  return [reads = std::move(reads), at](char16_t* into, size_t room) -> size_t {
    if (at->read >= reads.size()) return 0;
    const std::u16string& read = reads[at->read];
    const size_t count = read.copy(into, room, at->unit);
    at->unit += count;
    // A read of 3 units offered room for 2 gives 2, then 1, and only then does the cursor step on.
    // An empty read would return 0, the same as the end of input.
    if (at->unit >= read.size()) *at = {at->read + 1, 0};
    return count;
  };
}

// Stream buffer iterators skip no whitespace, so line ends stay in the result.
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
  // D83C and DFAE join to U+1F3AE, four bytes in UTF-8; D83C alone comes out as the three bytes ED
  // A0 BC.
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
      {"Ctrl+Z inside a line keeps what came before",
       {u"ab\x1A"
        u"cd\r\n",
        u"more\r\n"},
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf16InputBuffer buffer(readsOf(c.reads));
    EXPECT_EQ(everything(buffer), c.text);
  }
}

TEST(ConsoleInput, LongReadsArriveWhole) {
  std::u16string line(10000, u'\u00EB');
  std::string expected;
  for (int n = 0; n < 10000; ++n) expected += "\xC3\xAB";
  Utf16InputBuffer buffer(readsOf({line + u"\r\n"}));
  const std::string text = everything(buffer);
  // 20000 bytes for the letters, plus one for the LF that CR LF becomes.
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
  // Extracting the number leaves its LF unread; without this get, getline would return an empty
  // path.
  in.get();
  std::getline(in, path);
  in >> std::hex >> object;
  EXPECT_EQ(yes, 'y');
  EXPECT_EQ(procedure, 2);
  EXPECT_EQ(path, "D:\\Mes jeux\\\xC3\xA9t\xC3\xA9.z64");
  EXPECT_EQ(object, 0x1au);
  // Only the last LF is left, which the extraction skips before it meets the end and fails.
  EXPECT_FALSE(in >> object) << "the input has ended";
}

}  // namespace
