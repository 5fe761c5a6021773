// The dialogue and the positional command line run in this process through
// runMapgrow, as main runs them, over a console of strings: the same runs
// and expected text as the tests of the built program (front_end_cases.h),
// and what only an in-process run can show (what the closing step reads,
// the standard streams put back).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "front_end_cases.h"
#include "main.h"
#include "paths.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace {

using front_end_cases::replaced;
using front_end_cases::withRom;
using testing_support::fileExists;

// A folder holding a copy of an image as rom.z64 and the checksum
// program's stand-in as rn64crc, with the tool's path inside it as argv[0],
// so that the notes file and the checksum program are looked for there.
class InProcessTool {
 public:
  explicit InProcessTool(const std::vector<uint8_t>& Image)
      : rom_(folder_.file("rom.z64")), tool_(folder_.file("mapgrow")) {
    if (!romgen::saveImage(rom_, Image)) ADD_FAILURE() << "cannot write " << rom_;
    std::error_code failed;
    std::filesystem::copy_file(STAND_IN_EXE, folder_.file(std::string("rn64crc") + kExecutableSuffix), failed);
    if (failed) ADD_FAILURE() << "cannot copy the checksum stand-in: " << failed.message();
  }

  struct Run {
    int Result = 0;
    std::string Out;
    std::string Err;
    std::string InputLeft;  // what the run left unread on its input
  };

  // The tool with Args after its path, Input on its console's input.
  Run run(const std::vector<std::string>& Args, const std::string& Input) const {
    std::vector<std::string> words{tool_};
    words.insert(words.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::istringstream in(Input);
    std::ostringstream out;
    std::ostringstream err;
    Run run;
    run.Result = runMapgrow(static_cast<int>(words.size()), argv.data(), ConsoleStreams{in, out, err});
    run.Out = out.str();
    run.Err = err.str();
    in.clear();
    run.InputLeft.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
  }
  // The dialogue: no arguments, the answers on the input.
  Run talk(const std::string& Answers) const { return run({}, withRom(Answers, rom_)); }

  const std::string& rom() const { return rom_; }
  std::string file(const std::string& Name) const { return folder_.file(Name); }
  std::vector<uint8_t> romBytes() const { return romgen::loadImage(rom_); }
  bool wroteNotes() const { return fileExists(file("Scene5_Map0.dat")) || fileExists(file("Scene5_Map1.dat")); }

 private:
  testing_support::TempDir folder_;
  std::string rom_;
  std::string tool_;
};

// A text file the tool wrote, with Windows' CR LF line ends as LF.
std::string textOf(const std::string& Path) {
  const std::string text = testing_support::readText(Path);
#ifdef _WIN32
  return testing_support::withoutCarriageReturns(text);
#else
  return text;
#endif
}

const romgen::Rom& fixtureRom() {
  static const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  return rom;
}

TEST(FrontEndsInProcess, EveryDialogueRefusalSaysWhatTheBuiltProgramSays) {
  const romgen::Rom& rom = fixtureRom();
  for (const front_end_cases::DialogueRun& c : front_end_cases::dialogueRefusals(rom)) {
    SCOPED_TRACE(c.Name);
    const InProcessTool tool(rom.Image);
    const InProcessTool::Run run = tool.talk(c.Answers);
    EXPECT_EQ(run.Out, c.Transcript);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Result, 0);
    EXPECT_TRUE(tool.romBytes() == rom.Image) << "the ROM file changed";
    EXPECT_FALSE(tool.wroteNotes());
  }
}

TEST(FrontEndsInProcess, DetailedDialogueRunWritesTheRomTheNotesAndStartsTheChecksumProgram) {
  const romgen::Rom& rom = fixtureRom();
  const front_end_cases::FullDialogueRun expected = front_end_cases::detailedActorRun(rom);
  const InProcessTool tool(rom.Image);
  const InProcessTool::Run run = tool.talk(expected.Answers);
  EXPECT_EQ(run.Out,
            replaced(replaced(expected.Transcript, "{CHECKSUM}", ""), "{NOTES}", tool.file("Scene5_Map0.dat")));
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Result, 0);
  EXPECT_TRUE(tool.romBytes() == expected.Image) << "the ROM file is not as the run must leave it";
  EXPECT_EQ(textOf(tool.file("Scene5_Map0.dat")), expected.Notes);
  // The stand-in beside argv[0] was started on the ROM.
  EXPECT_EQ(testing_support::readText(tool.file("rn64crc.args")), "-u\n" + tool.rom() + "\n");
}

