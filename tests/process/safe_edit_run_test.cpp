// Never a blind write, end to end: a place that would
// overwrite what the ROM's tables name is refused by both front ends with the
// ROM file untouched and one line on standard error naming what and where;
// the finder never wraps; the command line refuses a header without the list
// it grows; a failing checksum program leaves the checksum words right.
#include <gtest/gtest.h>

#include "checksum.h"
#include "e2e_support.h"
#include "rom_layout.h"

namespace {

using e2e::echo;
using e2e::hx;
using e2e::Workspace;

std::string upper(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string kNoRoom =
    "This isn't exactly a really advanced free-space-finder...\n"
    "Perhaps you should try to manually specify an injection offset?\n"
    "Not enough space left in ROM!\n";

// The fixture with three extra files in its free tail, named only by a file
// table entry, an actor table entry and an object table entry.
struct Planted {
  romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  uint32_t fileEntryFile = 0, actorFile = 0, objectFile = 0;
  Planted() {
    fileEntryFile = rom.DataEnd + 0x1000;
    actorFile = rom.DataEnd + 0x2000;
    objectFile = rom.DataEnd + 0x3000;
    const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * 1000;
    romgen::put32(rom.Image, entry, 0x800000);
    romgen::put32(rom.Image, entry + 4, 0x800200);
    romgen::put32(rom.Image, entry + 8, fileEntryFile);
    romgen::put32(rom.Image, entry + 12, 0);
    romgen::put32(rom.Image, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * 5, actorFile);
    romgen::put32(rom.Image, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * 5 + 4, actorFile + 0x100);
    romgen::put32(rom.Image, OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * 7, objectFile);
    romgen::put32(rom.Image, OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * 7 + 4, objectFile + 0x100);
  }
};

struct GuardCase {
  const char* name;
  uint32_t offset;
  std::string overwritten;  // "" for a place that is accepted
};

// One actor added to map 0 of scene 5 (0x80 bytes, two actors): 0xB0 bytes.
constexpr uint32_t kNewSize = 0x80 + 3 * 16;

std::vector<GuardCase> guardCases(const Planted& p) {
  const auto& five = p.rom.Scenes.at(5);
  const auto& twelve = p.rom.Scenes.at(12);
  auto range = [](uint64_t start, uint64_t end) { return " (" + upper(start) + "-" + upper(end) + ")"; };
  return {
      {"the cartridge header", 0x800, "the cartridge header and boot code" + range(0, 0x1000)},
      {"the file table", FILE_TABLE_OFF + 0x20, "the file table" + range(FILE_TABLE_OFF, FILE_TABLE_OFF + 16 * 1532)},
      {"the actor table", ACTOR_TABLE_OFF + 0x40,
       "the actor table" + range(ACTOR_TABLE_OFF, ACTOR_TABLE_OFF + 32 * 470)},
      {"the object table", OBJECT_TABLE_OFF + 0x10,
       "the object table" + range(OBJECT_TABLE_OFF, OBJECT_TABLE_OFF + 8 * 401)},
      {"the scene table", SCENE_TABLE_OFF - 0x10,
       "the scene table" + range(SCENE_TABLE_OFF, SCENE_TABLE_OFF + 20 * 110)},
      {"a scene", twelve.Start + 4, "scene 12" + range(twelve.Start, twelve.End)},
      // Over the old map (freed by the edit) into the next one.
      {"another map", five.Maps[1].Start - 0x60, "map 1 of scene 5" + range(five.Maps[1].Start, five.Maps[1].End)},
      {"a file table entry's file", p.fileEntryFile + 0x100,
       "file table entry 1000" + range(p.fileEntryFile, p.fileEntryFile + 0x200)},
      {"an actor table entry's file", p.actorFile - 0x40,
       "actor table entry 5's file" + range(p.actorFile, p.actorFile + 0x100)},
      {"an object table entry's file", p.objectFile + 0xFF,
       "object table entry 7's file" + range(p.objectFile, p.objectFile + 0x100)},
      {"free space", p.rom.DataEnd + 0x100, ""},
  };
}

TEST(PlacementGuard, CommandLineRefusesEveryOccupiedRangeByName) {
  const Planted p;
  for (const GuardCase& c : guardCases(p)) {
    SCOPED_TRACE(c.name);
    Workspace ws(p.rom.Image);
    const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "1", "-i", hx(c.offset)};
    const auto result = ws.command(args);
    if (c.overwritten.empty()) {
      EXPECT_EQ(result.out, echo(args) + "SUCCESS! :D\n");
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_FALSE(ws.romBytes() == p.rom.Image);
      continue;
    }
    EXPECT_EQ(result.out, echo(args));
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.err, "mapgrow: the new map (" + upper(kNewSize) + " bytes at " + upper(c.offset) +
                              ") would overwrite " + c.overwritten + "\n");
    EXPECT_TRUE(ws.romBytes() == p.rom.Image) << "the ROM file changed";
    EXPECT_FALSE(testing_support::fileExists(ws.file("Scene5_Map0.dat")));
  }
}

