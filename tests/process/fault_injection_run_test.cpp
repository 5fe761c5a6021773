// Failing disks, killed runs, permissions and hostile paths: the ROM file is
// afterwards either exactly as before or exactly as the finished run leaves
// it, and failures are reported as failures.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <random>

#include "checksum.h"
#include "e2e_support.h"

namespace {

using e2e::hx;
using e2e::Workspace;
using testing_support::dropToNobody;
using testing_support::fileExists;
using testing_support::ProcessResult;
using testing_support::runProcess;

// Names in a directory that look like the tool's temporary copies.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name).find(".mapgrow-") != std::string::npos) found.push_back(e->d_name);
    }
    closedir(d);
  }
  return found;
}

// The bytes a finished run leaves, found by running it on a copy (with the
// real checksum program beside the tool when asked).
std::vector<uint8_t> finishedResult(const std::vector<uint8_t>& image, const std::vector<std::string>& args,
                                    bool realChecksumProgram = false) {
  Workspace ws(image, !realChecksumProgram);
  std::vector<std::string> withRom = args;
  withRom.insert(withRom.begin(), {"-r", ws.rom()});
  const ProcessResult done = ws.command(withRom);
  if (done.exitCode != 0) ADD_FAILURE() << done.out << done.err;
  return ws.romBytes();
}

const std::vector<std::string> kAddActors = {"-s", "5", "-m", "0", "-A", "3"};

TEST(DiskFull, WriteBackFailureIsReportedAndTheRomIsKept) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  auto limitFileSize = [] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};  // 1 MiB, far below the ROM's size
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  std::vector<std::string> args{ws.tool(), "-r", ws.rom()};
  args.insert(args.end(), kAddActors.begin(), kAddActors.end());
  const ProcessResult cli = runProcess(args, "", ws.dir(), limitFileSize);
  EXPECT_EQ(cli.exitCode, 255);
  EXPECT_EQ(cli.out.find("SUCCESS"), std::string::npos) << cli.out;
  EXPECT_NE(cli.out.find("Error writing ROM!\n"), std::string::npos) << cli.out;

  const ProcessResult talk =
      runProcess({ws.tool()}, "n\n1\n" + ws.rom() + "\n5\n0\nn\n3\nn\nn\n", ws.dir(), limitFileSize);
  EXPECT_NE(talk.out.find("Error writing ROM!\nError injecting BUFFER into ROM!\n"), std::string::npos) << talk.out;
  EXPECT_EQ(talk.out.find("SUCCESS"), std::string::npos);

  EXPECT_TRUE(ws.romBytes() == rom.Image) << "the ROM changed";
  EXPECT_TRUE(leftovers(ws.dir()).empty());
  EXPECT_FALSE(fileExists(ws.file("Scene5_Map0.dat")));
}

// True when the checksum words at 0x10 are those of the image.
bool checksumWordsRight(const std::vector<uint8_t>& image) {
  DynamicArray buffer(static_cast<unsigned>(image.size()));
  std::copy(image.begin(), image.end(), buffer.getAddress());
  BootVariant variant = BootVariant::Unknown;
  Checksum sum{};
  if (!detectBootVariant(buffer, variant)) return false;
  if (variant == BootVariant::Unknown) variant = BootVariant::V6105;
  return computeChecksum(buffer, variant, sum) && romgen::get32(image, CRC1_OFF) == sum.CRC1 &&
         romgen::get32(image, CRC2_OFF) == sum.CRC2;
}