TEST(FrontEndsInProcess, EveryCommandLineGivesTheBuiltProgramsTextAndResult) {
  const romgen::Rom& rom = fixtureRom();
  for (const front_end_cases::CommandLineRun& c : front_end_cases::commandLineRuns(rom)) {
    SCOPED_TRACE(c.Name);
    const InProcessTool tool(rom.Image);
    std::vector<std::string> args = c.Args;
    for (std::string& a : args) {
      if (a == "R") a = tool.rom();
    }
    const InProcessTool::Run run = tool.run(args, c.Input);
    EXPECT_EQ(run.Out, e2e::echo(args) + replaced(c.Out, "{CHECKSUM}", ""));
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Result, c.Result);
    EXPECT_EQ(tool.romBytes() != rom.Image, c.ChangesRom);
    EXPECT_EQ(tool.wroteNotes(), c.ChangesRom);
    EXPECT_EQ(fileExists(tool.file("rn64crc.args")), c.Out.find("{CHECKSUM}") != std::string::npos)
        << "the checksum program runs exactly when the file table is fixed";
  }
}

// A line whose first word is the subcommand interface's goes there, over
// the same console: the folder cases of the words before any subcommand
// (--help, --version) give their folder's text and status through
// runMapgrow as they do through the subcommands' own entry.
TEST(FrontEndsInProcess, TheSubcommandInterfaceIsReachedAsMainReachesIt) {
  const InProcessTool tool(fixtureRom().Image);
  const std::filesystem::path cases = std::filesystem::path(MAPGROW_SOURCE_DIR) / "tests" / "cli" / "mapgrow";
  const auto text = [](const std::filesystem::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  int seen = 0;
  for (const std::filesystem::directory_entry& folder : std::filesystem::directory_iterator(cases)) {
    SCOPED_TRACE(folder.path().filename().string());
    std::istringstream lines(text(folder.path() / "args.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const int status = std::stoi(line);
    std::vector<std::string> args;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      args.push_back(line);
    }
    const InProcessTool::Run run = tool.run(args, "");
    EXPECT_EQ(run.Result, status);
    EXPECT_EQ(run.Out, text(folder.path() / "stdout.txt"));
    EXPECT_EQ(run.Err, "");
    ++seen;
  }
  EXPECT_GT(seen, 0) << "no case folders in " << cases;
}

// The closing step discards one character and waits for one more: here it
// reads them from the run's own input, and leaves the rest there.
TEST(FrontEndsInProcess, TheClosingStepReadsTwoCharactersOfTheRunsInput) {
  const InProcessTool tool(fixtureRom().Image);
  const struct {
    const char* Name;
    std::string Answers;
    std::string Left;
  } cases[] = {
      {"after a refused detail answer", "x\nAB", "B"},
      {"after a refused number", "n\n1\n{ROM}\n110\n\n\nrest", "\nrest"},
      {"after a ROM path that cannot be opened, whose line feed is read with it", "n\n1\n{ROM}.none\n\n\nrest", "rest"},
      {"after an unreadable answer nothing more is read", "n\n1\n{ROM}\nfive\nrest", "five\nrest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(tool.talk(c.Answers).InputLeft, c.Left);
  }
}

// A run over a console of strings leaves the process's standard streams as
// it found them, whatever it did to their number format and state.
TEST(FrontEndsInProcess, AnInProcessRunPutsTheStandardStreamsBack) {
  const InProcessTool tool(fixtureRom().Image);
  std::streambuf* const in = std::cin.rdbuf();
  std::streambuf* const out = std::cout.rdbuf();
  std::streambuf* const err = std::cerr.rdbuf();
  const std::ios::fmtflags outFlags = std::cout.flags();
  const std::ios::fmtflags inFlags = std::cin.flags();
  // A detailed run leaves its console in hexadecimal with the prefix; an
  // object number that cannot be read leaves its input failed.
  const std::string answers = withRom(front_end_cases::detailedActorRun(fixtureRom()).Answers, tool.rom());
  EXPECT_NE(tool.talk(answers).Out.find("SUCCESS! :D\n"), std::string::npos);
  EXPECT_EQ(tool.run({"-r", tool.rom(), "-s", "5", "-m", "0", "-O", "1"}, "zz\n").Result, -1);
  EXPECT_EQ(std::cin.rdbuf(), in);
  EXPECT_EQ(std::cout.rdbuf(), out);
  EXPECT_EQ(std::cerr.rdbuf(), err);
  EXPECT_EQ(std::cout.flags(), outFlags);
  EXPECT_EQ(std::cin.flags(), inFlags);
  EXPECT_TRUE(std::cin.good());
}

}  // namespace
