// Writes over the ROM in place under a rollback journal, end to end: every
// command that writes gives with --in-place the image the replacement by
// rename gives, in the same file; the options that keep the ROM are usage
// errors beside it; a journal an interrupted edit left puts the ROM back
// first, anything else at its name is refused and kept, and runs without
// the lock say one lies there (the looks) or refuse (what is made from the
// ROM without writing it); a failed write is undone; a run killed at any moment leaves a
// ROM that is, once the next run has looked, before or after.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <random>

#include "e2e_support.h"
#include "rollback_journal.h"

namespace {

using e2e::sample;
using e2e::Workspace;
using testing_support::fileExists;
using testing_support::ProcessResult;

bool runsUnderLauncher() { return !testing_support::toolLauncher().empty(); }

uint64_t inodeOf(const std::string& Path) {
  struct stat info {};
  return stat(Path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

// The arguments with "R" the ROM and "{DIR}" the workspace.
std::vector<std::string> expanded(const Workspace& ws, const std::vector<std::string>& args) {
  std::vector<std::string> out = e2e::expand(ws, args);
  for (std::string& a : out) {
    if (a.rfind("{DIR}", 0) == 0) a = ws.dir() + a.substr(5);
  }
  return out;
}

std::string journalOf(const Workspace& ws) { return ws.rom() + ".mapgrow-journal"; }

void saveBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  ASSERT_TRUE(romgen::saveImage(Path, Bytes)) << Path;
}

// The sample with its tail filled with bytes no table names: an edit that
// grows must grow the image.
std::vector<uint8_t> filledTail() {
  std::vector<uint8_t> image = sample().Image;
  std::fill(image.begin() + 0xBB5F30, image.end(), 0xA5);
  return image;
}

// What each writing command leaves with --in-place is what it leaves without,
// and the file is the same file: the image was written over it.
TEST(InPlace, EveryWritingCommandWritesTheSameImageOverTheSameFile) {
  const std::string plan = R"({"edits": [{"add": {"scene": 5, "map": 0, "placeholders": 2}},
                                         {"remove": {"scene": 40, "map": 1, "actors": [0]}}]})";
  const struct {
    const char* Name;
    std::vector<uint8_t> Image;
    std::function<void(const Workspace&)> Before;  // on each copy, before the run
    std::vector<std::string> Args;                 // "R" is the ROM
  } cases[] = {
      {"set",
       sample().Image,
       nullptr,
       {"set", "R", "--scene", "5", "--map", "0", "--actor", "0", "--position", "1,2,3"}},
      {"remove", sample().Image, nullptr, {"remove", "R", "--scene", "5", "--map", "0", "--actor", "1"}},
      {"add, the map moves", sample().Image, nullptr, {"add", "R", "--scene", "5", "--map", "0", "--actors", "3"}},
      {"add, the image grows",
       filledTail(),
       nullptr,
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "3", "--grow"}},
      {"apply", sample().Image, nullptr, {"apply", "R", "-"}},
      {"check --fix-file-table",
       sample().Image,
       [](const Workspace& ws) {
         ASSERT_EQ(ws.command({"add", ws.rom(), "--scene", "40", "--map", "0", "--actors", "1", "--keep-file-table"})
                       .exitCode,
                   0);
       },
       {"check", "R", "--fix-file-table"}},
      {"patch",
       sample().Image,
       [](const Workspace& ws) {
         ASSERT_EQ(ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "2", "--patch",
                               ws.file("edit.bps")})
                       .exitCode,
                   0);
       },
       {"patch", "R", "{DIR}/edit.bps"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace replaced(c.Image), written(c.Image);
    if (c.Before) {
      c.Before(replaced);
      c.Before(written);
    }
    const ProcessResult byRename = replaced.command(expanded(replaced, c.Args), plan);
    ASSERT_EQ(byRename.exitCode, 0) << byRename.err;
    const uint64_t inode = inodeOf(written.rom());
    std::vector<std::string> args = expanded(written, c.Args);
    args.push_back("--in-place");
    const ProcessResult inPlace = written.command(args, plan);
    ASSERT_EQ(inPlace.exitCode, 0) << inPlace.err;
    EXPECT_EQ(inPlace.err, "");
    EXPECT_TRUE(written.romBytes() == replaced.romBytes());
    EXPECT_FALSE(written.romBytes() == c.Image);
    if (!runsUnderLauncher()) {
      EXPECT_EQ(inodeOf(written.rom()), inode) << "the file was replaced";
    }
    EXPECT_FALSE(fileExists(journalOf(written)));
  }
}