TEST(PlacementGuard, DialogueRefusesEveryOccupiedRangeByName) {
  const Planted p;
  const std::string asked =
      "Do you want the program's output to be detailed? (y / n) : \n--------------\nProcedure Type\n"
      "--------------\n1 -- Actor Adding\n2 -- Object Adding\n--------------\n\nChoice : ROM : "
      "Scene Number : Map Number (0-1) : Alternate Header? (y / n) : How many actors would you like to add? : "
      "Would you like to manually define an injection offset? (y / n) : Map Injection Offset (Hexidecimal) : ";
  for (const GuardCase& c : guardCases(p)) {
    SCOPED_TRACE(c.name);
    Workspace ws(p.rom.Image);
    const auto result = ws.talk("n\n1\n" + ws.rom() + "\n5\n0\nn\n1\ny\n" + hx(c.offset) + "\nn\n");
    EXPECT_EQ(result.exitCode, 0);
    if (c.overwritten.empty()) {
      EXPECT_EQ(result.out,
                asked + "\nDo you want to fix the file table pointers if possible? (y / n) : SUCCESS! :D\n");
      EXPECT_FALSE(ws.romBytes() == p.rom.Image);
      continue;
    }
    EXPECT_EQ(result.out, asked + "Invalid Injection Offset!\n");
    EXPECT_EQ(result.err, "mapgrow: the new map (" + upper(kNewSize) + " bytes at " + upper(c.offset) +
                              ") would overwrite " + c.overwritten + "\n");
    EXPECT_TRUE(ws.romBytes() == p.rom.Image) << "the ROM file changed";
  }
}

