// The text inputs besides the ROM (a plan, the names and needs tables) and
// the notes record appended beside it: each read or append that cannot be
// made is refused in the words the messages quote after the file's name,
// and one that can is made whole.
#include "input_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "append_file.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

std::string contentsOf(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(InputFile, ReadsARefusedInputInTheWordsItsMessageQuotes) {
  TempDir dir;
  const std::string text = dir.file("table.txt");
  { std::ofstream(text, std::ios::binary) << "actor 10 Lantern\n"; }
  std::filesystem::create_directory(dir.file("folder"));
  const std::string missing = dir.file("missing.txt");
  struct Case {
    const char* Name;
    bool Regular;  // readRegularInputFile, else readInputFile
    std::string Path;
    std::string Says;  // empty: read
  };
  const std::vector<Case> cases = {
      {"a file", false, text, ""},
      {"a regular file", true, text, ""},
      {"a directory", false, dir.file("folder"), "is a directory"},
      {"no file", false, missing, "No such file or directory"},
      {"standard input where a regular file is asked for", true, "-", "is standard input, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string read = "stale";
    const std::optional<Refusal> refusal = c.Regular ? readRegularInputFile(c.Path, read) : readInputFile(c.Path, read);
    if (c.Says.empty()) {
      ASSERT_FALSE(refusal) << refusalText(refusal);
      EXPECT_EQ(read, "actor 10 Lantern\n");
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Lines, std::vector<std::string>{c.Says});
  }
  // A regular file that is not there is refused too, in the system's words.
  std::string read;
  EXPECT_NE(refusalText(readRegularInputFile(missing, read)), "");
  EXPECT_NE(refusalText(readRegularInputFile(dir.file("folder"), read)), "");
}

TEST(InputFile, AppendsOnlyToARegularFile) {
  TempDir dir;
  const std::string notes = dir.file("notes.txt");
  ASSERT_FALSE(appendToRegularFile(notes, "one\n"));
  ASSERT_FALSE(appendToRegularFile(notes, "two\n"));
  EXPECT_EQ(testing_support::withoutCarriageReturns(contentsOf(notes)), "one\ntwo\n");
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_EQ(refusalText(appendToRegularFile(dir.file("folder"), "one\n")), "is a directory");
#ifndef _WIN32
  std::filesystem::create_symlink(notes, dir.file("link.txt"));
  EXPECT_EQ(refusalText(appendToRegularFile(dir.file("link.txt"), "three\n")), "is a symbolic link");
  EXPECT_EQ(contentsOf(notes), "one\ntwo\n") << "a link is never followed";
#endif
}

}  // namespace
