// The ROM file layer on its own: the locked load and the checked write, the
// refusal of files that are not regular files, the reasons that name the
// file, and the printable form of file names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run_records.h"
#include "fixtures.h"
#include "report_lines.h"
#include "rom_file.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::CaptureStdout;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

// Byte k is Seed + 7k modulo 256, so pattern(3, 2) is 2, 9, 16. As 7 is odd, the values repeat
// after 256 bytes and not sooner, so a shifted or truncated copy shows up in a comparison. Two
// different seeds below 256 differ at each position.
Bytes pattern(size_t Size, uint8_t Seed) {
  Bytes bytes(Size);
  for (size_t k = 0; k < Size; ++k) bytes[k] = static_cast<uint8_t>(Seed + k * 7);
  return bytes;
}

// The result is a copy, so it can be compared later even if the buffer has been loaded again or
// edited since.
Bytes bytesOf(const DynamicArray& Buffer) { return Bytes(Buffer.getAddress(), Buffer.getAddress() + Buffer.getSIZE()); }

// The block is sized before its address is asked for: a DynamicArray made with 0 has a null
// address, as the tests of failed loads below rely on.
void fill(DynamicArray& Buffer, const Bytes& Data) {
  Buffer.setMEMBLOCK(static_cast<unsigned>(Data.size()));
  std::copy(Data.begin(), Data.end(), Buffer.getAddress());
}