TEST(PlacementGuard, TheLastMapGrowsFromItsOwnStartIntoFreeSpace) {
  // The map's own bytes and its file table entry lie inside the range the
  // edit frees, so both front ends accept its own start.
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const auto& map = rom.Scenes.at(7).Maps[0];
  {
    Workspace ws(rom.Image);
    const auto result = ws.command({"-r", ws.rom(), "-s", "7", "-m", "0", "-A", "4", "-i", hx(map.Start), "-f"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_GT(romgen::get32(ws.romBytes(), rom.Scenes.at(7).Start + rom.Scenes.at(7).MapList + 4), map.End);
  }
  {
    Workspace ws(rom.Image);
    const auto result = ws.talk("n\n1\n" + ws.rom() + "\n7\n0\nn\n4\ny\n" + hx(map.Start) + "\ny\n");
    EXPECT_NE(result.out.find("SUCCESS! :D\n"), std::string::npos) << result.out << result.err;
  }
}

TEST(PlacementGuard, TheFindersPlaceIsGuardedToo) {
  // Scene 109 is not among the scenes the finder reads, so it may lie just
  // past everything the finder sees: the finder's place would overwrite it.
  romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const uint32_t start = rom.DataEnd + 0x40;
  romgen::put32(rom.Image, SCENE_TABLE_OFF + 20 * 109, start);
  romgen::put32(rom.Image, SCENE_TABLE_OFF + 20 * 109 + 4, start + 0x1000);
  romgen::putCommand(rom.Image, start, CMD_END, 0, 0);
  const uint32_t finderPlace = rom.DataEnd + 0x10;
  const std::string line = "mapgrow: the new map (" + upper(kNewSize) + " bytes at " + upper(finderPlace) +
                           ") would overwrite scene 109 (" + upper(start) + "-" + upper(start + 0x1000) + ")\n";

  Workspace ws(rom.Image);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "1", "-f"};
  const auto cli = ws.command(args);
  EXPECT_EQ(cli.out, echo(args) + kNoRoom);
  EXPECT_EQ(cli.exitCode, 255);
  EXPECT_EQ(cli.err, line);

  const auto talk = ws.talk("n\n1\n" + ws.rom() + "\n5\n0\nn\n1\nn\n");
  EXPECT_TRUE(endsWith(talk.out, "Would you like to manually define an injection offset? (y / n) : " + kNoRoom))
      << talk.out;
  EXPECT_EQ(talk.err, line);
  EXPECT_TRUE(ws.romBytes() == rom.Image);
}

TEST(FreeSpaceFinder, AnEndNearTheTopOfTheAddressSpaceMeansNoRoomNotAWrap) {
  // The last file table entry raises the finder's offset past 2^32; summed
  // in 32 bits that became 0x8, over the cartridge header.
  romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * 1531;
  romgen::put32(rom.Image, entry, 0x01000000);
  romgen::put32(rom.Image, entry + 4, 0x01000100);
  romgen::put32(rom.Image, entry + 8, 0xFFFFFF00);
  romgen::put32(rom.Image, entry + 12, 0xFFFFFFF8);
  Workspace ws(rom.Image);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "1"};
  const auto cli = ws.command(args);
  EXPECT_EQ(cli.out, echo(args) + kNoRoom);
  EXPECT_EQ(cli.exitCode, 255);
  const auto talk = ws.talk("n\n1\n" + ws.rom() + "\n5\n0\nn\n1\nn\n");
  EXPECT_TRUE(endsWith(talk.out, "(y / n) : " + kNoRoom)) << talk.out;
  EXPECT_TRUE(ws.romBytes() == rom.Image);

  // A virtual end below the virtual start with physical end 0 is a size near
  // 2^32: no room either.
  romgen::put32(rom.Image, entry + 4, 0x00FFFF00);
  romgen::put32(rom.Image, entry + 8, 0x100);
  romgen::put32(rom.Image, entry + 12, 0);
  Workspace again(rom.Image);
  EXPECT_EQ(again.command({"-r", again.rom(), "-s", "5", "-m", "0", "-A", "1"}).exitCode, 255);
  EXPECT_TRUE(again.romBytes() == rom.Image);
}

TEST(CommandLine, RefusesAHeaderWithoutTheListItGrows) {
  // Map 1 of scene 5: its main header has no object list, its alternate
  // header 0 no actor list.
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  struct Case {
    const char* name;
    std::vector<std::string> tail;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"actors on alternate header 0",
       {"-h", "0", "-A", "2"},
       "mapgrow: header 0 of map 1 of scene 5 has no actor list\n"},
      // Refused before any object number is asked for.
      {"objects on the main header",
       {"-O", "1", "-i", hx(rom.DataEnd + 0x100)},
       "mapgrow: header -1 of map 1 of scene 5 has no object list\n"},
      {"the amount is tested first", {"-O", "300"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(rom.Image);
    std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "1"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    const auto result = ws.command(args, "1a\n");
    EXPECT_EQ(result.out, echo(args));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_TRUE(ws.romBytes() == rom.Image);
  }
}

TEST(ChecksumProgram, AFailureIsReportedAndTheWordsAreAlreadyRight) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  ws.standInExitsWith(3);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "3", "-f"};
  const auto result = ws.command(args);
  EXPECT_EQ(result.out, echo(args) + "\nrn64crc stand-in\n\nSUCCESS! :D\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "mapgrow: " + ws.besideTool("rn64crc" + e2e::exeSuffix()) +
                            " failed with exit status 3; the checksum words were already written with the edit\n");
  // The words at 0x10 match the edited image: the real checksum program
  // finds nothing to repair.
  const auto check = testing_support::runProcess({RN64CRC_EXE, ws.rom()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_FALSE(ws.romBytes() == rom.Image);
}

}  // namespace
