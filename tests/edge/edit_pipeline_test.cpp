// The step machine of the compatible front ends over a ROM file the edge
// opens: steps run only in order, nothing touches the image before the
// apply, a refused place leaves the apply unable to run, and an image
// changed without a map edit is written in the file's order. The stages
// under it are tested in memory in tests/engine/edit_pipeline_test.
#include "rom_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image_order.h"
#include "rom_layout.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace {

using Image = std::vector<uint8_t>;
using testing_support::CaptureStdout;

using e2e::snapshot;

// One edit's context over an image saved to a temporary file.
struct PipelineRun {
  explicit PipelineRun(const Image& Bytes) : path(dir.file("rom.z64")) {
    romgen::saveImage(path, Bytes);
    E.RomPath = path;
  }
  testing_support::TempDir dir;
  std::string path;
  RomRun E;

  // Opens the ROM and builds one new actor for map Map of scene 5.
  void buildActor(int32_t Map = 0) {
    E.edit().Choice.Verbose = ANSWER_NO;
    ASSERT_EQ(openRom(E), EditOutcome::Ok);
    ASSERT_EQ(chooseScene(E, 5), EditOutcome::Ok);
    ASSERT_EQ(chooseMap(E, Map), EditOutcome::Ok);
    ASSERT_EQ(chooseMainHeader(E), EditOutcome::Ok);
    ASSERT_EQ(chooseContent(E, PROCEDURE_ADD_ACTORS, 1), EditOutcome::Ok);
    ASSERT_EQ(buildNewMap(E), EditOutcome::Ok);
  }
};

TEST(EditPipeline, StepsRefuseToRunOutOfOrderAndChangeNothing) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  PipelineRun run(rom.Image);
  CaptureStdout quiet;
  EXPECT_EQ(chooseScene(run.E, 5), EditOutcome::OutOfOrder);
  EXPECT_EQ(placeAt(run.E, rom.DataEnd + 0x100), EditOutcome::OutOfOrder);
  ASSERT_EQ(openRom(run.E), EditOutcome::Ok);
  EXPECT_EQ(openRom(run.E), EditOutcome::OutOfOrder);
  EXPECT_EQ(chooseMap(run.E, 0), EditOutcome::OutOfOrder);
  ASSERT_EQ(chooseScene(run.E, 5), EditOutcome::Ok);
  ASSERT_EQ(chooseMap(run.E, 0), EditOutcome::Ok);
  // An alternate header needs the list read first.
  EXPECT_EQ(chooseHeader(run.E, 0), EditOutcome::OutOfOrder);
  ASSERT_EQ(chooseMainHeader(run.E), EditOutcome::Ok);
  EXPECT_EQ(buildNewMap(run.E), EditOutcome::OutOfOrder);
  ASSERT_EQ(chooseContent(run.E, PROCEDURE_ADD_OBJECTS, 2), EditOutcome::Ok);
  // Two objects were promised and none given.
  EXPECT_EQ(buildNewMap(run.E), EditOutcome::OutOfOrder);
  run.E.edit().Objects = {0x1A, 0x1B};
  ASSERT_EQ(buildNewMap(run.E), EditOutcome::Ok);
  EXPECT_EQ(applyEdit(run.E, true), EditOutcome::OutOfOrder);
  EXPECT_EQ(writeBack(run.E), EditOutcome::OutOfOrder);
  EXPECT_TRUE(snapshot(run.E.Image) == rom.Image) << "nothing may touch the image before the apply";
  EXPECT_TRUE(romgen::loadImage(run.path) == rom.Image);
}

// Every refusal of a place happens in the placement step, with the image as
// it was loaded; the apply can then not run. Were a check moved into the
// apply, the placement would pass here and the test fail.
TEST(EditPipeline, PlacementRefusesBeforeTheApplyCanRun) {
  const romgen::Rom base = romgen::build(e2e::fixtureSpec());
  const auto& five = base.Scenes.at(5);
  struct Case {
    const char* name;
    std::function<void(Image&)> damage;
    uint32_t offset;  // 0: the finder
    EditOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"an offset over another map", [](Image&) {}, five.Maps[1].Start, EditOutcome::OffsetOverwrites},
      {"an offset past the image", [](Image&) {}, static_cast<uint32_t>(base.Image.size()) - 8,
       EditOutcome::OffsetOutOfRange},
      {"the scene's alternate header list outside the image",
       [&](Image& I) {
         // The scene's main header gets a 0x18 command naming a list far
         // past the end of the image.
         romgen::putCommand(I, five.Start, CMD_ALT_HEADERS, 0, 0x02FFFFF0);
       },
       base.DataEnd + 0x100, EditOutcome::OutsideImage},
      {"the finder's place over a scene it does not read",
       [&](Image& I) {
         romgen::put32(I, SCENE_TABLE_OFF + 20 * 109, base.DataEnd + 0x20);
         romgen::put32(I, SCENE_TABLE_OFF + 20 * 109 + 4, base.DataEnd + 0x400);
       },
       0, EditOutcome::NoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = base.Image;
    c.damage(bytes);
    PipelineRun run(bytes);
    CaptureStdout quiet;
    run.buildActor();
    const EditOutcome placed = c.offset == 0 ? placeByFinder(run.E) : placeAt(run.E, c.offset);
    EXPECT_EQ(placed, c.outcome);
    EXPECT_TRUE(snapshot(run.E.Image) == bytes) << "a refused place changed the image";
    EXPECT_EQ(applyEdit(run.E, true), EditOutcome::OutOfOrder);
    EXPECT_TRUE(snapshot(run.E.Image) == bytes);
  }
}

// An edit that moves no map (check's file table repair): its change runs
// only on a loaded image and before anything else, a refused change leaves
// the edit where it was, and the write-back writes the file in its own
// byte order.
TEST(EditPipeline, AnImageChangeThatMovesNoMapIsWrittenInTheFilesOrder) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Image swapped = rom.Image;
  swapHalves(swapped.data(), swapped.size());
  const auto setWord = [](DynamicArray& I) { return writeWord32(I, 0x20000, 0x12345678); };
  const auto refuse = [](DynamicArray&) { return false; };

  PipelineRun run(swapped);
  run.E.FileOptions.AnyByteOrder = true;
  CaptureStdout quiet;
  EXPECT_EQ(applyImageChange(run.E, setWord), EditOutcome::OutOfOrder);
  ASSERT_EQ(openRom(run.E), EditOutcome::Ok);
  EXPECT_EQ(applyImageChange(run.E, refuse), EditOutcome::OutsideImage);
  EXPECT_EQ(writeBack(run.E), EditOutcome::OutOfOrder) << "a refused change is not written";
  ASSERT_EQ(applyImageChange(run.E, setWord), EditOutcome::Ok);
  EXPECT_EQ(applyImageChange(run.E, setWord), EditOutcome::OutOfOrder);
  ASSERT_EQ(writeBack(run.E), EditOutcome::Ok);
  Image expected = rom.Image;
  romgen::put32(expected, 0x20000, 0x12345678);
  swapHalves(expected.data(), expected.size());
  EXPECT_TRUE(romgen::loadImage(run.path) == expected);

  PipelineRun chosen(rom.Image);
  ASSERT_EQ(openRom(chosen.E), EditOutcome::Ok);
  ASSERT_EQ(chooseScene(chosen.E, 5), EditOutcome::Ok);
  EXPECT_EQ(applyImageChange(chosen.E, setWord), EditOutcome::OutOfOrder) << "a map edit has begun";
  EXPECT_TRUE(snapshot(chosen.E.Image) == rom.Image);
}

}  // namespace
