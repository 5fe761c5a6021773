// The interactive dialogue, end to end: the built tool answers on standard
// input, and the whole console transcript, the ROM file and the notes file
// are compared with what they must be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "e2e_support.h"
#include "front_end_cases.h"

namespace {

using e2e::hx;
using e2e::Workspace;
using testing_support::ProcessResult;

using front_end_cases::kDetail;
using front_end_cases::kMenu;
using front_end_cases::kOpening;
using front_end_cases::withRom;

TEST(Dialogue, EveryRefusalPrintsItsMessageAndLeavesTheRomAlone) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  for (const front_end_cases::DialogueRun& c : front_end_cases::dialogueRefusals(rom)) {
    SCOPED_TRACE(c.Name);
    Workspace ws(rom.Image);
    const auto result = ws.talk(withRom(c.Answers, ws.rom()));
    EXPECT_EQ(result.out, c.Transcript);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(ws.romBytes() == rom.Image) << "the ROM file changed";
    EXPECT_FALSE(testing_support::fileExists(ws.file("Scene5_Map0.dat")));
  }
}

TEST(Dialogue, UnreadableAndTooSmallRoms) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  auto result = ws.talk("n\n1\n" + ws.file("missing.z64") + "\n");
  EXPECT_EQ(result.out, kOpening + "Error opening ROM!\nError Allocating Memory!\n");
  EXPECT_EQ(result.exitCode, 0);

  // A ROM path with spaces is taken whole; a file too short for the tables
  // is refused right after loading.
  const std::string small = ws.file("short rom.z64");
  testing_support::writeText(small, std::string(0x1000, '\0'));
  result = ws.talk("n\n1\n" + small + "\n");
  EXPECT_EQ(result.out,
            kOpening + "The ROM is too small: it is 0x1000 bytes long, and its scene table ends at 0xba1448!\n");

  // A blank after the procedure number is the one character discarded: the
  // ROM path read is then empty.
  result = ws.talk("n\n1 \n" + ws.rom() + "\n");
  EXPECT_EQ(result.out, kOpening + "Error opening ROM!\nError Allocating Memory!\n");
}

TEST(Dialogue, DetailedActorRunWithFinderAndFileTable) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const front_end_cases::FullDialogueRun run = front_end_cases::detailedActorRun(rom);
  Workspace ws(rom.Image);
  const auto result = ws.talk(withRom(run.Answers, ws.rom()));
  EXPECT_EQ(result.out,
            front_end_cases::replaced(front_end_cases::replaced(run.Transcript, "{CHECKSUM}", "rn64crc stand-in\n"),
                                      "{NOTES}", ws.besideTool("Scene5_Map0.dat")));
  EXPECT_EQ(result.exitCode, 0);
  // Every range that must change, and nothing else.
  EXPECT_TRUE(ws.romBytes() == run.Image) << "the ROM file is not as the run must leave it";
  EXPECT_EQ(testing_support::readText(ws.file("rn64crc.args")), "-u\n" + ws.rom() + "\n");
  EXPECT_EQ(testing_support::readText(ws.file("Scene5_Map0.dat")), run.Notes);
}

TEST(Dialogue, QuietObjectRunOnAlternateHeaderAtUserOffsetTwice) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const auto& scene = rom.Scenes.at(5);
  const auto& map = scene.Maps[0];
  const auto& night = map.Alternates[0];
  Workspace ws(rom.Image);
  const uint32_t x = 0xBC0000;
  const auto result = ws.talk("n\n2\n" + ws.rom() + "\n5\n0\ny\n0\n2\n1a\n0x0102\ny\nBC0000\nn\n");

  const std::string sel = "Scene Number : Map Number (0-1) : Alternate Header? (y / n) : ";
  EXPECT_EQ(result.out, kOpening + sel +
                            "Alternate Header (0-0) : How many objects would you like to add? : "
                            "Object #1 (Hexidecimal) : Object #2 (Hexidecimal) : "
                            "Would you like to manually define an injection offset? (y / n) : "
                            "Map Injection Offset (Hexidecimal) : \n"
                            "Do you want to fix the file table pointers if possible? (y / n) : "
                            "SUCCESS! :D\n");
  EXPECT_FALSE(testing_support::fileExists(ws.file("rn64crc.args"))) << "the checksum step ran";

  const auto newMap = e2e::expectedNewMap(
      rom.Image, {map.Start, map.End, night.ObjectList, 2, 2, night.ObjectCommand, {0x00, 0x1a, 0x01, 0x02}, x});
  const uint32_t n = static_cast<uint32_t>(newMap.size());
  EXPECT_EQ(n, map.End - map.Start + 8) << "the new map is exact, not padded";
  EXPECT_TRUE(ws.romBytes() == e2e::expectedImage(rom, 5, 0, newMap, x, false))
      << "the ROM file is not as the run must leave it";

  const std::string first = "\nStart Offset : 0xbc0000\nEnd Offset : 0x" + hx(x + n) + "\nHeader Offset in Map : 0x" +
                            hx(night.Offset) + "\nFreed 0x" + hx(map.End - map.Start) + " bytes  of space at 0x" +
                            hx(map.Start) +
                            " in the full ROM.\n"
                            "Freed 0x4 bytes of space in the map file at 0x" +
                            hx(night.ObjectList) + " away from the start of the map\n";
  EXPECT_EQ(testing_support::readText(ws.file("Scene5_Map0.dat")), first);

  // A second run on the same map, now at its new place, put back where it
  // stands: the record says nothing was freed in the ROM, and it follows the
  // first.
  const auto again = ws.talk("n\n1\n" + ws.rom() + "\n5\n0\nn\n0\ny\n" + hx(x) + "\nn\n");
  EXPECT_EQ(again.exitCode, 0);
  ASSERT_NE(again.out.find("SUCCESS! :D\n"), std::string::npos) << again.out;
  const std::string notes = testing_support::readText(ws.file("Scene5_Map0.dat"));
  ASSERT_EQ(notes.substr(0, first.size()), first);
  const std::string second = notes.substr(first.size());
  EXPECT_EQ(second.find("\nStart Offset : 0x" + hx(x) + "\n"), 0u) << second;
  EXPECT_EQ(second.find("in the full ROM"), std::string::npos) << second;
  EXPECT_NE(second.find("Freed 0x20 bytes of space in the map file at 0x" + hx(map.Main.ActorList)), std::string::npos)
      << second;
}

