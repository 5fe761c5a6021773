// A refused look or edit names the part of the ROM it had reached: the ROM
// file when its scene could not be followed, the map once the map was
// found, for a look (info, room), an edit (add) and a plan's later map
// (apply) alike; the placement guard's line follows the refusal of a place.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "fixtures.h"
#include "rom_layout.h"
#include "subcommands.h"
#include "synthetic_rom.h"
#include "test_support.h"
#include "text_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The refusal's lines and the exit status of one subcommand line run in
// process; what it prints is kept off the console.
struct Refused {
  int Status = 0;
  std::vector<std::string> Lines;
};

Refused runLine(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "mapgrow");
  std::vector<char*> argv;
  for (std::string& arg : Args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  {
    const ConsoleBinding quiet(ConsoleStreams{in, out, err});
    result = runSubcommandLine(static_cast<int>(Args.size()), argv.data());
  }
  Refused refused;
  refused.Status = exitStatus(result);
  if (result.Why) refused.Lines = result.Why->Lines;
  return refused;
}

// The file offset, in the map at Start, of its main header's 0x18 command.
uint32_t alternateListCommand(const Bytes& Image, uint32_t Start) {
  for (uint32_t at = Start; at + 8 <= Image.size() && Image[at] != CMD_END; at += 8) {
    if (Image[at] == CMD_ALT_HEADERS) return at;
  }
  ADD_FAILURE() << "the map has no alternate header list";
  return Start;
}

TEST(RefusalPlace, ARefusalNamesThePartOfTheRomTheRunHadReached) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const romgen::MapLayout& map0 = rom.Scenes.at(5).Maps.at(0);
  const romgen::MapLayout& map1 = rom.Scenes.at(5).Maps.at(1);
  testing_support::TempDir dir;
  const std::string damaged = "the ROM is damaged: something the edit follows lies outside the image";

  // The scene's main header lies outside the image: the scene is never
  // found, and the refusal names the ROM file.
  Bytes sceneOutside = rom.Image;
  romgen::put32(sceneOutside, SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * 5, 0x0FFFFFF0);
  romgen::put32(sceneOutside, SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * 5 + 4, 0x0FFFFFF8);
  const std::string sceneRom = dir.file("scene.z64");
  ASSERT_TRUE(romgen::saveImage(sceneRom, sceneOutside));
  const std::vector<std::string> sceneLines = {sceneRom + ": " + damaged,
                                               "The main header of scene 5 at 0xffffff0 lies outside the ROM image!"};

  // Map 0's alternate header list lies outside the image: the map was
  // found, and the refusal names it.
  Bytes listOutside = rom.Image;
  romgen::put32(listOutside, alternateListCommand(listOutside, map0.Start) + 4, 0x03FFFFF0);
  const std::string listRom = dir.file("list.z64");
  ASSERT_TRUE(romgen::saveImage(listRom, listOutside));
  const std::vector<std::string> listLines = {
      "map 0 of scene 5: " + damaged, "The alternate header list of map 0 of scene 5 at " +
                                          hexLower(uint64_t{map0.Start} + 0xFFFFF0) + " lies outside the ROM image!"};

  // An offset over map 1: refused at the placement, with the guard's line.
  const std::string plainRom = dir.file("plain.z64");
  ASSERT_TRUE(romgen::saveImage(plainRom, rom.Image));
  const std::string guard = " bytes at " + hexUpper(map1.Start) + ") would overwrite ";
  const std::string plan = dir.file("plan.json");
  {
    std::ofstream text(plan);
    text << R"({"edits": [{"add": {"scene": 5, "map": 0, "actors": [{"number": "0x10"}]}},)"
         << R"({"add": {"scene": 7, "map": 0, "actors": [{"number": "0x10"}], "offset": ")" << hexUpper(map1.Start)
         << R"("}}]})";
  }

  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Lines;  // the last line: a part of it only, when Guard
    bool Guard = false;
  };
  const std::vector<Case> cases = {
      {"info, no scene", {"info", sceneRom, "5", "0"}, sceneLines},
      {"room, no scene", {"room", sceneRom, "5", "0"}, sceneLines},
      {"add, no scene", {"add", sceneRom, "--scene", "5", "--map", "0", "--actors", "1", "--dry-run"}, sceneLines},
      {"info, the map's alternate headers", {"info", listRom, "5", "0", "--header", "0"}, listLines},
      {"room, the map's alternate headers", {"room", listRom, "5", "0", "--header", "0"}, listLines},
      {"add, the map's alternate headers",
       {"add", listRom, "--scene", "5", "--map", "0", "--header", "0", "--actors", "1", "--dry-run"},
       listLines},
      {"add, an offset over another map",
       {"add", plainRom, "--scene", "5", "--map", "0", "--actors", "1", "--offset", hexUpper(map1.Start), "--dry-run"},
       {"map 0 of scene 5: the offset is refused: the new map would overwrite what the ROM holds", guard},
       true},
      {"apply, the second map's offset over another map",
       {"apply", plainRom, plan, "--dry-run"},
       {"edits[1].add: map 0 of scene 7: the offset is refused: the new map would overwrite what the ROM holds", guard},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Refused refused = runLine(c.Args);
    EXPECT_EQ(refused.Status, 1);
    ASSERT_EQ(refused.Lines.size(), c.Lines.size());
    for (size_t k = 0; k < c.Lines.size(); ++k) {
      const std::string& line = refused.Lines[k];
      if (c.Guard && k + 1 == c.Lines.size()) {
        EXPECT_TRUE(line.starts_with("the new map (0x") && line.find(c.Lines[k]) != std::string::npos) << line;
      } else {
        EXPECT_EQ(line, c.Lines[k]);
      }
    }
    EXPECT_TRUE(romgen::loadImage(plainRom) == rom.Image) << "a refusal wrote the ROM";
  }
}

}  // namespace
