// The step machine of the compatible front ends over a ROM file the edge
// opens: steps run only in order, nothing touches the image before the
// apply, a refused place leaves the apply unable to run, and an image
// changed without a map edit is written in the file's order. The stages
// under it are tested in memory in tests/engine/edit_pipeline_test.
#include "edit_steps.h"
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
  EditSteps S{E};

  // Opens the ROM and builds one new actor for map Map of scene 5.
  void buildActor(int32_t Map = 0) {
    E.edit().Choice.Verbose = ANSWER_NO;
    ASSERT_EQ(openRom(E), EditOutcome::Ok);
    ASSERT_EQ(useLoadedImage(S), EditOutcome::Ok);
    ASSERT_EQ(chooseScene(S, 5), EditOutcome::Ok);
    ASSERT_EQ(chooseMap(S, Map), EditOutcome::Ok);
    ASSERT_EQ(chooseMainHeader(S), EditOutcome::Ok);
    ASSERT_EQ(chooseContent(S, PROCEDURE_ADD_ACTORS, 1), EditOutcome::Ok);
    ASSERT_EQ(buildNewMap(S), EditOutcome::Ok);
  }
};

TEST(EditPipeline, StepsRefuseToRunOutOfOrderAndChangeNothing) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  PipelineRun run(rom.Image);
  CaptureStdout quiet;
  EXPECT_EQ(chooseScene(run.S, 5), EditOutcome::OutOfOrder);
  EXPECT_EQ(placeAt(run.S, rom.DataEnd + 0x100), EditOutcome::OutOfOrder);
  ASSERT_EQ(openRom(run.E), EditOutcome::Ok);
  ASSERT_EQ(useLoadedImage(run.S), EditOutcome::Ok);
  EXPECT_EQ(useLoadedImage(run.S), EditOutcome::OutOfOrder);
  EXPECT_EQ(chooseMap(run.S, 0), EditOutcome::OutOfOrder);
  ASSERT_EQ(chooseScene(run.S, 5), EditOutcome::Ok);
  ASSERT_EQ(chooseMap(run.S, 0), EditOutcome::Ok);
  // An alternate header needs the list read first.
  EXPECT_EQ(chooseHeader(run.S, 0), EditOutcome::OutOfOrder);
  ASSERT_EQ(chooseMainHeader(run.S), EditOutcome::Ok);
  EXPECT_EQ(buildNewMap(run.S), EditOutcome::OutOfOrder);
  ASSERT_EQ(chooseContent(run.S, PROCEDURE_ADD_OBJECTS, 2), EditOutcome::Ok);
  // Two objects were promised and none given.
  EXPECT_EQ(buildNewMap(run.S), EditOutcome::OutOfOrder);
  run.E.edit().Objects = {0x1A, 0x1B};
  ASSERT_EQ(buildNewMap(run.S), EditOutcome::Ok);
  EXPECT_EQ(applyEdit(run.S, true), EditOutcome::OutOfOrder);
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
    const EditOutcome placed = c.offset == 0 ? placeByFinder(run.S) : placeAt(run.S, c.offset);
    EXPECT_EQ(placed, c.outcome);
    EXPECT_TRUE(snapshot(run.E.Image) == bytes) << "a refused place changed the image";
    EXPECT_EQ(applyEdit(run.S, true), EditOutcome::OutOfOrder);
    EXPECT_TRUE(snapshot(run.E.Image) == bytes);
  }
}

// An image changed in place of a map edit (check's file table repair) is
// written back in the file's own byte order, not in the big-endian order
// the change was made in.
TEST(EditPipeline, AChangedImageIsWrittenBackInTheFilesOrder) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Image swapped = rom.Image;
  swapHalves(swapped.data(), swapped.size());
  PipelineRun run(swapped);
  run.E.FileOptions.AnyByteOrder = true;
  CaptureStdout quiet;
  ASSERT_EQ(openRom(run.E), EditOutcome::Ok);
  ASSERT_TRUE(writeWord32(run.E.Image, 0x20000, 0x12345678));
  ASSERT_EQ(writeBack(run.E), EditOutcome::Ok);
  Image expected = rom.Image;
  romgen::put32(expected, 0x20000, 0x12345678);
  swapHalves(expected.data(), expected.size());
  EXPECT_TRUE(romgen::loadImage(run.path) == expected);
}

}  // namespace
