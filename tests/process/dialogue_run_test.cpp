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

namespace {

using e2e::hx;
using e2e::px;
using e2e::Workspace;
using testing_support::ProcessResult;

const std::string kDetail = "Do you want the program's output to be detailed? (y / n) : ";
const std::string kMenu =
    "\n--------------\nProcedure Type\n--------------\n1 -- Actor Adding\n2 -- Object Adding\n"
    "--------------\n\nChoice : ";
const std::string kOpening = kDetail + kMenu + "ROM : ";

struct Refusal {
  const char* name;
  std::string answers;     // the ROM path is put in where "{ROM}" stands
  std::string transcript;  // the whole standard output expected after kOpening, or whole when it
                           // starts with kDetail
};

std::string withRom(std::string text, const std::string& rom) {
  const std::string mark = "{ROM}";
  for (std::string::size_type at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), rom);
  return text;
}

TEST(Dialogue, EveryRefusalPrintsItsMessageAndLeavesTheRomAlone) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const std::string sel = "Scene Number : Map Number (0-1) : Alternate Header? (y / n) : ";
  const std::vector<Refusal> cases = {
      {"detail answer not y or n", "x\n", kDetail + "Invalid Choice!\n"},
      {"no answer at all", "", kDetail + "Invalid Choice!\n"},
      {"procedure 3", "y\n3\n", kDetail + kMenu + "Invalid Procedure Type!\n"},
      {"procedure not a number", "n\nactors\n", kDetail + kMenu + "Invalid Procedure Type!\n"},
      {"scene -1", "n\n1\n{ROM}\n-1\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"scene 110", "n\n1\n{ROM}\n110\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"scene not a number", "n\n1\n{ROM}\nfive\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"input ends at the scene", "n\n1\n{ROM}\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"map equal to the map count", "n\n1\n{ROM}\n5\n2\n",
       kOpening + "Scene Number : Map Number (0-1) : Invalid Map Number!\n"},
      {"map -1", "n\n1\n{ROM}\n5\n-1\n", kOpening + "Scene Number : Map Number (0-1) : Invalid Map Number!\n"},
      {"scene without maps offers none", "n\n1\n{ROM}\n0\n0\n",
       kOpening + "Scene Number : Map Number (0--1) : Invalid Map Number!\n"},
      {"alternate header answer not y or n", "n\n1\n{ROM}\n5\n0\nq\n", kOpening + sel + "Invalid choice!\n"},
      {"no alternate headers", "n\n1\n{ROM}\n7\n0\ny\n",
       kOpening + "Scene Number : Map Number (0-0) : Alternate Header? (y / n) : "
                  "No alternate headers seem to exist!\n"},
      {"header -2", "n\n1\n{ROM}\n5\n0\ny\n-2\n", kOpening + sel + "Alternate Header (0-0) : Invalid Header Number!\n"},
      {"header equal to the header count", "n\n1\n{ROM}\n5\n0\ny\n1\n",
       kOpening + sel + "Alternate Header (0-0) : Invalid Header Number!\n"},
      {"actors on a header without an actor list", "n\n1\n{ROM}\n5\n1\ny\n0\n",
       kOpening + sel + "Alternate Header (0-0) : 0x01 Command Not Found!\n"},
      {"objects on a header without an object list", "n\n2\n{ROM}\n5\n1\nn\n",
       kDetail + kMenu + "ROM : " + sel + "0x0B Command Not Found!\n"},
      {"negative amount", "n\n1\n{ROM}\n5\n0\nn\n-1\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"amount past 255", "n\n1\n{ROM}\n5\n0\nn\n254\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"amount that overflows", "n\n1\n{ROM}\n5\n0\nn\n2147483647\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"amount not a number", "n\n1\n{ROM}\n5\n0\nn\nthree\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"object number not a number", "n\n2\n{ROM}\n5\n0\nn\n1\nzz\n",
       kDetail + kMenu + "ROM : " + sel +
           "How many objects would you like to add? : Object #1 (Hexidecimal) : Invalid Object Number!\n"},
      {"object number given twice", "n\n2\n{ROM}\n5\n0\nn\n2\n1a\n0x1A\n",
       kDetail + kMenu + "ROM : " + sel +
           "How many objects would you like to add? : Object #1 (Hexidecimal) : Object #2 (Hexidecimal) : "
           "There seems to be a repeat of object 0x1a!\n"},
      {"object already in the list", "n\n2\n{ROM}\n5\n0\nn\n1\n3\n",
       kDetail + kMenu + "ROM : " + sel +
           "How many objects would you like to add? : Object #1 (Hexidecimal) : "
           "There seems to be a repeat of object 0x3!\n"},
      {"placement answer not y or n", "n\n1\n{ROM}\n5\n0\nn\n1\nmaybe\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : Invalid Choice!\n"},
      {"offset 0", "n\n1\n{ROM}\n5\n0\nn\n1\ny\n0\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : Invalid Injection Offset!\n"},
      {"offset above 0x40000000", "n\n1\n{ROM}\n5\n0\nn\n1\ny\n40000001\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : Invalid Injection Offset!\n"},
      {"offset where the map does not fit",
       "n\n1\n{ROM}\n5\n0\nn\n1\ny\n" + hx(uint32_t(rom.Image.size() - 0x10)) + "\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : Invalid Injection Offset!\n"},
      {"file table answer not y or n", "n\n1\n{ROM}\n5\n0\nn\n1\ny\n" + hx(rom.DataEnd + 0x100) + "\nx\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : \n"
           "Do you want to fix the file table pointers if possible? (y / n) : Invalid Choice!\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(rom.Image);
    const auto result = ws.talk(withRom(c.answers, ws.rom()));
    EXPECT_EQ(result.out, c.transcript);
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

// The detailed transcript up to and including the header choice, for the
// main header of map 0 of scene 5.
std::string detailedSelection(const romgen::Rom& rom, bool alternateList) {
  const auto& scene = rom.Scenes.at(5);
  const auto& map = scene.Maps[0];
  std::string t = kDetail + kMenu + "ROM : \n";
  t += "Scene Number : ";
  t += "Scene Table Entry Offset : 0xba0c14\n";
  t += "Scene 5 Starting Offset : " + px(scene.Start) + "\n";
  t += "Scene 5 Ending Offset : " + px(scene.End) + "\n\n";
  t += "------------\nScene Header\n------------\n";
  t += e2e::headerRows(rom.Image, scene.Start);
  t += "------------\n\nNumber of Maps : 2\nPointer to Maps : " + px(scene.MapList) + "\n\n";
  t += "Map Number (0-1) : Alternate Header? (y / n) : ";
  if (alternateList) {
    t += "\n-----------------\nAlternate Headers\n-----------------\n";
    t += px(map.Alternates[0].Offset) + "\n";
    t += "-----------------\nNumber of Alternate Headers: 1\n\n";
    t += "Alternate Header (0-0) : ";
  }
  t += "Map 0 Starting Offset : " + px(map.Start) + "\n";
  t += "Map 0 Ending Offset : " + px(map.End) + "\n";
  t += "Map 0 Header Offset : 0\n\n";
  t += "----------------\nMap Header 0\n----------------\n";
  t += e2e::headerRows(rom.Image, map.Start);
  t += "----------------\nNumber of Actors : 2\nNumber of Objects : 1\n";
  t += "Pointer to Actor List : " + px(map.Main.ActorList) + "\n";
  t += "Pointer to Object List : " + px(map.Main.ObjectList) + "\n\n";
  return t;
}

TEST(Dialogue, DetailedActorRunWithFinderAndFileTable) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const auto& scene = rom.Scenes.at(5);
  const auto& map = scene.Maps[0];
  Workspace ws(rom.Image);
  const auto result = ws.talk("y\n1\n" + ws.rom() + "\n5\n0\nn\n3\nn\ny\n");

  // Three new actors after the two old ones; the finder puts the map just
  // past the last file in the ROM.
  const std::vector<uint8_t> newActor = {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0c};
  std::vector<uint8_t> added;
  for (int k = 0; k < 3; ++k) added.insert(added.end(), newActor.begin(), newActor.end());
  const uint32_t mapSize = map.End - map.Start;
  const uint32_t x = rom.DataEnd + 0x10;
  const auto newMap =
      e2e::expectedNewMap(rom.Image, {map.Start, map.End, map.Main.ActorList, 2, 16, map.Main.ActorCommand, added, x});
  const uint32_t n = static_cast<uint32_t>(newMap.size());
  ASSERT_EQ(n, mapSize + 5 * 16);

  std::string t = detailedSelection(rom, false);
  t += "How many actors would you like to add? : ";
  t += "New amount of actors : 5\n\n--------------\nNew Actor List\n--------------\n\n";
  for (uint32_t e = 0; e < 5; ++e) t += e2e::row(newMap, mapSize + 16 * e, 16);
  t += "--------------\n\n";
  t += "New 0x01 Command : 1 5 0 0 3 0 " + hx((mapSize >> 8) & 0xff) + " " + hx(mapSize & 0xff) + " \n";
  t += "Pointer to New Actor List : " + px(mapSize) + "\n";
  t += "New Map Size : " + px(n) + "\n\n";
  t += "Would you like to manually define an injection offset? (y / n) : ";
  t += "Scanning through scene table for free space...\n"
       "Scanning through map files referenced by scenes for free space...\n"
       "Scanning through actor table for free space...\n"
       "Scanning through the object table for free space...\n"
       "Scanning through the general file table for free space...\n";
  t += "Automated Injection Offset : " + px(x) + "\n\n";
  t += "Do you want to fix the file table pointers if possible? (y / n) : ";
  t += "Fixing map pointers in scene file at " + px(scene.Start + scene.MapList) + "...\n";
  t += "Fixing map pointers in alternate headers within the scene file...\n";
  t += "Fixing map pointers for file #" + std::to_string(map.FileTableIndex + 1) + " in file table at " +
       px(0x12F70 + 16 * map.FileTableIndex) + "...\n";
  t += "Fixing ROM CRC...\n\nrn64crc stand-in\n\n";
  t += "Writing useful information to " + ws.besideTool("Scene5_Map0.dat") + "\n";
  t += "SUCCESS! :D\n";
  EXPECT_EQ(result.out, t);
  EXPECT_EQ(result.exitCode, 0);

  // Every range that must change, and nothing else.
  const std::vector<uint8_t> expected = e2e::expectedImage(rom, 5, 0, newMap, x, true);
  EXPECT_TRUE(ws.romBytes() == expected) << "the ROM file is not as the run must leave it";

  EXPECT_EQ(testing_support::readText(ws.file("rn64crc.args")), "-u\n" + ws.rom() + "\n");
  EXPECT_EQ(testing_support::readText(ws.file("Scene5_Map0.dat")),
            "\nStart Offset : 0x" + hx(x) + "\nEnd Offset : 0x" + hx(x + n) +
                "\nHeader Offset in Map : 0x0\n"
                "Freed 0x" +
                hx(mapSize) + " bytes  of space at 0x" + hx(map.Start) +
                " in the full ROM.\n"
                "Freed 0x20 bytes of space in the map file at 0x" +
                hx(map.Main.ActorList) +
                " away from the start of the map\n"
                "REMINDER : All new actors added to the map are the \"Magenta Flame Actor\" by default...\n"
                "Actor # 0x0008... Variable # 0x000C...\n");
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
  EXPECT_EQ(result.out, detailedSelection(rom, true) + "How many actors would you like to add? : Invalid Amount!\n");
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