// Every name in a directory.
std::vector<std::string> entries(const std::string& Dir) {
  // The iterator gives names in no fixed order, so they are sorted to compare with literal lists.
  // Names starting with a dot are included, which is how a leftover hidden copy would be noticed.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Another holder of the ROM's lock, as another run would hold it.
struct HeldLock {
  // A flock belongs to the open file description, not to the process, so this separate open
  // conflicts with the one the loader makes, and one test process can play two runs. Reading
  // access is enough for an exclusive flock, and LOCK_NB turns a conflict into a failed
  // expectation instead of a hang.
  explicit HeldLock(const std::string& Path) : Fd(open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(Fd, 0);
    EXPECT_EQ(flock(Fd, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { release(); }
  // Closing the sole descriptor of this open drops the flock. Fd becomes -1 so that the
  // destructor's call after an early release does not close a number that may by then belong to
  // another file.
  void release() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
  int Fd;
};

// --------------------------------------------------------------- names

TEST(PrintableName, ControlCharactersAreEscapedAndTheRestKept) {
  struct Case {
    std::string Name;
    std::string Shown;
  };
  // The name with a NUL is built with an explicit length of 5 ("nul", the NUL, "x"), because a
  // construction from the plain literal would stop at the NUL. Line feed, tab and carriage return
  // get their short escapes; the other control characters get two hex digits.
  const Case cases[] = {
      {"rom.z64", "rom.z64"},
      {"a\nb.z64", "a\\nb.z64"},
      {"\x1b[2Jx", "\\x1b[2Jx"},
      {"tab\there\r", "tab\\there\\r"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"Zo\xc3\xab \\ C:\\roms", "Zo\xc3\xab \\ C:\\roms"},  // UTF-8 and backslashes as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printableName(c.Name), c.Shown);
    EXPECT_EQ(printableName(c.Name).find('\n'), std::string::npos);
  }
  // The problem keeps the raw path, and the escaping happens when the line is built. Code that
  // needs to open or compare the path can therefore use the field as it is.
  RomFileProblem problem{RomFileFailure::Open, "/tmp/x\ny.z64", "No such file or directory"};
  EXPECT_EQ(romFileProblemLine(problem), "/tmp/x\\ny.z64: No such file or directory");
}

// ---------------------------------------------------------- the refusals

// Paths that are no regular file, or no file: the load refuses each at
// once, whether it would lock or not, naming the reason; readROM says what
// it says of any file that cannot be opened.
TEST(LoadRomFile, RefusesWhatIsNoRegularFileWithTheReason) {
  TempDir dir;
  // Nobody opens the other end of this FIFO, so a plain blocking open of it would wait for a
  // partner that does not come.
  ASSERT_EQ(mkfifo(dir.file("fifo.z64").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("dir.z64").c_str(), 0700), 0);
  // The relative target is resolved from the link's own directory, so this reaches the FIFO above.
  // The expected reason is that of the target, not of the link.
  ASSERT_EQ(symlink("fifo.z64", dir.file("to-fifo.z64").c_str()), 0);
  struct Case {
    std::string Path;
    RomFileFailure Kind;
    std::string Reason;
  };
  const Case cases[] = {
      {dir.file("missing.z64"), RomFileFailure::Open, "No such file or directory"},
      {dir.file("fifo.z64"), RomFileFailure::NotRegular, "is a FIFO"},
      {dir.file("to-fifo.z64"), RomFileFailure::NotRegular, "is a FIFO"},
      {dir.file("dir.z64"), RomFileFailure::NotRegular, "is a directory"},
      {"/dev/null", RomFileFailure::NotRegular, "is a device"},
      {dir.file("missing/rom.z64"), RomFileFailure::Open, "No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const bool takeLock : {false, true}) {
      SCOPED_TRACE(c.Path + (takeLock ? " (locked)" : ""));
      DynamicArray buffer(0);
      // Nine known bytes go in first, so that a refusal which cleared or resized the buffer can be
      // told from one that left it alone.
      fill(buffer, pattern(9, 3));
      RomFileLock file;
      // A FIFO would block an ordinary open for ever: the load must return.
      auto loading = std::async(std::launch::async, [&] { return loadRomFile(c.Path, buffer, file, takeLock, 200); });
      ASSERT_EQ(loading.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the load hangs";
      // Besides the result, get() makes the loading thread's writes to file and buffer visible
      // here, so the checks that follow must stay after it.
      EXPECT_FALSE(loading.get());
      EXPECT_EQ(file.Problem.Kind, c.Kind);
      EXPECT_EQ(file.Problem.Reason, c.Reason);
      EXPECT_EQ(file.Problem.Path, c.Path);
      // A refusal must leave no descriptor behind, even for paths such as a directory or /dev/null
      // that can themselves be opened.
      EXPECT_EQ(file.Handle, -1);
      EXPECT_EQ(bytesOf(buffer), pattern(9, 3)) << "the buffer changed";
    }
    CaptureStdout out;
    DynamicArray buffer(0);
    readROM(c.Path, buffer);
    EXPECT_EQ(out.text(), "Error opening ROM!\n") << c.Path;
    // This buffer was never filled, so a null address shows that no block was made for it.
    EXPECT_EQ(buffer.getAddress(), nullptr);
  }
}

TEST(LoadRomFile, PermissionDeniedIsTheSystemsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
  TempDir dir;
  writeBytes(dir.file("rom.z64"), pattern(16, 1));
  // Mode 0200 leaves the owner write permission but no read permission, so the file exists and is
  // regular, and yet opening it for reading fails. The kind is the same as for a missing file; the
  // reason tells them apart.
  ASSERT_EQ(chmod(dir.file("rom.z64").c_str(), 0200), 0);
  DynamicArray buffer(0);
  RomFileLock file;
  EXPECT_FALSE(loadRomFile(dir.file("rom.z64"), buffer, file, true));
  EXPECT_EQ(file.Problem.Kind, RomFileFailure::Open);
  EXPECT_EQ(file.Problem.Reason, "Permission denied");
}

// -------------------------------------------------------------- the lock

TEST(LoadRomFile, AHeldLockMakesAWritingRunBusyButNotAReadingOne) {
  TempDir dir;
  const std::string path = dir.file("rom.z64");
  writeBytes(path, pattern(64, 2));
  // The lock has to be taken before the first load below, and it stays held through the busy load
  // and the reading one.
  HeldLock other(path);

  DynamicArray buffer(0);
  RomFileLock file;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(loadRomFile(path, buffer, file, /*TakeLock=*/true, 300));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(file.Problem.Kind, RomFileFailure::Busy);
  EXPECT_NE(file.Problem.Reason.find("another run is editing this ROM"), std::string::npos) << file.Problem.Reason;
  // The lower bound is the 300 ms limit passed to the load, so giving up at the first failed
  // attempt would fail here. The upper bound is loose to allow for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "it did not wait";
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_EQ(buffer.getAddress(), nullptr) << "a busy ROM was read";

  // A run that only reads takes no lock.
  RomFileLock reader;
  // flock is advisory: it stops those who ask for the lock, not those who read. This load succeeds
  // while the other holder still has it.
  EXPECT_TRUE(loadRomFile(path, buffer, reader, /*TakeLock=*/false, 300));
  EXPECT_EQ(bytesOf(buffer), pattern(64, 2));
  EXPECT_FALSE(reader.Locked);
  EXPECT_EQ(reader.Handle, -1);

  // Once the other run lets go, the wait ends with the lock.
  std::thread letGo([&] {
    // The delay gives the load below time to find the lock taken, while staying far under its 5000
    // ms limit. If the load starts late it simply finds the lock free, so the result does not
    // depend on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    other.release();
  });
  RomFileLock waiter;
  // EXPECT rather than ASSERT, because leaving the test here would destroy a thread that has not
  // been joined, which ends the program.
  EXPECT_TRUE(loadRomFile(path, buffer, waiter, true, 5000));
  // After the join, the thread can no longer touch the other holder, whose destructor also calls
  // release().
  letGo.join();
  EXPECT_TRUE(waiter.Locked);
}

TEST(LoadRomFile, TheLockIsHeldFromTheLoadToTheWrite) {
  TempDir dir;
  const std::string path = dir.file("rom.z64");
  writeBytes(path, pattern(64, 2));
  DynamicArray first(0), second(0);
  RomFileLock one, two;
  ASSERT_TRUE(loadRomFile(path, first, one, true));
  // Both locks are in one process, yet the second load is refused, since it opens the file anew.
  // The same object is used again after the write, so a busy load must leave it fit for another
  // try.
  EXPECT_FALSE(loadRomFile(path, second, two, true, 100));
  EXPECT_EQ(two.Problem.Kind, RomFileFailure::Busy);

  // One byte is flipped so that the second load can tell the written image from the original:
  // pattern(64, 2) starts with 0x02, which becomes 0xFD.
  first.getAddress()[0] ^= 0xFF;
  ASSERT_TRUE(writeRomFile(one, first));
  EXPECT_EQ(one.Handle, -1) << "the write keeps the lock";
  // The next run gets the lock, and the image the first one wrote.
  ASSERT_TRUE(loadRomFile(path, second, two, true, 100));
  EXPECT_EQ(bytesOf(second), bytesOf(first));
}

// A lock obtained by waiting may be on a file that the path no longer names. This test holds the
// loader to reading the file the path names once the wait is over.
TEST(LoadRomFile, ARunThatWaitedReadsTheImageTheRunBeforeItWrote) {
  TempDir dir;
  const std::string path = dir.file("rom.z64");
  writeBytes(path, pattern(64, 2));
  DynamicArray before(0);
  RomFileLock first;
  ASSERT_TRUE(loadRomFile(path, before, first, true));

  // The second run opens the old file and waits for its lock; meanwhile the
  // first run replaces the file and lets go of the old one.
  DynamicArray waited(0);
  RomFileLock second;
  auto loading = std::async(std::launch::async, [&] { return loadRomFile(path, waited, second, true, 5000); });
  // The pause lets the second load open the old file and start waiting. Should it be slower than
  // that, it opens the new file directly and the checks still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  DynamicArray edited(0);
  // The new image differs from the old one in both length (80 against 64) and seed, so reading the
  // old file cannot pass by chance.
  fill(edited, pattern(80, 9));
  ASSERT_TRUE(writeRomFile(first, edited));
  ASSERT_TRUE(loading.get()) << romFileProblemLine(second.Problem);
  EXPECT_EQ(bytesOf(waited), pattern(80, 9)) << "the waiting run read the replaced file";
  struct stat named {};
  ASSERT_EQ(stat(path.c_str(), &named), 0);
  // Matching contents alone would not show which file was recorded. The inode number must be that
  // of the file now at the path, as a later write compares against what was loaded.
  EXPECT_EQ(second.Loaded.Index, static_cast<uint64_t>(named.st_ino));
}

// ------------------------------------------------------ the checked write

// A file changed behind the run's back (by something that takes no lock)
// is never replaced: the write refuses and leaves it, and no copy, behind.
TEST(WriteRomFile, RefusesWhenTheRomIsNoLongerTheFileThatWasRead) {
  struct Case {
    const char* What;
    std::function<void(const std::string&)> Change;
    bool Gone;
  };
  // The cases differ in what gives the change away: another file of the same size, the same file
  // grown, the same file at the same size, and no file at all.
  const Case cases[] = {
      {"replaced by a rename",
       [](const std::string& Path) {
         // The replacement has 64 bytes like the original, so a check of the size alone would miss
         // it.
         writeBytes(Path + ".new", pattern(64, 50));
         ASSERT_EQ(rename((Path + ".new").c_str(), Path.c_str()), 0);
       },
       false},
      {"rewritten in place, longer",
       [](const std::string& Path) { std::ofstream(Path, std::ios::binary | std::ios::app) << "more"; }, false},
      {"rewritten in place, same size",
       [](const std::string& Path) {
         // File times can advance in coarse steps. Without the pause, this rewrite could get the
         // same modification time as the original, with inode and size equal too.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         // Opening for both input and output keeps the contents; output alone would truncate the
         // file to nothing. The single byte then replaces the one at offset 0, and the size stays
         // 64.
         std::fstream f(Path, std::ios::binary | std::ios::in | std::ios::out);
         f.put('\x55');
       },
       false},
      {"removed", [](const std::string& Path) { ASSERT_EQ(unlink(Path.c_str()), 0); }, true},
  };
  // The changes above are made without asking for the lock, so holding it does not prevent them,
  // and the write must notice them in both modes.
  for (const bool locked : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (locked ? ", locked" : ", read without the lock"));
      TempDir dir;
      const std::string path = dir.file("rom.z64");
      writeBytes(path, pattern(64, 2));
      DynamicArray buffer(0);
      RomFileLock file;
      ASSERT_TRUE(loadRomFile(path, buffer, file, locked));
      c.Change(path);
      // Taken after the change and before the write, this is what must still be there afterwards.
      // A removed file has nothing to read, hence the empty value.
      const Bytes changed = c.Gone ? Bytes{} : readBytes(path);
      // The buffer is edited so that a write that went ahead would leave bytes different from
      // those expected.
      buffer.getAddress()[1] ^= 0xFF;
      EXPECT_FALSE(writeRomFile(file, buffer));
      EXPECT_EQ(file.Problem.Kind, RomFileFailure::Changed) << file.Problem.Reason;
      EXPECT_EQ(file.Problem.Path, path);
      if (c.Gone) {
        // A removed ROM must not be brought back by the write, and the empty directory listing
        // shows that no copy stays either.
        EXPECT_FALSE(testing_support::fileExists(path));
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
      } else {
        EXPECT_EQ(readBytes(path), changed) << "the changed file was overwritten";
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"rom.z64"});
      }
    }
  }
}

// The output file: a regular file, a link to one, or none yet; anything
// else is refused, with the reason naming the output, and nothing is made.
TEST(WriteRomFile, RefusesOutputsThatAreNoRegularFile) {
  TempDir dir;
  const std::string rom = dir.file("rom.z64");
  writeBytes(rom, pattern(32, 4));
  ASSERT_EQ(mkfifo(dir.file("fifo.z64").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("dir.z64").c_str(), 0700), 0);
  // Even the directory of the link's target is missing. The expected reason quotes the target as
  // the link stores it, not as a full path.
  ASSERT_EQ(symlink("nowhere/out.z64", dir.file("dangling.z64").c_str()), 0);
  struct Case {
    std::string Output;
    RomFileFailure Kind;
    std::string Reason;
  };
  const Case cases[] = {
      {dir.file("fifo.z64"), RomFileFailure::NotRegular, "is a FIFO"},
      {dir.file("dir.z64"), RomFileFailure::NotRegular, "is a directory"},
      {dir.file("dangling.z64"), RomFileFailure::DanglingLink,
       "is a symbolic link to nowhere/out.z64, which does not exist; it was left as it is"},
      {dir.file("missing/out.z64"), RomFileFailure::Open, "No such file or directory"},
  };
  const std::vector<std::string> before = entries(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Output);
    DynamicArray buffer(0);
    RomFileLock file;
    // The ROM is loaded with the lock in each round, which works because a refused write lets go
    // of it too. Were the lock kept, the next round would find the ROM busy.
    ASSERT_TRUE(loadRomFile(rom, buffer, file, true));
    // Opening a FIFO for writing can block until a reader comes, so the write runs on its own
    // thread with a time limit, like the load in the refusal test above.
    auto writing = std::async(std::launch::async, [&] { return writeRomFile(file, buffer, c.Output); });
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the write hangs";
    EXPECT_FALSE(writing.get());
    EXPECT_EQ(file.Problem.Kind, c.Kind);
    EXPECT_EQ(file.Problem.Reason, c.Reason);
    EXPECT_EQ(file.Problem.Path, c.Output) << "the problem must name the output, not the ROM";
    EXPECT_EQ(file.Handle, -1) << "the lock outlives the run's write";
  }
  struct stat link {};
  // lstat looks at the link itself; stat would follow it and fail on the missing target.
  ASSERT_EQ(lstat(dir.file("dangling.z64").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the dangling link was replaced";
  EXPECT_EQ(entries(dir.path()), before);
  EXPECT_EQ(readBytes(rom), pattern(32, 4));
}

TEST(WriteRomFile, AnOutputIsWrittenAndTheRomLeftAsItWas) {
  TempDir dir;
  const std::string rom = dir.file("rom.z64");
  writeBytes(rom, pattern(32, 4));
  // The old output has 5 bytes and the image 32, so the write through the link must replace the
  // contents in full, length included.
  writeBytes(dir.file("old-out.z64"), pattern(5, 5));
  ASSERT_EQ(symlink("old-out.z64", dir.file("link-out.z64").c_str()), 0);
  for (const std::string& output : {dir.file("new-out.z64"), dir.file("link-out.z64")}) {
    SCOPED_TRACE(output);
    DynamicArray buffer(0);
    RomFileLock file;
    ASSERT_TRUE(loadRomFile(rom, buffer, file, true));
    // The ROM's first byte is 4, so after this edit the output and the ROM must differ. That
    // separates writing to the output from writing to the ROM.
    buffer.getAddress()[0] = 0xAB;
    ASSERT_TRUE(writeRomFile(file, buffer, output)) << romFileProblemLine(file.Problem);
    EXPECT_EQ(readBytes(output), bytesOf(buffer));
  }
  EXPECT_EQ(readBytes(rom), pattern(32, 4));
  struct stat link {};
  ASSERT_EQ(lstat(dir.file("link-out.z64").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"link-out.z64", "new-out.z64", "old-out.z64", "rom.z64"}));
}

TEST(WriteRom, ADanglingLinkIsRefusedAndKept) {
  TempDir dir;
  ASSERT_EQ(symlink("gone.z64", dir.file("link.z64").c_str()), 0);
  DynamicArray buffer(0);
  fill(buffer, pattern(8, 1));
  CaptureStdout out;
  // writeROM works from a path without an earlier load, so there is no loaded file to compare
  // with, but the rule for dangling links holds here as well. The failure shows both in the return
  // value and on standard output.
  EXPECT_EQ(writeROM(dir.file("link.z64"), buffer), -1);
  EXPECT_EQ(out.text(), "Error opening ROM!\n");
  struct stat link {};
  ASSERT_EQ(lstat(dir.file("link.z64").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // An ordinary creating open would follow the link and make its target; this shows that did not
  // happen.
  EXPECT_FALSE(testing_support::fileExists(dir.file("gone.z64")));
}

// The compatible texts, and the reason line only when asked for.
TEST(ReportRomFileProblem, CompatibleTextPerKind) {
  struct Case {
    RomFileFailure Kind;
    const char* Out;
  };
  // The kinds share three texts, by the stage that failed: opening, reading or writing. A busy ROM
  // counts as opening and a changed one as writing, while NoMemory prints nothing here.
  const Case cases[] = {
      {RomFileFailure::Open, "Error opening ROM!\n"},         {RomFileFailure::NotRegular, "Error opening ROM!\n"},
      {RomFileFailure::DanglingLink, "Error opening ROM!\n"}, {RomFileFailure::Busy, "Error opening ROM!\n"},
      {RomFileFailure::Read, "Error reading ROM!\n"},         {RomFileFailure::Changed, "Error writing ROM!\n"},
      {RomFileFailure::Write, "Error writing ROM!\n"},        {RomFileFailure::NoMemory, ""},
  };
  for (const Case& c : cases) {
    CaptureStdout out;
    reportRomFileProblem({c.Kind, "r.rom", "why"}, false);
    EXPECT_EQ(out.text(), c.Out) << static_cast<int>(c.Kind);
  }
}

// Stale copies beside the ROM go with the next locked write; the write
// leaves nothing of its own behind.
// A name like a copy a killed run left may be the user's file: it is kept
// (and named on standard error), and nothing of the run's own is left.
TEST(WriteRomFile, NamesLikeATemporaryCopyAreKeptAndNothingOfTheRunIsLeft) {
  TempDir dir;
  const std::string rom = dir.file("rom.z64");
  writeBytes(rom, pattern(32, 4));
  // One name is built from this ROM's name and the other from a different one, so neither a match
  // on the ROM's name nor on the common middle part may lead to a removal.
  writeBytes(dir.file(".rom.z64.mapgrow-Ab3xQ9"), pattern(3, 3));
  writeBytes(dir.file(".other.z64.mapgrow-Ab3xQ9"), pattern(3, 3));
  DynamicArray buffer(0);
  RomFileLock file;
  ASSERT_TRUE(loadRomFile(rom, buffer, file, true));
  ASSERT_TRUE(writeRomFile(file, buffer));
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{".other.z64.mapgrow-Ab3xQ9", ".rom.z64.mapgrow-Ab3xQ9", "rom.z64"}));
}

// ------------------------------------------------------------ same file

TEST(SameFile, DeviceAndInodeThroughLinks) {
  TempDir dir;
  writeBytes(dir.file("a.z64"), pattern(4, 1));
  writeBytes(dir.file("b.z64"), pattern(4, 1));
  ASSERT_EQ(link(dir.file("a.z64").c_str(), dir.file("hard.z64").c_str()), 0);
  ASSERT_EQ(symlink("a.z64", dir.file("soft.z64").c_str()), 0);
  struct Case {
    std::string A, B;
    bool Same;
  };
  // The path with "/./" and the two links show that spelling does not matter, and b.z64 that equal
  // contents do not count. A missing path is not the same file even as itself, since there is no
  // device and inode to compare.
  const Case cases[] = {
      {dir.file("a.z64"), dir.file("a.z64"), true},        {dir.file("a.z64"), dir.path() + "/./a.z64", true},
      {dir.file("a.z64"), dir.file("hard.z64"), true},     {dir.file("soft.z64"), dir.file("a.z64"), true},
      {dir.file("a.z64"), dir.file("b.z64"), false},  // same contents, another file
      {dir.file("a.z64"), dir.file("missing.z64"), false}, {dir.file("missing.z64"), dir.file("missing.z64"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameFile(c.A, c.B), c.Same) << c.A << " " << c.B;
}


TEST(ReadRomTest, AnEmptyFileGivesAnEmptyBlockAndNoMessage) {
  TempDir dir;
  writeBytes(dir.file("empty.z64"), {});
  DynamicArray buffer(0);
  CaptureStdout out;
  readROM(dir.file("empty.z64"), buffer);
  // A non-null address with size 0 sets an empty file apart from a failed load, which leaves a
  // fresh buffer null.
  EXPECT_NE(buffer.getAddress(), nullptr);
  EXPECT_EQ(buffer.getSIZE(), 0u);
  EXPECT_EQ(out.text(), "");
}

TEST(ReadRomTest, LoadingReplacesAnOldBlockWithTheFileBytes) {
  TempDir dir;
  const std::vector<uint8_t> file = pattern(37, 5);
  writeBytes(dir.file("rom.z64"), file);
  // The old block is smaller than, equal to and larger than the 37 bytes of the file, so the block
  // must be able to shrink as well as grow.
  for (size_t oldSize : {size_t{8}, size_t{37}, size_t{200}}) {
    SCOPED_TRACE(oldSize);
    DynamicArray buffer(0);
    // The filler 0xEE does not occur in pattern(37, 5), so a byte left from the old block would be
    // seen.
    fill(buffer, std::vector<uint8_t>(oldSize, 0xEE));
    CaptureStdout out;
    readROM(dir.file("rom.z64"), buffer);
    EXPECT_EQ(bytesOf(buffer), file);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(ReadRomTest, AMissingFileIsReportedAndTheBufferLeftAsItWas) {
  TempDir dir;
  DynamicArray fresh(0);
  {
    CaptureStdout out;
    readROM(dir.file("missing.z64"), fresh);
    EXPECT_EQ(out.text(), "Error opening ROM!\n");
  }
  EXPECT_EQ(fresh.getAddress(), nullptr);

  // The second half covers a buffer that already holds an image: a failed load must keep its bytes
  // and size, not reset it to the null state seen above.
  DynamicArray loaded(0);
  fill(loaded, pattern(12, 2));
  {
    CaptureStdout out;
    readROM(dir.file("missing.z64"), loaded);
    EXPECT_EQ(out.text(), "Error opening ROM!\n");
  }
  EXPECT_EQ(bytesOf(loaded), pattern(12, 2));
}

TEST(ReadRomTest, AFileOfFourGibibytesIsRefusedWithOneLine) {
  TempDir dir;
  const std::string path = dir.file("huge.z64");
  // truncate() needs an existing file, so an empty one is made first and then extended.
  writeBytes(path, {});
  // Sparse: no disk space is used.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(1ull << 32)), 0);
  DynamicArray buffer(0);
  CaptureStdout out;
  readROM(path, buffer);
  // The size 2^32 is 4294967296, one more than a 32-bit unsigned can hold; narrowed to that type
  // it would become 0 and the file would pass for an empty one. The null address shows that no
  // block was made.
  EXPECT_EQ(buffer.getAddress(), nullptr);
  EXPECT_EQ(out.text(), "The ROM file is 4 GiB or larger and cannot be loaded!\n");
  EXPECT_EQ(out.text().back(), '\n');
  EXPECT_NE(out.text(), "Error opening ROM!\n");
}

TEST(WriteRomTest, TheFileBecomesExactlyTheBufferWhateverItsOldLength) {
  TempDir dir;
  const std::vector<uint8_t> image = pattern(300, 11);
  // The old lengths are empty, shorter, equal and longer than the 300-byte image. With 5000,
  // writing over the start without cutting the file would leave 4700 bytes of 0x77 behind.
  for (size_t oldLength : {size_t{0}, size_t{10}, size_t{300}, size_t{5000}}) {
    SCOPED_TRACE(oldLength);
    const std::string path = dir.file("rom.z64");
    writeBytes(path, std::vector<uint8_t>(oldLength, 0x77));
    DynamicArray buffer(0);
    fill(buffer, image);
    CaptureStdout out;
    EXPECT_EQ(writeROM(path, buffer), 0);
    EXPECT_EQ(readBytes(path), image);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"rom.z64"});
  }
}

TEST(WriteRomTest, ANewFileIsCreated) {
  TempDir dir;
  DynamicArray buffer(0);
  fill(buffer, pattern(20, 4));
  EXPECT_EQ(writeROM(dir.file("new.z64"), buffer), 0);
  EXPECT_EQ(readBytes(dir.file("new.z64")), pattern(20, 4));
  // The listing also shows that creating a file leaves no second name beside it.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"new.z64"});
}

TEST(WriteRomTest, ASymlinkedRomKeepsItsLinkAndItsTargetIsUpdated) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  const std::string target = dir.file("store/real.z64");
  // The target starts longer than the 64-byte image, so an old tail would show in the comparison
  // below.
  writeBytes(target, std::vector<uint8_t>(1000, 0x55));
  ASSERT_EQ(symlink("store/real.z64", dir.file("link.z64").c_str()), 0);

  DynamicArray buffer(0);
  fill(buffer, pattern(64, 8));
  CaptureStdout out;
  ASSERT_EQ(writeROM(dir.file("link.z64"), buffer), 0);

  struct stat info {};
  ASSERT_EQ(lstat(dir.file("link.z64").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readBytes(target), pattern(64, 8));
  // Both directories are listed, because a leftover copy could lie beside the link or beside its
  // target.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"link.z64", "store"}));
  EXPECT_EQ(entries(dir.file("store")), std::vector<std::string>{"real.z64"});
}

TEST(WriteRomTest, APathThatCannotBeOpenedFailsWithTheMessage) {
  TempDir dir;
  DynamicArray buffer(0);
  fill(buffer, pattern(8, 1));
  CaptureStdout out;
  // Missing parent directories are not created. The failure is reported with the opening text even
  // though this is a write, and the result is -1.
  EXPECT_EQ(writeROM(dir.file("no/such/dir/rom.z64"), buffer), -1);
  EXPECT_EQ(out.text(), "Error opening ROM!\n");
}

}  // namespace