TEST(Dialogue, DetailedSelectionOfTheMainHeaderThroughTheAlternateList) {
  // Header -1 after y edits the main header, but only after the alternate
  // header list has been read and reported.
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  const auto result = ws.talk("y\n1\n" + ws.rom() + "\n5\n0\ny\n-1\n-1\n");
  EXPECT_EQ(result.out, front_end_cases::detailedSelection(rom, true) +
                            "How many actors would you like to add? : Invalid Amount!\n");
  EXPECT_TRUE(ws.romBytes() == rom.Image);
}

TEST(Dialogue, LargerRomAndSymlinkedRomPath) {
  // The ROM reached through a symbolic link: the link stays a link and its
  // target receives the new contents.
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  const std::string link = ws.file("link.z64");
  ASSERT_EQ(symlink(ws.rom().c_str(), link.c_str()), 0);
  const auto result = ws.talk("n\n1\n" + link + "\n7\n0\nn\n1\nn\nn\n");
  EXPECT_NE(result.out.find("SUCCESS! :D\n"), std::string::npos) << result.out;
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_FALSE(ws.romBytes() == rom.Image);
}

// The dialogue started with its answers coming through a FIFO: the first
// ones at once, the last one when the test sends it.
class WaitingDialogue {
 public:
  WaitingDialogue(const Workspace& Ws, const std::string& First) : fifo_(Ws.file("answers")) {
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    run_ = std::thread([this, &Ws] {
      result_ = testing_support::runProcess({"/bin/sh", "-c", "exec \"$0\" < \"$1\"", Ws.tool(), fifo_}, "", Ws.dir());
    });
    fd_ = open(fifo_.c_str(), O_WRONLY);
    EXPECT_GE(fd_, 0);
    send(First);
    // Time to read the ROM and reach the last question.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  void send(const std::string& Text) { EXPECT_EQ(write(fd_, Text.data(), Text.size()), ssize_t(Text.size())); }
  ProcessResult finish(const std::string& Last) {
    send(Last);
    close(fd_);
    run_.join();
    return result_;
  }

 private:
  std::string fifo_;
  int fd_ = -1;
  std::thread run_;
  ProcessResult result_;
};

// While the dialogue waits for a person, it holds no lock: another run
// edits the ROM at once. Before its own write the dialogue takes the lock
// and finds that the file is not the one it read (by its identity, or,
// with every time and size put back, by its bytes): nothing is written,
// with the compatible text and the reason. A file nobody changed is
// written as always.
TEST(Dialogue, HoldsNoLockWhileItWaitsAndWritesOnlyTheFileItRead) {
  if (!testing_support::toolLauncher().empty()) GTEST_SKIP() << "starts the Linux build through a shell";
  const std::string first = "n\n1\n{ROM}\n5\n0\nn\n3\nn\n";
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace alone(rom.Image);
  const ProcessResult expected = alone.talk(withRom(first + "n\n", alone.rom()));
  ASSERT_EQ(expected.exitCode, 0);
  const std::string refusedTail =
      "Do you want to fix the file table pointers if possible? (y / n) : Error writing ROM!\n"
      "Error injecting BUFFER into ROM!\n";
  const struct {
    const char* Name;
    std::function<void(const Workspace&)> Meanwhile;
    bool Refused;
  } cases[] = {
      {"nobody changes it", [](const Workspace&) {}, false},
      {"another run edits it",
       [](const Workspace& ws) {
         const auto started = std::chrono::steady_clock::now();
         const ProcessResult other = ws.command({"add", ws.rom(), "--scene", "5", "--map", "1", "--actors", "1"});
         EXPECT_EQ(other.exitCode, 0) << other.err;
         EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "it waited for a lock";
       },
       true},
      {"a byte changes, with its size and times put back",
       [](const Workspace& ws) {
         struct stat was {};
         ASSERT_EQ(stat(ws.rom().c_str(), &was), 0);
         const int fd = open(ws.rom().c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const uint8_t byte = 0x5A;
         ASSERT_EQ(pwrite(fd, &byte, 1, 0x200000), 1);
         const timespec times[2] = {was.st_atim, was.st_mtim};
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(rom.Image);
    WaitingDialogue talk(ws, withRom(first, ws.rom()));
    c.Meanwhile(ws);
    const std::vector<uint8_t> meanwhile = ws.romBytes();
    const ProcessResult r = talk.finish("n\n");
    if (!c.Refused) {
      EXPECT_EQ(r.out, withRom(expected.out, ws.rom()));
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ws.romBytes() == alone.romBytes());
      continue;
    }
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_GE(r.out.size(), refusedTail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - refusedTail.size()), refusedTail);
    EXPECT_EQ(r.err,
              "mapgrow: " + ws.rom() + ": the file at this path changed after this run read it; nothing was written\n");
    EXPECT_TRUE(ws.romBytes() == meanwhile) << "the dialogue wrote over the changed file";
    EXPECT_FALSE(testing_support::fileExists(ws.file("Scene5_Map0.dat")));
  }
}

}  // namespace
