// The list, map rebuild, free-space and placement stages.
#include "free_space_finder.h"
#include "list_rebuild.h"
#include "map_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rom_layout.h"
#include "run_records.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace {

using romgen::get8;
using romgen::put32;
using romgen::put8;
using romgen::putCommand;
using testing_support::CaptureStdout;
using Image = std::vector<uint8_t>;

// Writes 0x even for zero, unlike a stream's own prefix flag, which leaves a hex 0 bare. The
// expected report lines below are built with it, so it must match the stages' lowercase digits.
std::string hex(uint64_t Value) {
  std::ostringstream text;
  text << "0x" << std::hex << Value;
  return text.str();
}

// A null address gives an empty image, the same as a block of size 0. Tests that must tell the two
// apart check getAddress themselves.
Image snapshot(const DynamicArray& B) {
  if (B.getAddress() == nullptr) return {};
  return Image(B.getAddress(), B.getAddress() + B.getSIZE());
}

// "" when the two match, otherwise where they first differ (images are far
// too large to print whole).
std::string difference(const Image& Got, const Image& Want) {
  // The sizes are compared first so that the loop can index both images by the same position.
  if (Got.size() != Want.size()) return "size " + hex(Got.size()) + ", want " + hex(Want.size());
  for (size_t at = 0; at < Got.size(); ++at) {
    if (Got[at] != Want[at]) {
      return "byte " + hex(at) + " is " + hex(Got[at]) + ", want " + hex(Want[at]);
    }
  }
  return "";
}

// From is an index into I, so callers with a whole image pass file offsets and callers with just a
// map pass map offsets. The range must lie inside I; a length of 0 changes nothing.
void zero(Image& I, uint32_t From, uint32_t Length) {
  std::fill(I.begin() + From, I.begin() + From + Length, 0);
}

// Overwrites in place and does not grow I, so the bytes must fit between At and its end.
void copyInto(Image& I, uint32_t At, const Image& Bytes) {
  std::copy(Bytes.begin(), Bytes.end(), I.begin() + At);
}

// Counts line ends, so text after the last newline is not counted. A result of 1 therefore means
// one finished message line.
int lineCount(const std::string& Text) {
  return static_cast<int>(std::count(Text.begin(), Text.end(), '\n'));
}

// Reads the live state of std::cout, so it has to be called straight after the stage whose format
// is being tested.
bool hexWithPrefix() {
  return (std::cout.flags() & std::ios::basefield) == std::ios::hex &&
         (std::cout.flags() & std::ios::showbase);
}

// The finder prints these three lines together whenever it ends with no place for the map, in
// quiet runs as well.
const std::string kNoRoom =
    "This isn't exactly a really advanced free-space-finder...\n"
    "Perhaps you should try to manually specify an injection offset?\n"
    "Not enough space left in ROM!\n";

// The entry that the list stage appends for an added actor: 16 bytes, zero apart from 8 in the
// second and 0x0C in the last.
const Image kNewActor = {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C};

// The actors differ from one another in their arguments (0x100, 0, 1, then 0x101, 1, 2 and so on),
// so a list copied in the wrong order or from the wrong place shows up. Tests that depend on exact
// offsets rely on the default size of 0x460.
romgen::MapSpec mapWith(int Actors, std::vector<uint16_t> Objects, uint32_t Size = 0x460) {
  romgen::MapSpec map;
  for (int a = 0; a < Actors; ++a) {
    map.Main.Actors.push_back(romgen::makeActor(static_cast<uint16_t>(0x100 + a), static_cast<uint16_t>(a),
                                                static_cast<uint8_t>(a + 1)));
  }
  map.Main.Objects = std::move(Objects);
  map.Size = Size;
  return map;
}

romgen::RomSpec sceneFiveWith(std::vector<romgen::MapSpec> Maps) {
  romgen::RomSpec plan;
  romgen::SceneSpec scene;
  scene.Maps = std::move(Maps);
  // Scene 5 is also the default of StageRun, which looks the scene up by this number.
  plan.Scenes[5] = scene;
  return plan;
}

// One run's records and buffers over a synthetic ROM, pointed at a header of
// a map as the scene lookup and the header scan would leave them.
struct StageRun {
  explicit StageRun(const romgen::RomSpec& Plan, int SceneNo = 5, int MapNo = 0)
      : rom(romgen::build(Plan)), scene(rom.Scenes.at(SceneNo)), map(scene.Maps.at(MapNo)) {
    // BUFFER is what the stages work on, while rom.Image stays as built and serves as the
    // reference for comparisons. Code that edits rom.Image afterwards must load it again.
    romgen::loadInto(rom.Image, BUFFER);
    TEMP.SceneOff = scene.Start;
    TEMP.SceneEndingOff = scene.End;
    TEMP.MapPtr = scene.MapList;
    TEMP.NoMap = static_cast<int32_t>(scene.Maps.size());
    // Both are file offsets, and the end is the first byte after the map. List and header offsets,
    // by contrast, count from the map's start.
    TEMP.MapOff[0] = map.Start;
    TEMP.MapOff[1] = map.End;
    Choice.Scene = SceneNo;
    Choice.Map = MapNo;
    Choice.Verbose = 'N';
    Choice.FileTableFix = 'N';
    edit(map.Main);
  }

  // The layout's command offsets are 0 both for "none" and for a command at
  // the start of the file, so the command's code tells which.
  void edit(const romgen::HeaderLayout& H) {
    Choice.MapScanningOff = H.Offset;
    // Testing the code byte keeps a header without a list from being read as one: its offset of 0
    // would point at whatever command opens the map, and that command's second byte would pass for
    // a count.
    const bool actors = get8(rom.Image, map.Start + H.ActorCommand) == CMD_ACTOR_LIST;
    const bool objects = get8(rom.Image, map.Start + H.ObjectCommand) == CMD_OBJECT_LIST;
    TEMP.NoAct = actors ? get8(rom.Image, map.Start + H.ActorCommand + 1) : 0;
    TEMP.ActPtr = actors ? H.ActorList : 0;
    TEMP.NoObj = objects ? get8(rom.Image, map.Start + H.ObjectCommand + 1) : 0;
    TEMP.ObjPtr = objects ? H.ObjectList : 0;
  }

  // Selects procedure 1. A later call to addObjects replaces both settings, which some refusal
  // cases use.
  void addActors(int Add) {
    Choice.ProcedureType = 1;
    Choice.Add = Add;
  }
  void addObjects(std::vector<uint16_t> Numbers) {
    // NewObj points into this member, so the numbers must stay here for as long as the stages run;
    // a pointer into the parameter would dangle once the function returns.
    newObjects = std::move(Numbers);
    Choice.ProcedureType = 2;
    Choice.Add = static_cast<int32_t>(newObjects.size());
    // An empty request gives a null pointer together with an amount of 0.
    Choice.NewObj = newObjects.empty() ? nullptr : newObjects.data();
  }
  uint32_t mapSize() const { return map.End - map.Start; }
  // Cut from the untouched image, so it still shows the old map after a stage has changed BUFFER.
  Image mapBytes() const { return Image(rom.Image.begin() + map.Start, rom.Image.begin() + map.End); }

  // The order of these members matters: scene is initialised from rom, and map from scene.
  romgen::Rom rom;
  romgen::SceneLayout scene;
  romgen::MapLayout map;
  DynamicArray BUFFER{0};
  DynamicArray LIST_BUFFER{0};
  DynamicArray MAP_BUFFER{0};
  Selection Choice;
  LevelInfo TEMP{0, 0, 0, 0, 0, 0};
  std::vector<uint16_t> newObjects;
};

// ---------------------------------------------------------------------------
// New lists and the rebuilt map

