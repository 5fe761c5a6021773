// The stages under the names the dialogue and the positional command line
// call them by: each runs the engine's stage (tested in tests/engine) with
// the console as its stream, and gives its result as the int, the buffer
// without a block or the offset of 0 those front ends rely on. What is
// tested here is only that: the console, the results, and the lines these
// wrappers word themselves.
#include "compatible_stages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stage_fixtures.h"
#include "test_support.h"

namespace {

using namespace stage_tests;
using testing_support::CaptureStdout;

// Each wrapper's result, and what it printed on the console.
TEST(CompatibleStages, GiveTheStagesResultsAsIntsAndTheirLinesOnTheConsole) {
  struct Case {
    const char* name;
    std::function<void(StageRun&)> setup;
    std::function<int(StageRun&)> call;
    int result;
    // The console's text, or its start (prefix), over the run as set up.
    std::function<std::string(const StageRun&)> lines;
    bool prefix = false;
  };
  const auto text = [](const std::string& Text) { return [Text](const StageRun&) { return Text; }; };
  const std::vector<Case> cases = {
      {"a detailed scene lookup prints its report", [](StageRun& r) { r.Choice.Verbose = 'Y'; },
       [](StageRun& r) { return getMapPtr(r.Choice, r.TEMP, r.BUFFER); }, 0,
       text("Scene Table Entry Offset : 0xba0c14\nScene 5 Starting Offset : "), true},
      {"a map without alternate headers is -1, and silent", [](StageRun&) {},
       [](StageRun& r) { return getAlternateHeaderList(r.Choice, r.TEMP, r.BUFFER); }, -1, text("")},
      {"a header outside the image is kOutsideImage", [](StageRun& r) { r.Choice.MapScanningOff = 0xFFFFFF; },
       [](StageRun& r) { return getActObjPtr(r.Choice, r.TEMP, r.BUFFER); }, kOutsideImage,
       [](const StageRun& r) {
         return "The header at file offset 0xffffff of map 0 of scene 5 at " + hex(r.map.Start + 0xFFFFFF) +
                " lies outside the ROM image!\n";
       }},
      {"a refused list is -1", [](StageRun& r) { r.Choice.Add = 251; },
       [](StageRun& r) { return getActObjList(r.Choice, r.TEMP, r.BUFFER, r.LIST_BUFFER); }, -1,
       text("Cannot add 251 entries to a list of 5: a list holds at most 255 entries!\n")},
      {"a built list is 0", [](StageRun&) {},
       [](StageRun& r) { return getActObjList(r.Choice, r.TEMP, r.BUFFER, r.LIST_BUFFER); }, 0, text("")},
      {"no new map to place", [](StageRun& r) { r.Choice.InjectionOff = r.rom.DataEnd + 0x100; },
       [](StageRun& r) { return moveMapFile(r.Choice, r.TEMP, r.BUFFER, r.MAP_BUFFER); }, kOutsideImage,
       text("There is no new map file to place!\n")},
      {"a new map that would not end inside the image",
       [](StageRun& r) {
         r.MAP_BUFFER.setMEMBLOCK(0x4E0);
         r.Choice.InjectionOff = r.BUFFER.getSIZE() - 0x4E0 + 1;
       },
       [](StageRun& r) { return moveMapFile(r.Choice, r.TEMP, r.BUFFER, r.MAP_BUFFER); }, kOutsideImage,
       [](const StageRun& r) {
         return "The new map file of 0x4e0 bytes placed at " + hex(r.Choice.InjectionOff) +
                " lies outside the ROM image!\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(5, {0x0010, 0x0011})}));
    run.addActors(3);
    c.setup(run);
    const Image before = snapshot(run.BUFFER);
    const std::string want = c.lines(run);
    std::string lines;
    int result = 0;
    {
      CaptureStdout capture;
      result = c.call(run);
      lines = capture.text();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(c.prefix ? lines.substr(0, want.size()) : lines, want);
    EXPECT_EQ(run.Out.str(), "") << "the wrappers write to the console, not to a stream of their own";
    EXPECT_EQ(difference(snapshot(run.BUFFER), before), "") << "none of these cases may change the image";
  }
}

// The rebuild and the placement in order, as a detailed interactive run
// calls them: the new map in the buffer, the finder's offset in the choice,
// the move made.
TEST(CompatibleStages, ADetailedRunBuildsFindsAndPlacesThroughTheConsole) {
  StageRun run(sceneFiveWith({mapWith(5, {0x0010}), mapWith(2, {0x0011})}), 5, 1);
  run.addActors(3);
  run.Choice.Verbose = 'Y';
  std::string out;
  {
    CaptureStdout capture;
    ASSERT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
    moveActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER, run.MAP_BUFFER);
    ASSERT_NE(run.MAP_BUFFER.getAddress(), nullptr);
    findFreeSpace(run.Choice, run.TEMP, run.BUFFER, run.MAP_BUFFER);
    ASSERT_EQ(run.Choice.InjectionOff, run.map.Start);  // the last thing in the ROM
    ASSERT_EQ(moveMapFile(run.Choice, run.TEMP, run.BUFFER, run.MAP_BUFFER), 0);
    out = capture.text();
  }
  EXPECT_NE(out.find("New Map Size : " + hex(run.MAP_BUFFER.getSIZE()) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Automated Injection Offset : " + hex(run.map.Start) + "\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Fixing map pointers in scene file at " + hex(run.scene.Start + run.scene.MapList + 8)),
            std::string::npos)
      << out;
  const Image after = snapshot(run.BUFFER);
  EXPECT_EQ(difference(Image(after.begin() + run.map.Start, after.begin() + run.map.Start + run.MAP_BUFFER.getSIZE()),
                       snapshot(run.MAP_BUFFER)),
            "");
}

// The finder that finds no place leaves the offset 0, which the front ends
// read as "no room", and prints its lines.
TEST(CompatibleStages, AFinderWithoutRoomLeavesTheOffsetZero) {
  StageRun run(sceneFiveWith({mapWith(5, {0x0010})}));
  put32(run.rom.Image, actorEnd(0), static_cast<uint32_t>(run.rom.Image.size()) - 0x10);
  romgen::loadInto(run.rom.Image, run.BUFFER);
  run.MAP_BUFFER.setMEMBLOCK(0x100);
  run.Choice.InjectionOff = 0x1234;
  CaptureStdout capture;
  findFreeSpace(run.Choice, run.TEMP, run.BUFFER, run.MAP_BUFFER);
  EXPECT_EQ(run.Choice.InjectionOff, 0u);
  EXPECT_EQ(capture.text(), kNoRoom);
}

}  // namespace
