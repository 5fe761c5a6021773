// Runs of the tool that meet one ROM at the same time, and ROM and output
// paths that are not regular files: one edit at a time and no lost update,
// a refusal that says which file and why, and never a hang.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

using e2e::Workspace;
using testing_support::ProcessResult;

using e2e::sample;

bool runsUnderLauncher() { return !testing_support::toolLauncher().empty(); }

// The actor numbers of the main header of map 0 of scene 5, as `info` shows
// them.
std::vector<int> actorNumbers(const Workspace& ws) {
  const ProcessResult info = ws.command({"info", ws.rom(), "5", "0", "--json"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  std::vector<int> numbers;
  const nlohmann::json json = nlohmann::json::parse(info.out, nullptr, false);
  if (json.is_discarded() || !json.contains("actors") || !json["actors"].is_array()) {
    ADD_FAILURE() << info.out;
    return numbers;
  }
  for (const auto& actor : json["actors"]) numbers.push_back(actor.at("number").get<int>());
  return numbers;
}

int count(const std::vector<int>& Numbers, int Number) {
  return static_cast<int>(std::count(Numbers.begin(), Numbers.end(), Number));
}

// True when a refused run said that another run was editing the ROM, or
// that the ROM changed under it, naming the ROM.
bool saidBusyOrChanged(const ProcessResult& Run, const Workspace& ws) {
  const bool named =
      Run.err.find(e2e::asToolSees(ws.rom())) != std::string::npos || Run.err.find(ws.rom()) != std::string::npos;
  // Under wine a file that another process holds open cannot be replaced:
  // the run that loses the race is refused with the system's reason instead
  // (the ROM named, no edit lost), which is what this test is about.
  if (runsUnderLauncher()) return named;
  return named && (Run.err.find("another run is editing this ROM") != std::string::npos ||
                   Run.err.find("changed after this run read it") != std::string::npos);
}

// Pairs of runs started together on one ROM, each adding its own actor:
// afterwards both actors are in the ROM, or one run said it was refused
// and failed, and the other's actor is there. Never both succeed with one
// edit lost.
TEST(Concurrent, TwoEditsOfOneRomAreBothKeptOrOneIsRefused) {
  Workspace ws(sample().Image);
  const std::vector<int> before = actorNumbers(ws);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(count(before, 0x44) + count(before, 0x45), 0);
  int bothKept = 0;
  const int pairs = 24;
  for (int pair = 0; pair < pairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    ASSERT_TRUE(romgen::saveImage(ws.rom(), sample().Image));
    ProcessResult first, second;
    auto add = [&](const char* Actor, ProcessResult& Result) {
      Result = ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actor", Actor, "--fix-file-table"});
    };
    std::thread a([&] { add("0x44", first); });
    std::thread b([&] { add("0x45", second); });
    a.join();
    b.join();
    const std::vector<int> after = actorNumbers(ws);
    const int with44 = count(after, 0x44), with45 = count(after, 0x45);
    if (first.exitCode == 0 && second.exitCode == 0) {
      EXPECT_EQ(with44, 1) << "an edit was lost";
      EXPECT_EQ(with45, 1) << "an edit was lost";
      EXPECT_EQ(after.size(), before.size() + 2);
      bothKept += with44 == 1 && with45 == 1;
    } else {
      // One refused, with its reason; the other's edit is there.
      EXPECT_TRUE(first.exitCode == 0 || second.exitCode == 0) << first.err << second.err;
      const ProcessResult& refused = first.exitCode != 0 ? first : second;
      EXPECT_EQ(refused.exitCode, 1);
      EXPECT_TRUE(saidBusyOrChanged(refused, ws)) << refused.err;
      EXPECT_EQ(with44, first.exitCode == 0 ? 1 : 0);
      EXPECT_EQ(with45, second.exitCode == 0 ? 1 : 0);
    }
    const ProcessResult check = ws.command({"check", ws.rom()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
  }
  // Runs that wait for each other within ten seconds: both edits, every time
  // (under wine the run that loses the race is refused instead, above).
  if (!runsUnderLauncher()) {
    EXPECT_EQ(bothKept, pairs);
  }
  RecordProperty("both_kept", bothKept);
}

// A run that holds the ROM longer than the wait: the next writing run
// gives up after ten seconds, says so, and changes nothing. The compatible
// command line says what it says of any ROM it cannot open.
TEST(Concurrent, ARomHeldLongerThanTheWaitIsReportedBusy) {
  // The lock of the Linux test program does not reach a Windows program.
  if (runsUnderLauncher()) GTEST_SKIP() << "the lock is taken by this Linux process";
  Workspace ws(sample().Image);
  const int held = open(ws.rom().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ProcessResult modern, compatible;
  const auto started = std::chrono::steady_clock::now();
  std::thread a([&] { modern = ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "1"}); });
  std::thread b([&] { compatible = ws.command({"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "1"}); });
  a.join();
  b.join();
  const auto waited = std::chrono::steady_clock::now() - started;
  close(held);
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(30));

  EXPECT_EQ(modern.exitCode, 1);
  EXPECT_NE(modern.err.find("mapgrow: error: " + ws.rom() + ": another run is editing this ROM"), std::string::npos)
      << modern.err;
  EXPECT_EQ(modern.out, "");
  EXPECT_EQ(compatible.exitCode, 255);
  EXPECT_EQ(compatible.out, e2e::echo({"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "1"}) + "Error opening ROM!\n");
  EXPECT_NE(compatible.err.find("mapgrow: " + ws.rom() + ": another run is editing this ROM"), std::string::npos)
      << compatible.err;
  EXPECT_TRUE(ws.romBytes() == sample().Image);
  EXPECT_FALSE(testing_support::fileExists(ws.file("rom.z64.Scene5_Map0.dat")));
}

// A ROM path that names no regular file: every form refuses at once (a FIFO
// would block an ordinary open for ever), with the file and the reason on
// standard error; the compatible forms keep their text on standard output.
TEST(NotARegularFile, RomPathsAreRefusedWithTheirReason) {
  Workspace ws(sample().Image);
  ASSERT_EQ(mkdir(ws.file("folder.z64").c_str(), 0755), 0);
  struct Case {
    std::string Path;
    std::string Reason;  // empty: the system's words, which differ under the launcher
  };
  std::vector<Case> cases = {{ws.file("folder.z64"), "is a directory"}, {ws.file("missing.z64"), ""}};
  if (!runsUnderLauncher()) {
    ASSERT_EQ(mkfifo(ws.file("fifo.z64").c_str(), 0644), 0);
    cases.push_back({ws.file("fifo.z64"), "is a FIFO"});
    cases.push_back({ws.file("missing.z64"), "No such file or directory"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    // The subcommands say it as an error, the compatible forms as a note.
    const std::string line = c.Path + ": " + c.Reason;
    const std::vector<std::vector<std::string>> runs = {
        {"info", c.Path},
        {"check", c.Path},
        {"add", c.Path, "--scene", "5", "--map", "0", "--actors", "1"},
        {"-r", c.Path, "-s", "5", "-m", "0", "-A", "1"},
    };
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0]);
      const ProcessResult r = ws.command(args);
      EXPECT_NE(r.err.find((args[0] == "-r" ? "mapgrow: " : "mapgrow: error: ") + line), std::string::npos) << r.err;
      if (args[0] == "-r") {
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, e2e::echo(args) + "Error opening ROM!\n") << "not the 4 GiB line";
      } else {
        // A ROM check cannot read is not checked: 2; the others refuse: 1.
        EXPECT_EQ(r.exitCode, args[0] == "check" ? 2 : 1);
      }
    }
    // The dialogue, likewise.
    const ProcessResult talk = ws.talk("n\n1\n" + c.Path + "\n");
    EXPECT_NE(talk.out.find("Error opening ROM!\nError Allocating Memory!\n"), std::string::npos) << talk.out;
    EXPECT_NE(talk.err.find("mapgrow: " + line), std::string::npos) << talk.err;
  }
  EXPECT_TRUE(ws.romBytes() == sample().Image);
}

// An output that cannot be written is named as the output, not the ROM; a
// link to nothing is refused, and stays a link.
TEST(NotARegularFile, OutputsAreRefusedNamingTheOutput) {
  Workspace ws(sample().Image);
  ASSERT_EQ(mkdir(ws.file("folder.z64").c_str(), 0755), 0);
  struct Case {
    std::string Output;
    std::string Reason;
  };
  std::vector<Case> cases = {{ws.file("folder.z64"), "is a directory"}, {ws.file("no/such/folder/out.z64"), ""}};
  if (!runsUnderLauncher()) {
    ASSERT_EQ(mkfifo(ws.file("fifo.z64").c_str(), 0644), 0);
    ASSERT_EQ(symlink("gone/out.z64", ws.file("dangling.z64").c_str()), 0);
    cases.push_back({ws.file("fifo.z64"), "is a FIFO"});
    cases.push_back({ws.file("dangling.z64"), "is a symbolic link to gone/out.z64, which does not exist"});
    cases.push_back({ws.file("no/such/folder/out.z64"), "No such file or directory"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Output);
    const ProcessResult r =
        ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "1", "--output", c.Output});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("mapgrow: error: " + c.Output + ": " + c.Reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(ws.rom() + ":"), std::string::npos) << "the ROM was named: " << r.err;
  }
  if (!runsUnderLauncher()) {
    struct stat link {};
    ASSERT_EQ(lstat(ws.file("dangling.z64").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced";
    EXPECT_FALSE(testing_support::fileExists(ws.file("gone")));
  }
  EXPECT_TRUE(ws.romBytes() == sample().Image);
}

// A file name with control characters is shown escaped: one message, one
// line.
TEST(NotARegularFile, FileNamesInMessagesAreOneLine) {
  if (runsUnderLauncher()) GTEST_SKIP() << "Windows names hold no control characters";
  Workspace ws(sample().Image);
  const std::string name = ws.file("a\nb\x1b[2Jc.z64");
  const ProcessResult r = ws.command({"-r", name, "-s", "5"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "mapgrow: " + ws.file("a\\nb\\x1b[2Jc.z64") + ": No such file or directory\n");
}

}  // namespace