TEST(MapRebuild, GrowsTheListAtTheMapEndAndRewritesTheListCommand) {
  struct Case {
    const char* name;
    int procedure;
    std::vector<uint16_t> newObjects;  // procedure 2
    Image command;
    uint32_t newSize;
    std::string report;  // moveActObjList's detailed lines
  };
  // Worked through for the first row: 8 entries give the count byte 08, the old size gives the
  // pointer 0x03000460, and 0x460 + 8 * 16 = 0x4E0. For the second, 5 entries of 2 bytes give
  // 0x460 + 0x0A = 0x46A.
  const std::vector<Case> cases = {
      {"three actors on five", 1, {}, {0x01, 0x08, 0x00, 0x00, 0x03, 0x00, 0x04, 0x60}, 0x4E0,
       "New 0x01 Command : 1 8 0 0 3 0 4 60 \nPointer to New Actor List : 0x460\nNew Map Size : 0x4e0\n\n"},
      {"three objects on two", 2, {0x0020, 0x0021, 0x1234}, {0x0B, 0x05, 0x00, 0x00, 0x03, 0x00, 0x04, 0x60},
       0x46A,
       "New 0x0B Command : b 5 0 0 3 0 4 60 \nPointer to New Object List : 0x460\nNew Map Size : 0x46a\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(5, {0x0010, 0x0011})}));
    ASSERT_EQ(run.mapSize(), 0x460u);
    if (c.procedure == 1) {
      run.addActors(3);
    } else {
      run.addObjects(c.newObjects);
    }
    // addActors and addObjects leave Verbose at 'N', and the report is part of what this test
    // compares.
    run.Choice.Verbose = 'Y';
    const Image before = run.rom.Image;

    std::string out;
    {
      CaptureStdout capture;
      ASSERT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
      moveActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER, run.MAP_BUFFER);
      out = capture.text();
    }
    ASSERT_NE(run.MAP_BUFFER.getAddress(), nullptr);
    // The rebuild records the old size here, not the grown one; the new size is that of
    // MAP_BUFFER.
    EXPECT_EQ(run.TEMP.MAP_SIZE, 0x460u);
    EXPECT_EQ(run.MAP_BUFFER.getSIZE(), c.newSize);
    // The bytes printed without prefix come from the list report's state.
    ASSERT_GE(out.size(), c.report.size());
    EXPECT_EQ(out.substr(out.size() - c.report.size()), c.report);

    // The new map: the old map with the old list zeroed and the command
    // rewritten, then the old entries and the new ones, unpadded.
    const romgen::HeaderLayout& h = run.map.Main;
    const uint32_t entry = c.procedure == 1 ? ACTOR_SIZE : OBJECT_SIZE;
    const uint32_t oldList = c.procedure == 1 ? h.ActorList : h.ObjectList;
    const uint32_t oldCount = c.procedure == 1 ? 5 : 2;
    Image want = run.mapBytes();
    // These bytes have to be saved before the next line clears them in want.
    Image oldEntries(want.begin() + oldList, want.begin() + oldList + oldCount * entry);
    zero(want, oldList, oldCount * entry);
    copyInto(want, c.procedure == 1 ? h.ActorCommand : h.ObjectCommand, c.command);
    want.insert(want.end(), oldEntries.begin(), oldEntries.end());
    if (c.procedure == 1) {
      for (int k = 0; k < 3; ++k) want.insert(want.end(), kNewActor.begin(), kNewActor.end());
    } else {
      for (uint16_t n : c.newObjects) {
        // High byte first, whatever the byte order of the machine that runs the test.
        want.push_back(static_cast<uint8_t>(n >> 8));
        want.push_back(static_cast<uint8_t>(n));
      }
    }
    EXPECT_EQ(difference(snapshot(run.MAP_BUFFER), want), "");

    // The image is untouched: the list and map stages only read it, and
    // the old list is zeroed in the copy of the map alone.
    EXPECT_EQ(difference(snapshot(run.BUFFER), before), "");
  }
}

TEST(NewList, DetailedReportsPrintEveryEntryAndLeaveHexWithoutPrefix) {
  struct Case {
    const char* name;
    int procedure;
    std::string want;
  };
  // In the first row, the leading bytes 1 and 0 are the actor number 0x100 from mapWith, high byte
  // first. The second row is kNewActor, so the new entry comes after the old ones.
  const std::vector<Case> cases = {
      {"actors", 1,
       "New amount of actors : 2\n\n--------------\nNew Actor List\n--------------\n\n"
       "  1  0  f 10 11 12 13 14 15 16 17 18 19 1a  0  0\n"
       "  0  8  0  0  0  0  0  0  0  0  0  0  0  0  0  c\n"
       "--------------\n\n"},
      {"objects", 2,
       "New amount of objects : 2\n\n---------------\nNew Object List\n---------------\n\n"
       " 12 34\n  0 ab\n"
       "---------------\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(1, {0x1234})}));
    if (c.procedure == 1) {
      run.addActors(1);
    } else {
      run.addObjects({0x00AB});
    }
    run.Choice.Verbose = 'Y';
    CaptureStdout capture;
    // Starting with the prefix on shows that the report clears it before printing: the amount must
    // appear as 2, not as 0x2.
    std::cout << std::hex << std::showbase;  // as an earlier report may leave it
    EXPECT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
    EXPECT_EQ(capture.text(), c.want);
    // Hex without prefix is the state the rebuild's command line depends on, so it counts as part
    // of this stage's result.
    EXPECT_EQ(std::cout.flags() & std::ios::basefield, std::ios::hex);
    EXPECT_FALSE(std::cout.flags() & std::ios::showbase);
  }
}

// Verbose stays at the fixture's 'N'. The rebuild is included because it, too, must leave the
// stream as it found it.
TEST(NewList, QuietRunsPrintNothingAndLeaveTheConsoleFormatAlone) {
  StageRun run(sceneFiveWith({mapWith(2, {})}));
  run.addActors(2);
  CaptureStdout capture;
  std::cout << std::hex;
  ASSERT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
  moveActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER, run.MAP_BUFFER);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(std::cout.flags() & std::ios::basefield, std::ios::hex);
  EXPECT_FALSE(std::cout.flags() & std::ios::showbase);
}

TEST(NewList, ListShapes) {
  struct Case {
    const char* name;
    int oldActors;
    bool hasActorList;
    int add;
    uint32_t listSize;
  };
  const std::vector<Case> cases = {
      {"nothing added: a copy of the old list", 4, true, 0, 4 * 16},
      {"no old entries and nothing added: an empty list", 0, true, 0, 0},
      {"no actor list command: only the new entries", 0, false, 2, 2 * 16},
      {"to exactly 255 entries", 250, true, 5, 255 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With size 0 the fixed 0x460 bytes do not apply; the case of 250 actors needs 4000 bytes for
    // its list alone.
    romgen::MapSpec plan = mapWith(c.oldActors, {0x0003}, 0);
    // Without the command, edit leaves count and offset at 0, so the list stage starts from an
    // empty old list.
    plan.Main.HasActorList = c.hasActorList;
    StageRun run(sceneFiveWith({plan}));
    run.addActors(c.add);
    const Image before = run.rom.Image;
    Image oldEntries(before.begin() + run.map.Start + run.TEMP.ActPtr,
                     before.begin() + run.map.Start + run.TEMP.ActPtr + 16 * c.oldActors);

    ASSERT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
    // An empty list must still be allocated, as null would look like a failed stage.
    ASSERT_NE(run.LIST_BUFFER.getAddress(), nullptr);
    Image want = oldEntries;
    for (int k = 0; k < c.add; ++k) want.insert(want.end(), kNewActor.begin(), kNewActor.end());
    EXPECT_EQ(run.LIST_BUFFER.getSIZE(), c.listSize);
    EXPECT_EQ(difference(snapshot(run.LIST_BUFFER), want), "");

    EXPECT_EQ(difference(snapshot(run.BUFFER), before), "") << "the list stage only reads the image";
  }
}

TEST(NewList, RepeatCheckOfObjectNumbers) {
  struct Case {
    const char* name;
    std::vector<uint16_t> old;
    std::vector<uint16_t> added;
    int result;
    std::string message;
  };
  // The search follows the order in which the new numbers were given: for 0x11 then 0x22 it names
  // 0x11, although 0x22 stands first in the old list. It stops at one message even if more numbers
  // repeat.
  const std::vector<Case> cases = {
      {"new number already in the old list", {0x0003, 0x0010}, {0x0010}, -1,
       "There seems to be a repeat of object 0x10!\n"},
      {"same new number twice is named once", {0x0003}, {0x0020, 0x0020}, -1,
       "There seems to be a repeat of object 0x20!\n"},
      // 0x22 stands first in the list and was entered last; 0x11 was entered
      // first.
      {"two repeats name the one entered first", {0x0022, 0x0011}, {0x0011, 0x0022}, -1,
       "There seems to be a repeat of object 0x11!\n"},
      {"repeat of object 0 prints 0 without prefix", {0x0000}, {0x0000}, -1,
       "There seems to be a repeat of object 0!\n"},
      {"numbers compare as 16-bit values", {0x1234}, {0x1234}, -1,
       "There seems to be a repeat of object 0x1234!\n"},
      {"old list's own duplicate is fine", {0x0005, 0x0005}, {0x0006}, 0, ""},
      {"distinct numbers", {0x0005}, {0x0006, 0x0106}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(1, c.old)}));
    // The numbers go in through NewObj, so this also covers reading them back from the caller's
    // array.
    run.addObjects(c.added);
    std::string out;
    {
      CaptureStdout capture;
      EXPECT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), c.result);
      out = capture.text();
      if (c.result == -1) {
        EXPECT_TRUE(hexWithPrefix());
      }
    }
    EXPECT_EQ(out, c.message);
    // Refused or not, the image is untouched: the list is built beside it.
    EXPECT_EQ(difference(snapshot(run.BUFFER), run.rom.Image), "");
  }
}