TEST(Killed, RomIsAlwaysEitherBeforeOrAfterWithItsChecksumWords) {
  // A larger image, so that a run takes long enough to be killed inside it;
  // a -f run, so that the finished image carries new checksum words.
  romgen::RomSpec plan = e2e::fixtureSpec();
  plan.Size = 32 << 20;
  const romgen::Rom rom = romgen::build(plan);
  const std::vector<std::string> args = {"-s", "5", "-m", "0", "-A", "3", "-i", hx(24 << 20), "-f"};
  const auto started = std::chrono::steady_clock::now();
  const std::vector<uint8_t> after = finishedResult(rom.Image, args, /*realChecksumProgram=*/true);
  const auto runMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(after == rom.Image);
  ASSERT_TRUE(checksumWordsRight(after)) << "a finished -f run must leave right checksum words";

  Workspace ws(rom.Image, /*standInChecksum=*/false);
  std::vector<std::string> argv{ws.tool(), "-r", ws.rom()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::mt19937 random(20261215);
  int killed = 0, sawBefore = 0, sawAfter = 0, runs = 0;
  // Kills spread over the run; the range adapts so that both early kills and
  // finished runs keep coming whatever the machine's speed.
  double maxDelay = static_cast<double>(runMicros) * 1.2;
  while (runs < 80 && (killed < 20 || sawAfter < 5)) {
    ++runs;
    if (!romgen::saveImage(ws.rom(), rom.Image)) FAIL();
    const auto delayMicros = static_cast<useconds_t>(random() % static_cast<uint32_t>(maxDelay + 1));
    const ProcessResult r = runProcess(argv, "", ws.dir(), nullptr, [&](int pid) {
      usleep(delayMicros);
      kill(pid, SIGKILL);
    });
    const bool wasKilled = r.signal == SIGKILL;
    killed += wasKilled;
    maxDelay *= wasKilled ? 1.1 : 0.85;
    const std::vector<uint8_t> now = ws.romBytes();
    const bool isBefore = now == rom.Image;
    const bool isAfter = now == after;
    // "After" is the finished image with its right checksum words; an
    // edited image with stale words is neither.
    EXPECT_TRUE(isBefore || isAfter) << "run " << runs << " killed after " << delayMicros
                                     << " us left a ROM that is neither";
    sawBefore += isBefore;
    sawAfter += isAfter;
    // A run killed in the instant between naming its finished copy and the
    // rename leaves that copy: complete, never a partial file. The next
    // write names it and leaves it (it may be the user's), so it is removed
    // here, as its user would. Anything else left behind is a fault.
    const std::vector<std::string> left = leftovers(ws.dir());
    EXPECT_LE(left.size(), 1u) << "run " << runs;
    for (const std::string& name : left) {
      EXPECT_TRUE(wasKilled && romgen::loadImage(ws.file(name)) == after)
          << "run " << runs << " left " << name << ", which is not a finished copy";
      std::remove(ws.file(name).c_str());
    }
  }
  // A finished run leaves nothing behind, whatever the killed ones left.
  if (!romgen::saveImage(ws.rom(), rom.Image)) FAIL();
  EXPECT_EQ(runProcess(argv, "", ws.dir()).exitCode, 0);
  EXPECT_TRUE(leftovers(ws.dir()).empty());
  EXPECT_TRUE(ws.romBytes() == after);
  // The kills must have caught runs early and late for the test to mean
  // anything.
  EXPECT_GE(killed, 20);
  EXPECT_GT(sawBefore, 0);
  EXPECT_GT(sawAfter, 0);
  RecordProperty("killed", killed);
  std::printf("killed %d of %d runs; ROM before %d times, after %d times\n", killed, runs, sawBefore, sawAfter);
}

// A name of the form a killed run's copy has may be the user's own file: the
// next write names it on standard error and leaves it, as it leaves names
// that only look alike.
TEST(Killed, AFinishedCopyLeftByAKilledRunIsNamedButNotRemovedByTheNextWrite) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  // A copy a killed run left, and files the tool must not even name:
  // another ROM's copy and names that only look alike.
  const std::vector<std::string> stale = {".rom.z64.mapgrow-Ab3xQ9"};
  const std::vector<std::string> kept = {".other.z64.mapgrow-Ab3xQ9", ".rom.z64.mapgrow-Ab3xQ9x",
                                         "rom.z64.mapgrow-Ab3xQ9"};
  for (const std::string& name : stale) testing_support::writeText(ws.file(name), "old copy");
  for (const std::string& name : kept) testing_support::writeText(ws.file(name), "keep");
  std::vector<std::string> args{"-r", ws.rom()};
  args.insert(args.end(), kAddActors.begin(), kAddActors.end());
  const ProcessResult r = ws.command(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& name : stale) {
    EXPECT_EQ(testing_support::readText(ws.file(name)), "old copy") << name;
    EXPECT_NE(r.err.find(name + " has the name of a temporary copy a killed run may have left"), std::string::npos)
        << r.err;
  }
  for (const std::string& name : kept) {
    EXPECT_EQ(testing_support::readText(ws.file(name)), "keep") << name;
    EXPECT_EQ(r.err.find("/" + name + " has the name"), std::string::npos) << r.err;
  }
}

class Unprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine keeps its prefix for one user only; another user cannot run the
    // Windows build in it.
    if (!testing_support::toolLauncher().empty()) GTEST_SKIP() << "runs on the Linux build only, not under a launcher";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  }
  // The workspace's tool and checksum program, copied where the
  // unprivileged user can start them; the workspace itself is opened to
  // that user.
  std::string tool(const Workspace& ws) {
    chmod(ws.dir().c_str(), 0777);
    EXPECT_TRUE(testing_support::othersCanReach(ws.dir())) << ws.dir();
    // The notes file goes beside the tool: the user must be able to write there.
    chmod(shared_.path().c_str(), 0777);
    shared_.copyProgram(ws.file("rn64crc"));
    return shared_.copyProgram(ws.tool());
  }
  // The tool run as the unprivileged user over the workspace.
  ProcessResult run(const Workspace& ws, const std::vector<std::string>& args, const std::string& rom) {
    std::vector<std::string> argv{tool(ws), "-r", rom};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, "", ws.dir(), dropToNobody);
  }

 private:
  testing_support::SharedDir shared_;
};