// --in-place writes over the ROM; --output, --patch and --dry-run keep it.
// With a plan read from standard input too; the other commands' usage
// errors of --in-place are cases in tests/cli/ (usage_*in_place*).
TEST(InPlace, BesideAnOptionThatKeepsTheRomItIsAUsageError) {
  Workspace ws(sample().Image);
  const ProcessResult r = ws.command({"apply", ws.rom(), "-", "--in-place", "--dry-run"},
                                     R"({"edits": [{"add": {"scene": 5, "map": 0, "placeholders": 1}}]})");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("mapgrow: error: --in-place and --dry-run cannot be combined"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ws.romBytes() == sample().Image);
}

// The ROM as an interrupted in-place write of `add` left it, and the
// journal that write made: the image before, and the one half written.
struct Interrupted {
  std::vector<uint8_t> Before;
  std::vector<uint8_t> Half;
  std::vector<uint8_t> Journal;
};

Interrupted interruptedAdd() {
  Workspace ws(sample().Image);
  EXPECT_EQ(ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "3"}).exitCode, 0);
  const std::vector<uint8_t> after = ws.romBytes();
  Interrupted made;
  made.Before = sample().Image;
  const RollbackJournal journal = journalOfWrite(made.Before.data(), made.Before.size(), after.data(), after.size());
  made.Journal = encodeJournal(journal);
  // The first half of the changed ranges written, the rest not yet.
  made.Half = made.Before;
  const std::vector<WriteRange> ranges = rangesToWrite(journal);
  EXPECT_GE(ranges.size(), 2u);
  for (size_t k = 0; k < ranges.size() / 2; ++k) {
    std::copy_n(after.begin() + ranges[k].Offset, ranges[k].Length, made.Half.begin() + ranges[k].Offset);
  }
  EXPECT_FALSE(made.Half == made.Before);
  return made;
}

TEST(Journal, AGoodJournalPutsTheRomBackBeforeTheNextEditAndIsPendingUntilThen) {
  const Interrupted left = interruptedAdd();
  Workspace expected(sample().Image);
  const std::vector<std::string> edit = {"set", "R", "--scene", "5", "--map", "1", "--actor", "0", "--number", "0x10"};
  ASSERT_EQ(expected.command(expanded(expected, edit)).exitCode, 0);

  Workspace ws(left.Half);
  saveBytes(journalOf(ws), left.Journal);
  // The looks show the ROM as it is, and say that it is the interrupted
  // state; the journal is not read, so not judged.
  const std::string beside = "mapgrow: " + ws.rom() + ": a journal lies beside it (" + journalOf(ws) + ")";
  const std::string shown = beside +
                            ": what is shown is the state an interrupted edit left; any run that writes this ROM "
                            "puts it back first\n";
  for (const std::vector<std::string>& look : std::vector<std::vector<std::string>>{{"info", "R"}, {"check", "R"}}) {
    SCOPED_TRACE(look[0]);
    const ProcessResult r = ws.command(expanded(ws, look));
    EXPECT_EQ(r.err.substr(0, shown.size()), shown);
    EXPECT_TRUE(ws.romBytes() == left.Half);
    EXPECT_TRUE(fileExists(journalOf(ws)));
  }
  // A run that makes something from the ROM without writing it would make
  // it from the torn image: refused, saying how to put the ROM back.
  const std::string refused = "mapgrow: error: " + ws.rom() + ": a journal lies beside it (" + journalOf(ws) +
                              "): an interrupted edit left it as it is, and nothing is made from it; any run that "
                              "writes this ROM (an edit without --patch or --dry-run) puts it back first";
  // (check exits with 2 when it cannot read what it checks.)
  const struct {
    std::vector<std::string> Args;
    int Exit;
  } made[] = {{{"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--dry-run"}, 1},
              {{"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--patch", "{DIR}/p.bps"}, 1},
              {{"apply", "R", "-", "--patch", "{DIR}/p.bps"}, 1},
              {{"check", "R", "--fix-file-table", "--dry-run"}, 2}};
  for (const auto& c : made) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    const ProcessResult r =
        ws.command(expanded(ws, c.Args), R"({"edits": [{"add": {"scene": 5, "map": 0, "placeholders": 1}}]})");
    EXPECT_EQ(r.exitCode, c.Exit) << r.err;
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(ws.file("p.bps")));
    EXPECT_TRUE(ws.romBytes() == left.Half);
    EXPECT_TRUE(fileExists(journalOf(ws)));
  }
  // So is the ROM as another run's input image.
  {
    Workspace other(sample().Image);
    const ProcessResult r = other.command({"compress", other.rom(), "--like", ws.rom(), "--output", other.file("c.z64")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(ws.rom() + ": a journal lies beside it"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(other.file("c.z64")));
    EXPECT_TRUE(ws.romBytes() == left.Half);
  }
  // The next writing run puts the ROM back, says so, and edits the ROM as
  // it was.
  const ProcessResult r = ws.command(expanded(ws, edit));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "mapgrow: " + ws.rom() + " was put back as it was before an interrupted edit, from its journal " +
                       journalOf(ws) + "\n");
  EXPECT_FALSE(fileExists(journalOf(ws)));
  EXPECT_TRUE(ws.romBytes() == expected.romBytes());
}