TEST(NewList, OtherProcedureTypesDoNothing) {
  StageRun run(sceneFiveWith({mapWith(3, {0x0003})}));
  run.addActors(2);
  // The value set by addActors is replaced here; the order of these two lines matters.
  run.Choice.ProcedureType = 3;
  // A size of 4 could not come from a list of actors, so it proves that the buffer was not
  // touched.
  run.LIST_BUFFER.setMEMBLOCK(4);
  CaptureStdout capture;
  EXPECT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(run.LIST_BUFFER.getSIZE(), 4u);
  EXPECT_EQ(difference(snapshot(run.BUFFER), run.rom.Image), "");
}

// Cases the list stage refuses before it changes anything. Those that concern
// the map itself make the rebuild refuse too.
TEST(NewList, RefusesUnsafeMapsAndListsBeforeChangingAnything) {
  struct Case {
    const char* name;
    std::function<void(StageRun&)> setup;
    // True where the fault lies in the map, its old lists or its header, so that moveActObjList is
    // expected to refuse the run as well.
    bool mapLevel;
  };
  const std::vector<Case> cases = {
      {"map end before its start", [](StageRun& r) { r.TEMP.MapOff[1] = r.TEMP.MapOff[0] - 1; }, true},
      {"map end past the image",
       [](StageRun& r) { r.TEMP.MapOff[1] = r.BUFFER.getSIZE() + 1; }, true},
      {"map wholly past the image",
       [](StageRun& r) {
         // Start and end move together and the length stays 0x460, so this passes unless the
         // offsets are held against the image size.
         r.TEMP.MapOff[0] = r.BUFFER.getSIZE() + 0x10;
         r.TEMP.MapOff[1] = r.BUFFER.getSIZE() + 0x470;
       },
       true},
      {"old actor list one byte past the map end",
       [](StageRun& r) { r.TEMP.ActPtr = r.mapSize() - 5 * 16 + 1; }, true},
      {"old object list one byte past the map end",
       [](StageRun& r) {
         // Changes the run from actors to objects, since the stage checks the list that belongs to
         // the chosen procedure.
         r.addObjects({0x0050});
         r.TEMP.ObjPtr = r.mapSize() - 2 * 2 + 1;
       },
       true},
      {"empty old list placed past the map end",
       [](StageRun& r) {
         r.TEMP.NoAct = 0;
         r.TEMP.ActPtr = r.mapSize() + 8;
       },
       true},
      // The header's end command lies just past the map, in the image.
      {"edited header ends past the map",
       [](StageRun& r) {
         // The padding reads as commands of code 0, so the walk goes on for 0x60 bytes to the
         // map's end without meeting an end command there.
         r.Choice.MapScanningOff = 0x400;  // zero padding up to the end
         r.BUFFER.getAddress()[r.map.End] = CMD_END;
       },
       true},
      {"edited header's last command straddles the map end",
       [](StageRun& r) { r.Choice.MapScanningOff = r.mapSize() - 4; }, true},
      {"edited header starts at the map end",
       [](StageRun& r) {
         // Even a valid end command does not help when the header's first byte is already outside
         // the map.
         r.Choice.MapScanningOff = r.mapSize();
         r.BUFFER.getAddress()[r.map.End] = CMD_END;
       },
       true},
      // Clearing such a list would cut the header that the rebuild walks.
      {"old actor list over its own header's end command",
       [](StageRun& r) { r.TEMP.ActPtr = 0; }, true},
      {"negative amount", [](StageRun& r) { r.Choice.Add = -1; }, false},
      {"more than 255 entries", [](StageRun& r) { r.Choice.Add = 251; }, false},
      {"objects without their numbers",
       [](StageRun& r) {
         r.addObjects({0x0050, 0x0051});
         // Choice.Add is still 2, so the request claims numbers that cannot be read.
         r.Choice.NewObj = nullptr;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(5, {0x0010, 0x0011})}));
    run.addActors(3);
    c.setup(run);
    // The reference has to include what the setup wrote, so rom.Image would not do here.
    const Image image = snapshot(run.BUFFER);
    run.LIST_BUFFER.setMEMBLOCK(4);
    run.LIST_BUFFER.getAddress()[0] = 0xAA;

    std::string out;
    {
      CaptureStdout capture;
      EXPECT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), -1);
      out = capture.text();
    }
    // One complete line per refusal, neither silence nor a chain of follow-up messages.
    EXPECT_EQ(lineCount(out), 1) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(difference(snapshot(run.BUFFER), image), "");
    EXPECT_EQ(run.LIST_BUFFER.getSIZE(), 4u);
    EXPECT_EQ(run.LIST_BUFFER.getAddress()[0], 0xAA);

    if (!c.mapLevel) continue;
    // An allocated buffer makes the check meaningful: a MAP_BUFFER that merely stayed null would
    // prove nothing.
    run.MAP_BUFFER.setMEMBLOCK(8);
    {
      CaptureStdout capture;
      moveActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER, run.MAP_BUFFER);
    }
    EXPECT_EQ(run.MAP_BUFFER.getAddress(), nullptr);
    EXPECT_EQ(difference(snapshot(run.BUFFER), image), "");
  }
}

TEST(NewList, AcceptsListsAndHeadersThatEndExactlyAtTheMapEnd) {
  struct Case {
    const char* name;
    std::function<void(StageRun&)> setup;
  };
  // For the first case, 5 * 16 = 0x50, so the list starts at 0x410 and ends at 0x460, exactly the
  // map's size. One byte more is refused in the test above.
  const std::vector<Case> cases = {
      {"old list ends at the map end", [](StageRun& r) { r.TEMP.ActPtr = r.mapSize() - 5 * 16; }},
      {"end command is the map's last byte",
       [](StageRun& r) {
         // The header consists of its end code and nothing else of it lies in the map, which is
         // enough because an end command's other bytes are not needed.
         r.Choice.MapScanningOff = r.mapSize() - 1;
         r.BUFFER.getAddress()[r.map.End - 1] = CMD_END;
       }},
      {"empty list at offset 0",
       [](StageRun& r) {
         // The count is what makes the difference: the same offset with five entries is refused,
         // since clearing them would erase the header.
         r.TEMP.NoAct = 0;
         r.TEMP.ActPtr = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(5, {})}));
    run.addActors(1);
    c.setup(run);
    CaptureStdout capture;
    EXPECT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
    moveActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER, run.MAP_BUFFER);
    EXPECT_NE(run.MAP_BUFFER.getAddress(), nullptr);
    EXPECT_EQ(capture.text(), "");
  }
}

