// Paths in both platforms' spellings: the directory part of a path (where
// the notes file, the checksum program and a ROM's temporary copy go), the
// notes file's name, and the quoting of a program's arguments on a Windows
// command line, checked against a reading of the line by the C runtime's
// rules written here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notes_file.h"
#include "paths.h"
#include "run_records.h"
#include "spawn_program.h"

namespace {

// One path and the two parts splitPath must cut it into. The directory keeps its closing separator
// or drive colon, so a file name can be appended with nothing between; it is empty when the path
// has neither in that style.
struct SplitCase {
  const char* path;
  PathStyle style;
  const char* directory;
  const char* name;
};

// The same characters split differently by style: C:mapgrow is all name under Posix, while
// C:mapgrow.exe gives C: and mapgrow.exe under Windows. The Windows cut falls after the last
// separator of either kind, so mixed ones stay in the directory as they were written.
TEST(SplitPath, DirectoryAndNameInEachStyle) {
  const std::vector<SplitCase> cases = {
      {"/usr/local/bin/mapgrow", PathStyle::Posix, "/usr/local/bin/", "mapgrow"},
      {"/mapgrow", PathStyle::Posix, "/", "mapgrow"},
      {"mapgrow", PathStyle::Posix, "", "mapgrow"},
      {"tools/", PathStyle::Posix, "tools/", ""},
      {"", PathStyle::Posix, "", ""},
      {"a\\b\\mapgrow", PathStyle::Posix, "", "a\\b\\mapgrow"},  // a backslash is a name's own
      {"C:mapgrow", PathStyle::Posix, "", "C:mapgrow"},          // and so is a colon
      {"C:\\Games\\mapgrow.exe", PathStyle::Windows, "C:\\Games\\", "mapgrow.exe"},
      {"C:/Games/mapgrow.exe", PathStyle::Windows, "C:/Games/", "mapgrow.exe"},
      {"C:\\Games/tools\\mapgrow.exe", PathStyle::Windows, "C:\\Games/tools\\", "mapgrow.exe"},
      {"C:/Games\\tools/mapgrow.exe", PathStyle::Windows, "C:/Games\\tools/", "mapgrow.exe"},
      {"C:mapgrow.exe", PathStyle::Windows, "C:", "mapgrow.exe"},  // drive C's current directory
      {"z:rom.z64", PathStyle::Windows, "z:", "rom.z64"},
      {"C:", PathStyle::Windows, "C:", ""},
      {"C:\\", PathStyle::Windows, "C:\\", ""},
      {"1:mapgrow.exe", PathStyle::Windows, "", "1:mapgrow.exe"},  // no drive letter
      {"mapgrow.exe", PathStyle::Windows, "", "mapgrow.exe"},
      {"\\mapgrow.exe", PathStyle::Windows, "\\", "mapgrow.exe"},
      {"\\\\server\\share\\mapgrow.exe", PathStyle::Windows, "\\\\server\\share\\", "mapgrow.exe"},
      {"\\\\?\\C:\\ROMs\\game.z64", PathStyle::Windows, "\\\\?\\C:\\ROMs\\", "game.z64"},
      {"C:\\Users\\Zo\xC3\xAB\\ROMs\\game.z64", PathStyle::Windows, "C:\\Users\\Zo\xC3\xAB\\ROMs\\", "game.z64"},
      {"D:\\a & b ^c %d% (e);'f'\\m.exe", PathStyle::Windows, "D:\\a & b ^c %d% (e);'f'\\", "m.exe"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    const PathParts parts = splitPath(c.path, c.style);
    EXPECT_EQ(parts.Directory, c.directory);
    EXPECT_EQ(parts.Name, c.name);
    EXPECT_EQ(parts.Directory + parts.Name, c.path) << "nothing is lost or added";
  }
}

// Only an empty directory becomes a dot. C: stays as it is, because a dot would mean the current
// directory of the current drive, which need not be C.
TEST(SplitPath, DirectoryOrCurrent) {
  EXPECT_EQ(directoryOrCurrent(splitPath("mapgrow", PathStyle::Posix)), ".");
  EXPECT_EQ(directoryOrCurrent(splitPath("/opt/mapgrow", PathStyle::Posix)), "/opt/");
  EXPECT_EQ(directoryOrCurrent(splitPath("C:mapgrow.exe", PathStyle::Windows)), "C:");
  EXPECT_EQ(directoryOrCurrent(splitPath("mapgrow.exe", PathStyle::Windows)), ".");
}

// The expected name is picked by the host's path style, so a build checks one of the two columns.
// Where '/' alone separates, C:\Tools\mapgrow.exe has no directory part and the notes file gets a
// bare name; on Windows it goes into C:\Tools\.
TEST(HostPaths, NotesFileGoesBesideTheProgramAsThePlatformSpellsIt) {
  Selection choice;
  choice.Scene = 12;
  choice.Map = 3;
  struct Case {
    const char* program;
    const char* posix;    // the notes file's name where '/' alone separates
    const char* windows;  // and on Windows
  };
  const std::vector<Case> cases = {
      {"/opt/tools/mapgrow", "/opt/tools/Scene12_Map3.dat", "/opt/tools/Scene12_Map3.dat"},
      {"mapgrow", "Scene12_Map3.dat", "Scene12_Map3.dat"},
      {"C:\\Tools\\mapgrow.exe", "Scene12_Map3.dat", "C:\\Tools\\Scene12_Map3.dat"},
      {"C:mapgrow.exe", "Scene12_Map3.dat", "C:Scene12_Map3.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(notesFileName(c.program, choice), kHostPathStyle == PathStyle::Windows ? c.windows : c.posix);
  }
  EXPECT_EQ(std::string(kExecutableSuffix), kHostPathStyle == PathStyle::Windows ? ".exe" : "");
}

// The path is read back as UTF-8 and compared byte for byte, so a conversion through a narrower
// code page on Windows would show up as a changed name.
TEST(HostPaths, FileSystemPathKeepsEveryCharacter) {
  for (const std::string name : {"rom.z64", "Zo\xC3\xAB's ROMs", "\xC3\xB1 & ^ % ( ) ; '", "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "\xF0\x9F\x8E\xAE game.z64"}) {
    SCOPED_TRACE(name);
    const std::u8string back = fileSystemPath(name).u8string();
    EXPECT_EQ(std::string(back.begin(), back.end()), name);
  }
}

// How the C runtime of a started Windows program splits its command line
// into arguments: blanks separate outside quotes; 2n backslashes and a
// quote give n backslashes and open or close a quoted part; 2n+1
// backslashes and a quote give n backslashes and a quote; other backslashes
// are themselves.
std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // inWord tells an empty argument from none at all: a pair of quotes sets it while word stays
  // empty, so "" is still pushed, and a run of several blanks pushes nothing.
  bool inWord = false, quoted = false;
  for (size_t n = 0; n < line.size();) {
    const char c = line[n];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      ++n;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      size_t count = 0;
      while (n < line.size() && line[n] == '\\') ++count, ++n;
      if (n < line.size() && line[n] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote: count / 2 is 1,
        // and the odd one escapes the quote, which is consumed here. With two backslashes n stays
        // on the quote, and the next turn of the loop takes it as opening or closing.
        word.append(count / 2, '\\');
        if (count % 2 == 1) {
          word += '"';
          ++n;
        }
      } else {
        word.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      ++n;
      continue;
    }
    word += c;
    ++n;
  }
  if (inWord) words.push_back(word);
  return words;
}

TEST(QuoteWindowsArgument, QuotedFormsOfEachKindOfArgument) {
  struct Case {
    const char* name;
    std::string argument;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "-u", "-u"},
      {"path without blanks", "C:\\ROMs\\game.z64", "C:\\ROMs\\game.z64"},
      {"empty", "", "\"\""},
      {"blank", "my game.z64", "\"my game.z64\""},
      {"tab", "a\tb", "\"a\tb\""},
      {"interpreter characters alone need no quotes", "a&b^c%PATH%(d);'e'!", "a&b^c%PATH%(d);'e'!"},
      {"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"quote without blanks", "a\"b", "\"a\\\"b\""},
      {"backslashes before a quote are doubled", "a\\\"b", "\"a\\\\\\\"b\""},
      {"trailing backslash", "C:\\My ROMs\\", "\"C:\\My ROMs\\\\\""},
      {"trailing backslashes", "x y\\\\", "\"x y\\\\\\\\\""},
      {"backslashes inside stay single", "C:\\a b\\c", "\"C:\\a b\\c\""},
      {"lone trailing backslash needs no quotes", "C:\\", "C:\\"},
      {"non-ASCII", "Zo\xC3\xAB \xC3\xB1.z64", "\"Zo\xC3\xAB \xC3\xB1.z64\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted);
  }
}

// The arguments are joined into one line and split back together, so a quote left open or a
// backslash too few in one of them also spoils those after it, and comparing the whole list shows
// it.
TEST(QuoteWindowsArgument, EveryArgumentIsSplitBackExactly) {
  const std::vector<std::string> arguments = {
      "-u",
      "",
      " ",
      "\"",
      "\\",
      "\\\\",
      "\\\"",
      "a\\\\\"b",
      "ends with \\",
      "ends with \\\\",
      "\"quoted\"",
      "C:\\Users\\Zo\xC3\xAB\\ROMs (1)\\game & more ^ 100% ; 'x'.z64",
      "tab\there",
      "trailing space ",
      "\" \\ \" \\\\ \"",
      "a\"\"b",
  };
  // The program name holds no blank, quote or backslash, so it goes in unquoted and splits back as
  // the first word.
  std::string line = "rn64crc.exe";
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quoteWindowsArgument(argument);
  }
  std::vector<std::string> expected{"rn64crc.exe"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(splitCommandLine(line), expected) << line;
}

}  // namespace