TEST_F(Unprivileged, ReadOnlyRomFailsAsOpeningFails) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  chmod(ws.rom().c_str(), 0444);
  const ProcessResult cli = run(ws, kAddActors, ws.rom());
  EXPECT_EQ(cli.exitCode, 255);
  EXPECT_NE(cli.out.find("Error opening ROM!\n"), std::string::npos) << cli.out;

  const ProcessResult talk =
      runProcess({tool(ws)}, "n\n1\n" + ws.rom() + "\n5\n0\nn\n3\nn\nn\n", ws.dir(), dropToNobody);
  const std::string tail =
      "Do you want to fix the file table pointers if possible? (y / n) : "
      "Error opening ROM!\nError injecting BUFFER into ROM!\n";
  ASSERT_GE(talk.out.size(), tail.size());
  EXPECT_EQ(talk.out.substr(talk.out.size() - tail.size()), tail);
  EXPECT_TRUE(ws.romBytes() == rom.Image);
  EXPECT_TRUE(leftovers(ws.dir()).empty());
}

TEST_F(Unprivileged, DirectoryWithoutRoomForANewFileIsRefused) {
  // No copy and no rollback journal can be made beside the ROM: the write is
  // refused, in every form and in either mode, rather than made unsafely.
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  const std::string sub = ws.file("locked");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::string path = sub + "/rom.z64";
  ASSERT_TRUE(romgen::saveImage(path, rom.Image));
  chmod(path.c_str(), 0666);
  chmod(sub.c_str(), 0555);  // no new file can be made beside the ROM
  const std::string refusal = path + ": no rollback journal can be made beside it (" + path +
                              ".mapgrow-journal: Permission denied); nothing was written: write the edited image "
                              "elsewhere with --output\n";
  const ProcessResult r = run(ws, kAddActors, path);
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_NE(r.out.find("Error writing ROM!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "mapgrow: " + refusal);
  for (const bool inPlace : {false, true}) {
    std::vector<std::string> argv{tool(ws), "add", path, "--scene", "5", "--map", "0", "--actors", "3"};
    if (inPlace) argv.push_back("--in-place");
    const ProcessResult sub_run = runProcess(argv, "", ws.dir(), dropToNobody);
    EXPECT_EQ(sub_run.exitCode, 1) << sub_run.out << sub_run.err;
    EXPECT_NE(sub_run.err.find("mapgrow: error: " + refusal), std::string::npos) << sub_run.err;
  }
  EXPECT_TRUE(romgen::loadImage(path) == rom.Image);
  EXPECT_TRUE(leftovers(sub).empty());
}

TEST_F(Unprivileged, SymbolicLinkAndHardLinks) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const std::vector<uint8_t> after = finishedResult(rom.Image, kAddActors);
  Workspace ws(rom.Image);
  chmod(ws.rom().c_str(), 0666);

  const std::string link = ws.file("link.z64");
  ASSERT_EQ(symlink(ws.rom().c_str(), link.c_str()), 0);
  ProcessResult r = run(ws, kAddActors, link);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
  EXPECT_TRUE(ws.romBytes() == after) << "the link's target was not updated";
  ASSERT_EQ(stat(ws.rom().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u) << "permission bits were not kept";

  ASSERT_TRUE(romgen::saveImage(ws.rom(), rom.Image));
  const std::string second = ws.file("second-name.z64");
  ASSERT_EQ(::link(ws.rom().c_str(), second.c_str()), 0);
  r = run(ws, kAddActors, second);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "mapgrow: " + second + " has 2 names; writing it in place, under the rollback journal " + second +
                       ".mapgrow-journal\n");
  EXPECT_TRUE(romgen::loadImage(second) == after);
  EXPECT_TRUE(ws.romBytes() == after) << "the other name does not see the new contents";
  EXPECT_TRUE(leftovers(ws.dir()).empty());
}

TEST(HostilePaths, ChecksumProgramGetsThePathUnchangedAndNothingElseRuns) {
  // A shell script stands in here, and the names hold quotes and a line
  // feed, which Windows names cannot; path_names_run_test covers Windows.
  if (!testing_support::toolLauncher().empty()) GTEST_SKIP() << "runs on the Linux build only, not under a launcher";
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  testing_support::TempDir top;
  const std::string nasty = "a b'c\"d$(touch PWNED)e`touch PWNED2`f;touch PWNED3;\ng";
  const std::string dir = top.file(nasty);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string tool = dir + "/mapgrow";
  ASSERT_EQ(symlink(MAPGROW_EXE, tool.c_str()), 0);
  // A stand-in that records its arguments separated by NUL bytes.
  testing_support::writeText(dir + "/rn64crc", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(dirname \"$0\")/args\"\n");
  chmod((dir + "/rn64crc").c_str(), 0755);
  const std::string rom_ = dir + "/rom " + nasty + ".z64";
  ASSERT_TRUE(romgen::saveImage(rom_, rom.Image));

  const ProcessResult r = runProcess({tool, "-r", rom_, "-s", "5", "-m", "0", "-A", "1", "-f"}, "", top.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(testing_support::readText(dir + "/args"), std::string("-u") + '\0' + rom_ + '\0');
  EXPECT_FALSE(romgen::loadImage(rom_) == rom.Image);
  for (const char* marker : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(fileExists(top.file(marker))) << marker;
    EXPECT_FALSE(fileExists(dir + "/" + marker)) << marker;
  }
  EXPECT_TRUE(fileExists(dir + "/Scene5_Map0.dat")) << "the notes go beside the tool";
}

}  // namespace