TEST(NewList, MapSizeLimitIsTheLargestFileOffset) {
  // A bare image: the list stage reads only the map.
  Image bytes(0x1000100, 0);
  bytes[0x10] = CMD_END;
  DynamicArray BUFFER(0);
  romgen::loadInto(bytes, BUFFER);
  Selection Choice;
  Choice.ProcedureType = 1;
  Choice.Add = 1;
  Choice.Verbose = 'N';
  LevelInfo TEMP(0, 0, 0, 0, 0, 0);
  TEMP.MapOff[0] = 0x10;

  DynamicArray LIST_BUFFER(0);
  TEMP.MapOff[1] = 0x10 + 0xFFFFFF;
  EXPECT_EQ(getActObjList(Choice, TEMP, BUFFER, LIST_BUFFER), 0);
  EXPECT_EQ(LIST_BUFFER.getSIZE(), 16u);

  // One more than the largest size that fits in 24 bits. The offset shares its word with segment
  // 0x03, and 0x1000000 would merge into that byte and leave an offset of 0.
  TEMP.MapOff[1] = 0x10 + 0x1000000;
  DynamicArray MAP_BUFFER(8);
  CaptureStdout capture;
  EXPECT_EQ(getActObjList(Choice, TEMP, BUFFER, LIST_BUFFER), -1);
  // Called although the list stage has refused, to show that the rebuild makes the same check
  // itself and releases its buffer.
  moveActObjList(Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER);
  EXPECT_EQ(MAP_BUFFER.getAddress(), nullptr);
  EXPECT_EQ(lineCount(capture.text()), 2);
  EXPECT_EQ(difference(snapshot(BUFFER), bytes), "");
}

TEST(MapRebuild, RewritesOnlyTheMatchingCommandsOfTheEditedHeader) {
  // The main header has an extra actor list command before the generated one;
  // the map also has two alternate headers.
  romgen::MapSpec plan = mapWith(2, {0x0003, 0x0004}, 0);
  // The extra command comes first, at the header's own offset, which is why the table names
  // layout.Main.Offset for it.
  plan.Main.ExtraCommands = {romgen::Command{0x01, 0x07, 0xAB, 0xCD, 0x03, 0x00, 0x00, 0x10}};
  romgen::MapHeaderSpec one;
  one.Actors = {romgen::makeActor(0x20, 1, 9)};
  one.Objects = {0x0007};
  romgen::MapHeaderSpec two;
  two.Actors = {romgen::makeActor(0x21, 2, 3), romgen::makeActor(0x22, 3, 4)};
  plan.Alternates = {one, two};

  struct Case {
    const char* name;
    int header;  // -1: main
    int procedure;
    std::vector<uint32_t> rewritten;  // command file offsets, from the layout
  };
  // Built for its offsets alone. The runs below use the same plan, so the offsets hold for them.
  StageRun probe(sceneFiveWith({plan}));
  const romgen::MapLayout& layout = probe.map;
  const std::vector<Case> cases = {
      {"both actor commands of the main header", -1, 1, {layout.Main.Offset, layout.Main.ActorCommand}},
      {"objects leave the actor commands alone", -1, 2, {layout.Main.ObjectCommand}},
      {"an alternate header's actor command only", 1, 1, {layout.Alternates[1].ActorCommand}},
      {"an alternate header's object command only", 0, 2, {layout.Alternates[0].ObjectCommand}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({plan}));
    const romgen::HeaderLayout& h = c.header < 0 ? run.map.Main : run.map.Alternates[c.header];
    // The constructor points the run at the main header; this moves it to the header under test.
    run.edit(h);
    if (c.procedure == 1) {
      run.addActors(1);
    } else {
      run.addObjects({0x0099});
    }
    ASSERT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
    moveActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER, run.MAP_BUFFER);
    ASSERT_NE(run.MAP_BUFFER.getAddress(), nullptr);

    // NoAct and NoObj still hold the old counts at this point, and the new list has one entry
    // more.
    const int32_t count = (c.procedure == 1 ? run.TEMP.NoAct : run.TEMP.NoObj) + 1;
    const uint32_t entry = c.procedure == 1 ? 16 : 2;
    Image want = run.mapBytes();
    // Just the list named by the generated command is cleared. The extra command's own offset has
    // no part in this, though the command is rewritten.
    zero(want, c.procedure == 1 ? run.TEMP.ActPtr : run.TEMP.ObjPtr, count * entry - entry);
    for (uint32_t at : c.rewritten) {
      want[at + 1] = static_cast<uint8_t>(count);
      // The new list starts where the old map ended, so its offset within the map equals the old
      // size.
      put32(want, at + 4, 0x03000000u | run.mapSize());
    }
    want.resize(snapshot(run.MAP_BUFFER).size(), 0);
    const Image got = snapshot(run.MAP_BUFFER);
    EXPECT_EQ(difference(Image(got.begin(), got.begin() + run.mapSize()),
                         Image(want.begin(), want.begin() + run.mapSize())),
              "");
  }
}

// ---------------------------------------------------------------------------
// Free-space finder

// An image that holds the fixed tables and nothing else: every table word is
// 0 and every scene starts at 0, where an end command stands.
constexpr uint32_t kBareSize = 0xBA2000;
Image bareImage(uint32_t Size = kBareSize) {
  Image bytes(Size, 0);
  bytes[0] = CMD_END;
  return bytes;
}

// A scene entry begins with the start offset and has the end offset 4 bytes later.
uint32_t sceneEntry(int Scene) { return SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Scene); }
uint32_t actorEnd(uint32_t E) { return ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * E + 4; }
uint32_t objectEnd(uint32_t E) { return OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * E + 4; }
// Entries hold four words: virtual start, virtual end, physical start and physical end.
uint32_t fileEntry(uint32_t E) { return FILE_TABLE_OFF + FILE_ENTRY_SIZE * E; }

void putFileEntry(Image& I, uint32_t E, uint32_t VStart, uint32_t VEnd, uint32_t PStart, uint32_t PEnd) {
  put32(I, fileEntry(E), VStart);
  put32(I, fileEntry(E) + 4, VEnd);
  put32(I, fileEntry(E) + 8, PStart);
  put32(I, fileEntry(E) + 12, PEnd);
}

// A scene at Start whose main header holds the given commands then the end.
void putScene(Image& I, int Scene, uint32_t Start, uint32_t End,
              const std::vector<std::array<uint32_t, 3>>& Commands) {
  put32(I, sceneEntry(Scene), Start);
  put32(I, sceneEntry(Scene) + 4, End);
  uint32_t at = Start;
  for (const auto& c : Commands) {
    // The three values are the command's code, its second byte (a count for a map list) and its
    // last word (segment and offset).
    putCommand(I, at, static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), c[2]);
    at += 8;
  }
  putCommand(I, at, CMD_END, 0, 0);
}

// Sets up the little that the finder needs: an image, the size of the new map and the old map's
// range. The default range ends at 0x50100, which none of the tests using it sets as the highest
// end, so the case of a map that was last does not arise by accident.
struct Finder {
  explicit Finder(const Image& Bytes, uint32_t MapSize, uint32_t OldStart = 0x50000, uint32_t OldEnd = 0x50100) {
    romgen::loadInto(Bytes, BUFFER);
    // The contents are left unset because the finder needs just the size, to test whether the map
    // fits.
    MAP_BUFFER.setMEMBLOCK(MapSize);
    TEMP.MapOff[0] = OldStart;
    TEMP.MapOff[1] = OldEnd;
    Choice.Verbose = 'N';
  }
  std::string run() {
    CaptureStdout capture;
    findFreeSpace(Choice, TEMP, BUFFER, MAP_BUFFER);
    return capture.text();
  }
  DynamicArray BUFFER{0};
  DynamicArray MAP_BUFFER{0};
  Selection Choice;
  LevelInfo TEMP{0, 0, 0, 0, 0, 0};
};