// A journal is named only once it is whole, so anything else at its name
// is no one's to remove (the other cases are tests/planted_files_run_test).
TEST(Journal, OneOfAnotherFileIsRefusedAndKept) {
  const Interrupted left = interruptedAdd();
  const std::vector<std::string> edit = {"add", "R", "--scene", "5", "--map", "0", "--actors", "1"};
  // A whole journal of a write from another size: not this file's. Nothing
  // is changed, and the journal stays.
  std::vector<uint8_t> longer = left.Half;
  longer.resize(longer.size() + (1 << 20));
  Workspace ws(longer);
  saveBytes(journalOf(ws), left.Journal);
  const ProcessResult r = ws.command(expanded(ws, edit));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is of a write from " + std::to_string(left.Before.size()) + " to "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was changed: move the journal away to edit this ROM"), std::string::npos) << r.err;
  EXPECT_TRUE(ws.romBytes() == longer);
  EXPECT_TRUE(fileExists(journalOf(ws)));
  // The compatible command line says what it says of a ROM it cannot open.
  const ProcessResult compatible = ws.command({"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "1"});
  EXPECT_EQ(compatible.exitCode, 255);
  EXPECT_EQ(compatible.out, e2e::echo({"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "1"}) + "Error opening ROM!\n");
  EXPECT_TRUE(ws.romBytes() == longer);
}

// A write that fails once the ROM has begun to change (the file may not
// grow past its size here) is undone from the journal: the ROM is as it was.
TEST(Journal, AWriteThatFailsHalfwayIsUndone) {
  if (runsUnderLauncher()) GTEST_SKIP() << "the file size limit is the Linux process's";
  const std::vector<uint8_t> image = filledTail();
  Workspace ws(image);
  auto limitFileSize = [size = image.size()] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const ProcessResult r = testing_support::runProcess(
      {ws.tool(), "add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "3", "--grow", "--in-place"}, "", ws.dir(),
      limitFileSize);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("File too large; the ROM was put back as it was from its rollback journal"), std::string::npos)
      << r.err;
  EXPECT_TRUE(ws.romBytes() == image) << "the ROM changed";
  EXPECT_FALSE(fileExists(journalOf(ws)));
  EXPECT_FALSE(fileExists(ws.file("rom.z64.Scene5_Map0.dat")));
}

// On a disk too small for the image's growth, the space is reserved before
// the first byte changes, and the write is refused: the ROM is as it was.
TEST(Journal, AFullDiskIsARefusalBeforeTheRomChanges) {
  if (runsUnderLauncher()) GTEST_SKIP() << "mounts a file system for the Linux build";
  const std::vector<uint8_t> image = filledTail();
  Workspace ws(image);
  const std::string disk = ws.file("small");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  // 12 MiB: the image, and not the 12 MiB it grows to as well.
  const std::string mount = "mount -t tmpfs -o size=12m tmpfs '" + disk + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  // Unmounted however the test ends.
  struct Unmount {
    std::string Dir;
    ~Unmount() { EXPECT_EQ(std::system(("umount '" + Dir + "'").c_str()), 0); }
  } unmount{disk};
  const std::string rom = disk + "/t.z64", other = disk + "/u.z64";
  saveBytes(rom, image);
  ASSERT_EQ(link(rom.c_str(), other.c_str()), 0);
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "--in-place" : "a ROM with two names");
    std::vector<std::string> args{"add", rom, "--scene", "5", "--map", "0", "--actors", "3", "--grow"};
    if (asked) args.push_back("--in-place");
    const ProcessResult r = ws.command(args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("the disk has no room for the " + std::to_string(0xC00000 - image.size()) +
                         " bytes the image grows by; nothing was written"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(romgen::loadImage(rom) == image) << "the ROM changed";
    EXPECT_FALSE(fileExists(rom + ".mapgrow-journal"));
  }
}

// Killed at any moment, a hard-linked ROM written in place is, once the
// next writing run has looked at it (and put it back from a journal), the
// ROM before or the ROM after, under both its names; nothing else is left.
TEST(Killed, AHardLinkedRomWrittenInPlaceIsBeforeOrAfter) {
  if (runsUnderLauncher()) GTEST_SKIP() << "kills the Linux process";
  const std::vector<uint8_t> before = filledTail();
  const std::vector<std::string> args = {"add", "R",        "--scene", "5",      "--map",
                                         "0",   "--actors", "3",       "--grow", "--in-place"};
  Workspace done(before);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(done.command(expanded(done, args)).exitCode, 0);
  const auto runMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  const std::vector<uint8_t> after = done.romBytes();

  Workspace ws(before);
  const std::string other = ws.file("other-name.z64");
  ASSERT_EQ(link(ws.rom().c_str(), other.c_str()), 0);
  std::vector<std::string> argv = expanded(ws, args);
  argv.insert(argv.begin(), ws.tool());
  std::mt19937 random(20261231);
  double maxDelay = static_cast<double>(runMicros) * 1.2;
  int killed = 0, restored = 0, sawBefore = 0, sawAfter = 0;
  for (int run = 0; run < 60 && (killed < 20 || sawAfter < 3); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Back to the ROM before, through the file itself, so both names stay one file.
    {
      const int fd = open(ws.rom().c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
      close(fd);
    }
    const auto delay = static_cast<useconds_t>(random() % static_cast<uint32_t>(maxDelay + 1));
    const ProcessResult r = testing_support::runProcess(argv, "", ws.dir(), nullptr, [&](int pid) {
      usleep(delay);
      kill(pid, SIGKILL);
    });
    const bool wasKilled = r.signal == SIGKILL;
    killed += wasKilled;
    maxDelay *= wasKilled ? 1.1 : 0.85;
    if (fileExists(journalOf(ws))) {
      // A writing run that finds nothing to do puts the ROM back first.
      EXPECT_TRUE(wasKilled);
      const ProcessResult look = ws.command({"check", ws.rom(), "--fix-file-table"});
      EXPECT_EQ(look.exitCode, 0) << look.err;
      restored += look.err.find("was put back") != std::string::npos;
      EXPECT_FALSE(fileExists(journalOf(ws)));
    }
    const std::vector<uint8_t> now = ws.romBytes();
    EXPECT_TRUE(now == before || now == after) << "killed after " << delay << " us: a ROM that is neither";
    EXPECT_TRUE(romgen::loadImage(other) == now) << "the other name sees another file";
    EXPECT_EQ(inodeOf(other), inodeOf(ws.rom()));
    sawBefore += now == before;
    sawAfter += now == after;
  }
  EXPECT_GE(killed, 20);
  EXPECT_GT(sawBefore, 0);
  EXPECT_GT(sawAfter, 0);
  RecordProperty("killed", killed);
  RecordProperty("restored", restored);
  std::printf("killed %d runs; put back from a journal %d times; before %d, after %d\n", killed, restored, sawBefore,
              sawAfter);
}

}  // namespace