TEST(FreeSpaceFinder, PlacesTheMapSixteenBytesPastTheHighestEndInScanOrder) {
  struct Case {
    const char* name;
    std::function<void(Image&)> setup;
    uint32_t want;
  };
  // The search keeps a running value, and an end word above it raises it to that word + 0x10.
  // After 0x100 the value is 0x110, so 0x108 and 0x110 leave it alone while 0x111 lifts it to
  // 0x121. The other order gives 0x118, so the result depends on the scan order. With physical end
  // 0 the end is the physical start plus the virtual length: 0x200 + 0x80 = 0x280, hence 0x290.
  const std::vector<Case> cases = {
      {"ends 0x100 then 0x108", [](Image& I) { put32(I, actorEnd(0), 0x100); put32(I, actorEnd(1), 0x108); },
       0x110},
      {"ends 0x108 then 0x100", [](Image& I) { put32(I, actorEnd(0), 0x108); put32(I, actorEnd(1), 0x100); },
       0x118},
      {"a word equal to the running value does not raise it",
       [](Image& I) { put32(I, actorEnd(0), 0x100); put32(I, actorEnd(1), 0x110); }, 0x110},
      {"a word one above it does",
       [](Image& I) { put32(I, actorEnd(0), 0x100); put32(I, actorEnd(1), 0x111); }, 0x121},
      {"last actor and object table entries",
       [](Image& I) { put32(I, actorEnd(469), 0x300); put32(I, objectEnd(400), 0x700); }, 0x710},
      {"file table entry with physical end 0",
       [](Image& I) { putFileEntry(I, 0, 0x100, 0x180, 0x200, 0); }, 0x290},
      {"file table entry with a physical end counts only that",
       [](Image& I) { putFileEntry(I, 1531, 0x100, 0x9000, 0x9000, 0x300); }, 0x310},
      {"scene 108's end", [](Image& I) { put32(I, sceneEntry(108) + 4, 0x400); }, 0x410},
      // Scene 109's entry points outside the image: reading it would fail.
      {"scene 109 is never read",
       [](Image& I) {
         put32(I, sceneEntry(109), 0xF0000000);
         put32(I, sceneEntry(109) + 4, 0x400);
         // Gives the search a known result: 0x110 shows that scene 109's end of 0x400 was ignored
         // as well.
         put32(I, actorEnd(0), 0x100);
       },
       0x110},
      {"map list end words count, start words do not",
       [](Image& I) {
         // The list word is segment 0x02 with offset 0x20, so the list stands at 0x1000 + 0x20.
         // The scene's own end is a mere 0x10, which keeps it from hiding the map ends.
         putScene(I, 3, 0x1000, 0x10, {{CMD_MAP_LIST, 2, 0x02000020}});
         // A start word this large would put the result far past the image if it were counted.
         put32(I, 0x1020, 0x9000000);
         put32(I, 0x1024, 0x500);
         put32(I, 0x1028, 0x9000000);
         put32(I, 0x102C, 0x600);
       },
       0x610},
      {"only the first map list command of a scene counts",
       [](Image& I) {
         // The second list, at 0x1030, ends its map at 0x5000; counting it would give 0x5010
         // instead of 0x510.
         putScene(I, 3, 0x1000, 0x10, {{CMD_MAP_LIST, 1, 0x02000020}, {CMD_MAP_LIST, 1, 0x02000030}});
         put32(I, 0x1024, 0x500);
         put32(I, 0x1034, 0x5000);
       },
       0x510},
      {"a scene without a map list does not reuse the previous scene's",
       [](Image& I) {
         putScene(I, 3, 0x1000, 0x10, {{CMD_MAP_LIST, 1, 0x02000020}});
         put32(I, 0x1024, 0x500);
         // Scene 4 has no map list command. If the offset 0x20 were carried over from scene 3, the
         // word at 0x2024 would be read as a map end and give 0x5010.
         putScene(I, 4, 0x2000, 0x10, {});
         put32(I, 0x2024, 0x5000);
       },
       0x510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = bareImage();
    c.setup(bytes);
    Finder finder(bytes, 0x100);
    EXPECT_EQ(finder.run(), "");
    EXPECT_EQ(finder.Choice.InjectionOff, c.want);
    // The finder reports through Choice.InjectionOff and must leave the image as it was.
    EXPECT_EQ(difference(snapshot(finder.BUFFER), bytes), "");
  }
}

TEST(FreeSpaceFinder, OutcomesAllTestThatTheNewMapEndsInsideTheImage) {
  struct Case {
    const char* name;
    uint32_t imageSize;
    // When this equals oldEnd, the map being replaced is the last thing in use, and it may grow
    // from its own start instead of moving behind itself.
    uint32_t highest;  // the one end word set (0: none)
    uint32_t oldStart, oldEnd;
    uint32_t mapSize;
    uint32_t want;  // 0: no room, with the three messages
  };
  const uint32_t S = kBareSize;
  // The limit is the same on each path: offset plus map size may equal the image size but not pass
  // it. From S - 0x110 the offset becomes S - 0x100, so 0x100 bytes fit and 0x101 do not. The
  // fallback offset applies when no end word is set, and it too fails if the image is too short.
  const std::vector<Case> cases = {
      {"the map was last: back to its own start", S, 0x60100, 0x60000, 0x60100, 0x200, 0x60000},
      {"the map was last and its growth ends at the image end", S, S - 0x10, S - 0x100, S - 0x10, 0x100,
       S - 0x100},
      {"the map was last and its growth passes the image end", S, S - 0x10, S - 0x100, S - 0x10, 0x101, 0},
      {"nothing in use and the fallback offset is past the image", S, 0, 0x60000, 0x60100, 0x100, 0},
      {"nothing in use: the fallback offset", FINDER_FALLBACK_OFF + 0x100, 0, 0x60000, 0x60100, 0x100,
       FINDER_FALLBACK_OFF},
      {"a new map ending at the image end fits", S, S - 0x110, 0x60000, 0x60100, 0x100, S - 0x100},
      {"one byte more does not", S, S - 0x110, 0x60000, 0x60100, 0x101, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = bareImage(c.imageSize);
    // With 0 the tables stay empty, which leads to the fallback path.
    if (c.highest != 0) put32(bytes, actorEnd(0), c.highest);
    Finder finder(bytes, c.mapSize, c.oldStart, c.oldEnd);
    const std::string out = finder.run();
    // Without room the offset is 0, which the caller can tell from a real position.
    EXPECT_EQ(finder.Choice.InjectionOff, c.want);
    EXPECT_EQ(out, c.want == 0 ? kNoRoom : "");
  }
}

TEST(FreeSpaceFinder, DetailedReportShowsTheOffsetInTheListStagesFormat) {
  struct Case {
    const char* name;
    uint32_t mapSize;
    std::string tail;
  };
  // The scans in the order they run. The order matters beyond the text, since the running value
  // makes the result depend on it.
  const std::string scans =
      "Scanning through scene table for free space...\n"
      "Scanning through map files referenced by scenes for free space...\n"
      "Scanning through actor table for free space...\n"
      "Scanning through the object table for free space...\n"
      "Scanning through the general file table for free space...\n";
  // A map as large as the image cannot fit at 0x110, so the second case gets through all five
  // scans before it fails.
  const std::vector<Case> cases = {
      {"found", 0x100, "Automated Injection Offset : 0x110\n\n"},
      {"no room", kBareSize, kNoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = bareImage();
    put32(bytes, actorEnd(0), 0x100);
    Finder finder(bytes, c.mapSize);
    finder.Choice.Verbose = 'Y';
    CaptureStdout capture;
    std::cout << std::hex << std::showbase;  // as the map rebuild leaves it
    findFreeSpace(finder.Choice, finder.TEMP, finder.BUFFER, finder.MAP_BUFFER);
    EXPECT_EQ(capture.text(), scans + c.tail);
  }
}

TEST(FreeSpaceFinder, StructuresOutsideTheImageEndTheSearchWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(Image&)> setup;
  };
  const std::vector<Case> cases = {
      {"scene header runs off the image end",
       [](Image& I) {
         // Room for exactly one command, which is not an end command, so the next would start at
         // the image's end.
         const uint32_t at = static_cast<uint32_t>(I.size()) - 8;
         put32(I, sceneEntry(7), at);
         putCommand(I, at, 0x01, 0, 0);
       }},
      {"scene starts past the image", [](Image& I) { put32(I, sceneEntry(7), static_cast<uint32_t>(I.size())); }},
      {"map list entry past the image",
       [](Image& I) { putScene(I, 7, 0x1000, 0x1100, {{CMD_MAP_LIST, 1, 0x02FFFFF0}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image bytes = bareImage();
    // A search that ran to its end would find 0x110 from this word, so the 0 checked below shows
    // that it was broken off.
    put32(bytes, actorEnd(0), 0x100);
    c.setup(bytes);
    Finder finder(bytes, 0x100);
    finder.Choice.InjectionOff = 0;
    const std::string out = finder.run();
    EXPECT_EQ(finder.Choice.InjectionOff, 0u);
    EXPECT_EQ(lineCount(out), 1) << out;
    // The start of the line names the structure at fault and differs between cases, so just the
    // common ending is compared.
    EXPECT_NE(out.find("lies outside the ROM image!\n"), std::string::npos) << out;
  }
}

// ---------------------------------------------------------------------------
// Placement and pointer repair

// A run ready to place a new map of Size pattern bytes in the free tail, with
// sentinels just before and just after where it goes.
struct Placement {
  Placement(const romgen::RomSpec& Plan, int MapNo, uint32_t Size = 0x4E0) : run(Plan, 5, MapNo) {
    // Rounded down to a multiple of 16, which still leaves at least 0xF1 bytes between the used
    // data and the new map.
    X = (run.rom.DataEnd + 0x100) & ~0xFu;
    run.Choice.InjectionOff = X;
    run.MAP_BUFFER.setMEMBLOCK(Size);
    // The pattern runs from 0x40 to 0x8F and holds no zero, so a copied byte cannot be confused
    // with cleared or unused space.
    for (uint32_t b = 0; b < Size; ++b) run.MAP_BUFFER.getAddress()[b] = static_cast<uint8_t>(0x40 + b % 0x50);
    // If the copy starts a byte early or runs a byte long, one of these two markers is
    // overwritten.
    run.BUFFER.getAddress()[X - 1] = 0xEE;
    run.BUFFER.getAddress()[X + Size] = 0xEE;
    // Taken after the markers are set, so they are part of the expected image.
    before = snapshot(run.BUFFER);
  }
  // The image as it should be after the old map is freed and the new one
  // copied, before any pointer repair.
  Image copied() const {
    Image want = before;
    // Uses the old map's range from the fixture, not the scene's list, so it holds even where a
    // test points the run at another scene.
    zero(want, run.map.Start, run.mapSize());
    copyInto(want, X, snapshot(run.MAP_BUFFER));
    return want;
  }
  void putEntry(Image& I, uint32_t ListOff) const {
    // ListOff counts from the scene's start, and a list has 8 bytes per map: the start word, then
    // the end word. For map 2 the entry is 16 bytes into the list.
    const uint32_t at = run.TEMP.SceneOff + ListOff + 8 * static_cast<uint32_t>(run.Choice.Map);
    put32(I, at, X);
    put32(I, at + 4, X + run.MAP_BUFFER.getSIZE());
  }
  std::pair<int, std::string> place() {
    CaptureStdout capture;
    const int result = moveMapFile(run.Choice, run.TEMP, run.BUFFER, run.MAP_BUFFER);
    // The text is fetched while the capture is still alive; the result comes from the same call.
    return {result, capture.text()};
  }
  StageRun run;
  uint32_t X = 0;
  Image before;
};

// The maps hold one, two and three actors, so they differ in content. FileTable = false gives an
// image in which the repair has no entry to find.
romgen::RomSpec threeMaps(int AlternateHeaders, bool Shared, bool FileTable = true) {
  romgen::RomSpec plan = sceneFiveWith({mapWith(1, {1}), mapWith(2, {2}), mapWith(3, {3})});
  plan.Scenes[5].AlternateHeaders = AlternateHeaders;
  plan.Scenes[5].AlternatesShareMapList = Shared;
  plan.FileTable = FileTable;
  return plan;
}

TEST(MapPlacement, CopiesExactlyTheNewMapAndRepairsEveryMapListOfTheScene) {
  struct Case {
    const char* name;
    int alternates;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"no alternate headers", 0, false},
      {"two alternate headers with their own lists", 2, false},
      {"two alternate headers sharing the main list", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Map 2 is the last of the three, so a repair that ignored the map number would rewrite entry
    // 0 and be noticed.
    Placement p(threeMaps(c.alternates, c.shared), 2);
    p.run.Choice.FileTableFix = 'N';
    const auto [result, out] = p.place();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    Image want = p.copied();
    p.putEntry(want, p.run.scene.MapList);
    // Where the lists are shared, the same entry may be written twice here; the values are equal,
    // so that does no harm.
    for (uint32_t list : p.run.scene.AltMapLists) p.putEntry(want, list);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

// Later output relies on this state, so the stage sets it whether or not it prints anything
// itself. Starting from hex without prefix makes the change visible.
TEST(MapPlacement, TurnsTheBasePrefixOnEvenInQuietRuns) {
  Placement p(threeMaps(0, false), 0);
  CaptureStdout capture;
  std::cout << std::hex;
  EXPECT_EQ(moveMapFile(p.run.Choice, p.run.TEMP, p.run.BUFFER, p.run.MAP_BUFFER), 0);
  EXPECT_TRUE(hexWithPrefix());
}

TEST(MapPlacement, FileTableRepairTakesTheFirstEntryWithTheOldStartAsVirtualStart) {
  struct Case {
    const char* name;
    std::function<void(Image&, uint32_t oldStart)> setup;
    bool entryZero;  // entry 0 is the one rewritten, else the map's own
  };
  // The search goes through the table from entry 0 and compares virtual starts. An entry whose
  // physical start equals the old offset is passed over, and the map's own entry further on is
  // taken.
  const std::vector<Case> cases = {
      {"the map's own entry", [](Image&, uint32_t) {}, false},
      {"an earlier entry with the same virtual start wins",
       [](Image& I, uint32_t old) { putFileEntry(I, 0, old, old + 0x10, 0x300, 0x310); }, true},
      {"a matching physical start alone is not a match",
       [](Image& I, uint32_t old) { putFileEntry(I, 0, 0x300, 0x310, old, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(0, false), 1);
    c.setup(p.run.rom.Image, p.run.map.Start);
    // The setup changed rom.Image, so it is loaded again. That discards the markers and makes the
    // earlier snapshot stale, which is why both are redone below.
    romgen::loadInto(p.run.rom.Image, p.run.BUFFER);
    p.run.BUFFER.getAddress()[p.X - 1] = 0xEE;
    p.run.BUFFER.getAddress()[p.X + p.run.MAP_BUFFER.getSIZE()] = 0xEE;
    p.before = snapshot(p.run.BUFFER);
    p.run.Choice.FileTableFix = 'Y';
    p.run.Choice.Verbose = 'Y';

    const uint32_t index = c.entryZero ? 0 : static_cast<uint32_t>(p.run.map.FileTableIndex);
    const uint32_t N = p.run.MAP_BUFFER.getSIZE();
    // The run moves map 1, whose entry stands 8 bytes into the main list.
    const uint32_t mainEntry = p.run.scene.Start + p.run.scene.MapList + 8;
    std::string out;
    {
      CaptureStdout capture;
      std::cout << std::hex;  // as the list report leaves it
      EXPECT_EQ(moveMapFile(p.run.Choice, p.run.TEMP, p.run.BUFFER, p.run.MAP_BUFFER), 0);
      out = capture.text();
      // The file number is printed in decimal between two hex offsets, so the stage has to switch
      // back to hex afterwards.
      EXPECT_EQ(std::cout.flags() & std::ios::basefield, std::ios::hex);
    }
    // Table positions count from 0 and the printed file number from 1. The line about alternate
    // headers appears even though this scene has none.
    EXPECT_EQ(out, "Fixing map pointers in scene file at " + hex(mainEntry) +
                       "...\nFixing map pointers in alternate headers within the scene file...\n"
                       "Fixing map pointers for file #" + std::to_string(index + 1) + " in file table at " +
                       hex(fileEntry(index)) + "...\n");
    Image want = p.copied();
    p.putEntry(want, p.run.scene.MapList);
    // The entry gets the new range as its virtual range, the new start as its physical start and a
    // physical end of 0.
    putFileEntry(want, index, p.X, p.X + N, p.X, 0);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

TEST(MapPlacement, FirstFileTableEntryIsReportedAsFileOne) {
  Placement p(threeMaps(0, false), 0);
  // One word is enough for a match: entry 0 gets the old map's virtual start and keeps its other
  // three words. The edit goes into the snapshot, which is then loaded, so the markers survive.
  put32(p.before, fileEntry(0), p.run.map.Start);
  romgen::loadInto(p.before, p.run.BUFFER);
  p.run.Choice.FileTableFix = 'Y';
  p.run.Choice.Verbose = 'Y';
  const auto [result, out] = p.place();
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("Fixing map pointers for file #1 in file table at 0x12f70...\n"), std::string::npos) << out;
}

// A missing entry is not an error. The stage says so if the repair was asked for, returns 0 and
// still moves the map and repairs the scene's list.
TEST(MapPlacement, FileTableLeftAloneUnlessAskedAndMissingEntryReported) {
  struct Case {
    const char* name;
    char fix;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"not asked", 'N', ""},
      {"asked", 'Y', "Sorry, the program couldn't locate the file table pointer for that particular map...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No file table entries at all, so no entry can match.
    Placement p(threeMaps(0, false, false), 0);
    p.run.Choice.FileTableFix = c.fix;
    const auto [result, out] = p.place();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, c.out);
    Image want = p.copied();
    p.putEntry(want, p.run.scene.MapList);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

TEST(MapPlacement, FileTableNotAskedChangesNoEntryEvenWhenOneMatches) {
  // Here the map does have an entry of its own, so the table stays as it was because of the
  // setting and not for want of a match.
  Placement p(threeMaps(0, false), 1);
  p.run.Choice.FileTableFix = 'N';
  EXPECT_EQ(p.place().first, 0);
  const Image after = snapshot(p.run.BUFFER);
  // The whole table is compared, 16 bytes for each of its entries, so a write to a wrong entry
  // would show as well.
  const Image table(after.begin() + FILE_TABLE_OFF, after.begin() + FILE_TABLE_OFF + 16 * FILE_TABLE_COUNT);
  EXPECT_EQ(difference(table, Image(p.before.begin() + FILE_TABLE_OFF,
                                    p.before.begin() + FILE_TABLE_OFF + 16 * FILE_TABLE_COUNT)),
            "");
}

// A scene laid out by hand in the image's free tail, so that its alternate
// headers can be shaped freely: main header at S (0x18 to P = 0x100, 0x04
// with 3 maps at 0x200), alternate headers at 0x300, 0x500, 0x700, each with
// its own map list at 0x240, 0x260, 0x280 unless a case says otherwise.
struct HandScene {
  static constexpr uint32_t kMainList = 0x200;
  explicit HandScene(Placement& P) : p(P) {
    // The new map starts at most 0x100 bytes past the data and is 0x4E0 long, so it ends well
    // before this scene, which begins at least 0xFF1 bytes past the data.
    S = (p.run.rom.DataEnd + 0x1000) & ~0xFu;
    Image& I = p.run.rom.Image;
    putCommand(I, S, CMD_ALT_HEADERS, 0, 0x02000100);
    putCommand(I, S + 8, CMD_MAP_LIST, 3, 0x02000000 | kMainList);
    putCommand(I, S + 16, CMD_END, 0, 0);
    for (uint32_t list : {kMainList, 0x240u, 0x260u, 0x280u}) {
      for (uint32_t m = 0; m < 4; ++m) {  // one word pair past each list
        // The words name their own place: entry 1 of the list at 0x240 holds 0x11110241 and
        // 0x22220241. A mismatch report thus shows which entry was overwritten, and the fourth
        // pair reveals a write past the list.
        put32(I, S + list + 8 * m, 0x11110000 + list + m);
        put32(I, S + list + 8 * m + 4, 0x22220000 + list + m);
      }
    }
    header(0x300, 0x240, 3, 0);
    header(0x500, 0x260, 3, 0);
    header(0x700, 0x280, 3, 0);
    p.run.TEMP.SceneOff = S;
    // The scene is 0x1000 bytes long, so an alternate header word with offset 0x1000 is the first
    // that lies outside it.
    p.run.TEMP.SceneEndingOff = S + 0x1000;
    p.run.TEMP.MapPtr = kMainList;
    // Entry 1 of the lists is to be repaired, while the bytes that get freed are still those of
    // the fixture's own map, as MapOff is left alone.
    p.run.Choice.Map = 1;
  }
  // An alternate header at H: its map list command, Filler commands of code
  // 0, then the end command.
  void header(uint32_t H, uint32_t List, uint8_t Count, uint32_t Filler) {
    Image& I = p.run.rom.Image;
    putCommand(I, S + H, CMD_MAP_LIST, Count, 0x02000000 | List);
    for (uint32_t k = 0; k < Filler; ++k) putCommand(I, S + H + 8 + 8 * k, 0x00, 0, 0);
    // The end command is number Filler + 2 of the header, so 30 fillers make it the 32nd and 31
    // the 33rd.
    putCommand(I, S + H + 8 + 8 * Filler, CMD_END, 0, 0);
  }
  // Writes the words to 0x100, where the main header's alternate header command points. Words
  // already there past the end of Words remain.
  void altList(const std::vector<uint32_t>& Words) {
    for (size_t w = 0; w < Words.size(); ++w) put32(p.run.rom.Image, S + 0x100 + 4 * static_cast<uint32_t>(w), Words[w]);
  }
  // Loads the shaped image and takes it as the state before placement.
  void load() {
    // The shaping functions write to rom.Image, so nothing they do reaches the stage until this is
    // called. Loading also drops the markers around the new map.
    romgen::loadInto(p.run.rom.Image, p.run.BUFFER);
    p.before = snapshot(p.run.BUFFER);
  }
  Placement& p;
  uint32_t S = 0;
};

TEST(MapPlacement, AlternateHeaderRulesOfTheScene) {
  struct Case {
    const char* name;
    std::function<void(HandScene&)> setup;
    std::vector<uint32_t> repaired;  // alternate map lists whose entry 1 is rewritten
  };
  // Map 1 needs a list with at least two entries. Words are taken in order: zero and unusable
  // headers are skipped, while a word of another segment or one outside the scene stops the
  // reading, so valid words after it go unused.
  const std::vector<Case> cases = {
      {"end command as the 32nd command: accepted",
       [](HandScene& h) {
         // One map list command, 30 fillers and the end command make 32, the longest header that
         // is accepted.
         h.header(0x300, 0x240, 3, 30);
         h.altList({0x02000300});
       },
       {0x240}},
      {"end command as the 33rd command: not accepted",
       [](HandScene& h) {
         h.header(0x300, 0x240, 3, 31);
         h.altList({0x02000300});
       },
       {}},
      {"a zero word is passed over", [](HandScene& h) { h.altList({0, 0x02000300, 0x02000500}); },
       {0x240, 0x260}},
      {"a word of segment 0x03 ends the list",
       [](HandScene& h) { h.altList({0x02000300, 0x03000500, 0x02000700}); }, {0x240}},
      {"a word past the scene's size ends the list",
       [](HandScene& h) { h.altList({0x02001000, 0x02000300}); }, {}},
      {"a map list too short for the map is passed over",
       [](HandScene& h) {
         h.header(0x300, 0x240, 1, 0);
         // A count of 2 is just enough for map 1, whereas the header above, with a count of 1, has
         // no entry for it.
         h.header(0x500, 0x260, 2, 0);
         h.altList({0x02000300, 0x02000500});
       },
       {0x260}},
      {"an alternate header without a map list changes nothing",
       [](HandScene& h) {
         // The header's first command becomes its end. Reading goes on with the next word, so the
         // second header's list is still repaired.
         putCommand(h.p.run.rom.Image, h.S + 0x300, CMD_END, 0, 0);
         h.altList({0x02000300, 0x02000500});
       },
       {0x260}},
      {"only an alternate header's first map list command counts",
       [](HandScene& h) {
         Image& I = h.p.run.rom.Image;
         putCommand(I, h.S + 0x300, CMD_MAP_LIST, 3, 0x02000240);
         // Were the last command to count, as it does for alternate header lists, the list at
         // 0x280 would be repaired instead.
         putCommand(I, h.S + 0x308, CMD_MAP_LIST, 3, 0x02000280);
         putCommand(I, h.S + 0x310, CMD_END, 0, 0);
         h.altList({0x02000300});
       },
       {0x240}},
      {"the last alternate header list command counts",
       [](HandScene& h) {
         Image& I = h.p.run.rom.Image;
         // Takes the place of the main header's end command, so a new end follows it. The list at
         // 0x100 names the header at 0x300, the one at 0x120 the header at 0x500; repairing 0x260
         // alone shows that the later list replaces the earlier.
         putCommand(I, h.S + 16, CMD_ALT_HEADERS, 0, 0x02000120);
         putCommand(I, h.S + 24, CMD_END, 0, 0);
         h.altList({0x02000300});
         put32(I, h.S + 0x120, 0x02000500);
       },
       {0x260}},
      {"an alternate header sharing the main list",
       [](HandScene& h) {
         // The same entry is then reached twice and must end up with the same values as after one
         // repair.
         h.header(0x300, HandScene::kMainList, 3, 0);
         h.altList({0x02000300});
       },
       {HandScene::kMainList}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(0, false), 0);
    HandScene scene(p);
    // The order is fixed: default scene, changes for the case, then load, so that the snapshot
    // describes what the stage receives.
    c.setup(scene);
    scene.load();
    const auto [result, out] = p.place();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    Image want = p.copied();
    p.putEntry(want, HandScene::kMainList);
    for (uint32_t list : c.repaired) p.putEntry(want, list);
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), want), "");
  }
}

TEST(MapPlacement, StructuresOutsideTheImageEndTheRunWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(HandScene&)> setup;
  };
  const std::vector<Case> cases = {
      {"main map list entry past the image", [](HandScene& h) { h.p.run.TEMP.MapPtr = 0xFFFF00; }},
      {"main header runs off the image end",
       [](HandScene& h) {
         // Zero commands from S to the image end.
         Image& I = h.p.run.rom.Image;
         // The main header and everything from 0x300 on become zero commands. The lists between
         // them stay, and the case relies on none of their words being read as an end command.
         std::fill(I.begin() + h.S, I.begin() + h.S + 0x100, 0);
         std::fill(I.begin() + h.S + 0x300, I.end(), 0);
       }},
      {"alternate header list past the image",
       [](HandScene& h) { putCommand(h.p.run.rom.Image, h.S, CMD_ALT_HEADERS, 0, 0x02FFFFF0); }},
      {"alternate header past the image",
       [](HandScene& h) {
         // The scene is declared larger because an offset beyond its size would merely end the
         // list without an error. Now 0xFFFF00 counts as inside the scene, and the image's end is
         // what stops the walk.
         h.p.run.TEMP.SceneEndingOff = h.S + 0x1000000;
         h.altList({0x02FFFF00});
       }},
      {"alternate header's map list entry past the image",
       [](HandScene& h) {
         // The header itself is readable; it is the entry its map list points to that lies beyond
         // the image.
         h.header(0x300, 0xFFFF00, 3, 0);
         h.altList({0x02000300});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(threeMaps(0, false), 0);
    HandScene scene(p);
    // Gives the cases a valid alternate header by default; those about the list replace it.
    scene.altList({0x02000300});
    c.setup(scene);
    scene.load();
    const auto [result, out] = p.place();
    EXPECT_EQ(result, kOutsideImage);
    EXPECT_EQ(lineCount(out), 1) << out;
    EXPECT_NE(out.find("lies outside the ROM image!\n"), std::string::npos) << out;
    // Every walk comes before the first write: a refused move changes nothing.
    EXPECT_EQ(difference(snapshot(p.run.BUFFER), p.before), "");
  }
}

TEST(MapPlacement, RefusesAMapThatWouldNotEndInsideTheImage) {
  Placement p(threeMaps(0, false), 0);
  // The map would end exactly one byte past the image. The stage must find this out before it
  // clears the old map, since otherwise the refusal would cost the old data.
  p.run.Choice.InjectionOff = p.run.BUFFER.getSIZE() - p.run.MAP_BUFFER.getSIZE() + 1;
  const auto [result, out] = p.place();
  EXPECT_EQ(result, kOutsideImage);
  EXPECT_EQ(lineCount(out), 1) << out;
  EXPECT_EQ(difference(snapshot(p.run.BUFFER), p.before), "");
}

TEST(MapFits, EndsInsideTheImageWithoutWrapping) {
  struct Case {
    const char* name;
    uint32_t off;
    uint32_t mapSize;
    bool fits;
  };
  const uint32_t size = 0x1000;
  // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would look like an end inside the image, so
  // the test must not rely on the plain sum. An empty map may start at the very end, as it
  // occupies no byte.
  const std::vector<Case> cases = {
      {"ends at the image end", size - 0x100, 0x100, true},
      {"one byte past it", size - 0xFF, 0x100, false},
      {"an empty map at the image end", size, 0, true},
      {"a sum that would wrap", 0xFFFFFFF0, 0x20, false},
  };
  DynamicArray BUFFER(size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicArray MAP_BUFFER(0);
    MAP_BUFFER.setMEMBLOCK(c.mapSize);
    EXPECT_EQ(mapFitsAt(c.off, BUFFER, MAP_BUFFER), c.fits);
  }
}

// ---------------------------------------------------------------------------
// The four stages in order, as a detailed interactive run calls them.

TEST(Stages, DetailedRunGrowsTheLastMapInPlace) {
  // Map 1 is placed last in the image, which is what lets the finder return its old start.
  StageRun run(sceneFiveWith({mapWith(5, {0x0010}), mapWith(2, {0x0011})}), 5, 1);
  run.addActors(3);
  run.Choice.Verbose = 'Y';
  run.Choice.FileTableFix = 'Y';
  const Image before = run.rom.Image;
  std::string out;
  {
    CaptureStdout capture;
    // The stages hand their results on: the list goes into LIST_BUFFER, the grown map into
    // MAP_BUFFER, its place into Choice.InjectionOff, and the last stage writes it back to BUFFER.
    // None can be skipped or moved.
    ASSERT_EQ(getActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER), 0);
    moveActObjList(run.Choice, run.TEMP, run.BUFFER, run.LIST_BUFFER, run.MAP_BUFFER);
    ASSERT_NE(run.MAP_BUFFER.getAddress(), nullptr);
    findFreeSpace(run.Choice, run.TEMP, run.BUFFER, run.MAP_BUFFER);
    ASSERT_EQ(run.Choice.InjectionOff, run.map.Start);  // the last thing in the ROM
    ASSERT_EQ(moveMapFile(run.Choice, run.TEMP, run.BUFFER, run.MAP_BUFFER), 0);
    out = capture.text();
  }
  EXPECT_NE(out.find("Automated Injection Offset : " + hex(run.map.Start) + "\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Fixing map pointers in scene file at " + hex(run.scene.Start + run.scene.MapList + 8)),
            std::string::npos)
      << out;

  const uint32_t N = run.MAP_BUFFER.getSIZE();
  Image want = before;
  // Old and new map begin at the same offset, so clearing has to come before copying. The other
  // way round, the first 0x460 bytes of the new map would be wiped.
  zero(want, run.map.Start, run.mapSize());
  copyInto(want, run.map.Start, snapshot(run.MAP_BUFFER));
  put32(want, run.scene.Start + run.scene.MapList + 8, run.map.Start);
  // The start word keeps its value and the end word grows: 2 + 3 = 5 actors take 0x50 bytes, so
  // the map now ends 0x4B0 bytes after its start.
  put32(want, run.scene.Start + run.scene.MapList + 12, run.map.Start + N);
  putFileEntry(want, static_cast<uint32_t>(run.map.FileTableIndex), run.map.Start, run.map.Start + N,
               run.map.Start, 0);
  EXPECT_EQ(difference(snapshot(run.BUFFER), want), "");
}

}  // namespace
