// The scene lookup, the alternate header reader and the map header scan, over
// synthetic images, on the engine's own stages: what they read, the lines
// they write to the stream they are handed (and the number format they leave
// on it for the next stage) and how they refuse structures that lie outside
// the image.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <ios>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rom_layout.h"
#include "run_records.h"
#include "scene_analysis.h"
#include "synthetic_rom.h"

namespace {

using romgen::Command;
using romgen::put32;
using romgen::put8;

// Every test works on scene 5, rebuilt by hand in the free space after the
// generator's minimal scenes: a scene file naming 16 maps, each map file
// kMapSpacing bytes long with a main header that is only an end command.
constexpr int kSceneNo = 5;
// The start lies beyond the generator's own data and below the end of its free tail; SetUp asserts
// both, so a change in the generator shows up there first.
constexpr uint32_t kScene = 0xBB1000;
// The end is only a value in the scene table. The gap from here to kMaps at 0xBB2000 is free, and
// one test puts a second scene header in it.
constexpr uint32_t kSceneEnd = 0xBB1200;
// Sixteen entries of 8 bytes take 0x100 to 0x17F, inside the 0x200 bytes of the scene file. The
// bytes before 0x100 leave room for 32 header commands.
constexpr uint32_t kMapList = 0x100;
constexpr uint32_t kMaps = 0xBB2000;
// Also the standard file size of a map, so each map ends where the next begins.
constexpr uint32_t kMapSpacing = 0x2000;
constexpr int kMapCount = 16;

// The index may equal kMapCount, which gives the end of the last map, 0xBD2000. For the same
// reason mapStart(4) is also the end of map 3.
uint32_t mapStart(int Map) { return kMaps + kMapSpacing * static_cast<uint32_t>(Map); }

// Byte 0 is the code, byte 1 the count and bytes 4 to 7 the pointer, highest byte first. Its top
// byte is the segment: 0x02000120 is offset 0x120 in segment 2.
Command cmd(uint8_t Code, uint8_t Count, uint32_t Pointer) {
  return Command{Code,
                 Count,
                 0,
                 0,
                 static_cast<uint8_t>(Pointer >> 24),
                 static_cast<uint8_t>(Pointer >> 16),
                 static_cast<uint8_t>(Pointer >> 8),
                 static_cast<uint8_t>(Pointer)};
}
const Command kEnd = cmd(CMD_END, 0, 0);

// The generator runs once per process; the tests share the result by reference and change only
// copies.
const romgen::Rom& baseRom() {
  static const romgen::Rom rom = [] {
    romgen::RomSpec plan;
    // The tail has to reach from the end of the generated data past the last map at 0xBD2000.
    plan.FreeTail = 0x30000;
    return romgen::build(plan);
  }();
  return rom;
}

// No end command is added. A list without one runs on into whatever the image already holds there,
// which some of the edge cases depend on.
void putCommands(std::vector<uint8_t>& Image, uint32_t Off, const std::vector<Command>& Commands) {
  for (size_t k = 0; k < Commands.size(); ++k) {
    for (uint32_t b = 0; b < COMMAND_SIZE; ++b) {
      put8(Image, Off + static_cast<uint32_t>(COMMAND_SIZE * k) + b, Commands[k][b]);
    }
  }
}

// The range must lie inside the image: std::fill does not check, and writing past the vector is
// undefined.
void zero(std::vector<uint8_t>& Image, uint32_t Off, uint32_t Length) {
  std::fill(Image.begin() + Off, Image.begin() + Off + Length, 0);
}

void setScene(std::vector<uint8_t>& Image, int Scene, uint32_t Start, uint32_t End) {
  // Entries are 20 bytes apart, of which the start and end words are the first 8. Scene 12 is 240
  // bytes into the table, at 0xBA0CA0, as its report prints.
  const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Scene);
  put32(Image, entry, Start);
  put32(Image, entry + 4, End);
}

void setMapEntry(std::vector<uint8_t>& Image, int Map, uint32_t Start, uint32_t End) {
  // The entry goes to the fixed list at kScene + 0x100. A test that points the scene's map list
  // command elsewhere is not affected by this call.
  const uint32_t entry = kScene + kMapList + MAP_ENTRY_SIZE * static_cast<uint32_t>(Map);
  put32(Image, entry, Start);
  put32(Image, entry + 4, End);
}

// Built once and returned by value, so each caller can damage its copy without touching the next
// test.
std::vector<uint8_t> standardImage() {
  static const std::vector<uint8_t> standard = [] {
    std::vector<uint8_t> image = baseRom().Image;
    setScene(image, kSceneNo, kScene, kSceneEnd);
    // The pointer carries segment 2 as a scene file's own pointers do; the lookup has to drop it
    // to get 0x100.
    putCommands(image, kScene, {cmd(CMD_MAP_LIST, kMapCount, 0x02000000 | kMapList), kEnd});
    for (int m = 0; m < kMapCount; ++m) {
      setMapEntry(image, m, mapStart(m), mapStart(m) + kMapSpacing);
      // A bare end command is the smallest valid header: scanning an untouched map succeeds and
      // finds no lists.
      putCommands(image, mapStart(m), {kEnd});
    }
    return image;
  }();
  return standard;
}

// The defaults give the quiet run on map 0's main header. A MapScanningOff of 0 is the main header
// because offsets count from the start of the map file.
Selection choice(int Map = 0, char Verbose = 'N', uint32_t MapScanningOff = 0) {
  Selection c;
  c.Scene = kSceneNo;
  c.Map = Map;
  c.Verbose = Verbose;
  c.MapScanningOff = MapScanningOff;
  return c;
}

std::string hex(uint32_t Value) {
  std::ostringstream text;
  // The prefix is written by hand because showbase leaves it off for zero. Refusal lines print
  // 0x0, while the reports, which use the stream's flag, print a bare 0.
  text << "0x" << std::hex << Value;
  return text.str();
}

// The offset is the place in the whole image where reading failed, which need not be the start of
// the structure named in What.
std::string outsideLine(const std::string& What, uint32_t Off) {
  return What + " at " + hex(Off) + " lies outside the ROM image!\n";
}

class SceneAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If either bound fails, the test body does not run, so no helper writes over generated data
    // or past the image's end.
    ASSERT_LE(baseRom().DataEnd, kScene);
    ASSERT_GE(baseRom().Image.size(), mapStart(kMapCount));
    // A fresh copy for each test; tests with a table of cases assign it again for every case.
    image = standardImage();
  }

  // The stages read the buffer, not the vector. A change to image after this call has no effect
  // until it is loaded again.
  void load() { romgen::loadInto(image, buffer); }

  // Loads the image and looks up scene 5 quietly.
  LevelInfo lookup() {
    // Loads first, so callers finish their changes to image and then call this. The map stages
    // need the record it returns: they find the map list through SceneOff and MapPtr.
    load();
    LevelInfo temp(0, 0, 0, 0, 0, 0);
    std::ostringstream quiet;
    // An expectation and not an assertion, since the function returns a value: a failed lookup is
    // reported and the test carries on with the record as it is.
    EXPECT_EQ(lookUpScene(quiet, choice(), temp, buffer), StageResult::Done);
    EXPECT_EQ(quiet.str(), "");
    return temp;
  }

  std::vector<uint8_t> image;
  // Starts without a block; load fills it before a stage runs on it.
  DynamicArray buffer{0};
};

// ---------------------------------------------------------------- scene lookup

TEST_F(SceneAnalysisTest, SceneLookupTakesTheLastMapListCommandBeforeTheEnd) {
  struct Case {
    const char* Name;
    std::vector<Command> Header;
    int32_t NoMap;
    uint32_t MapPtr;
  };
  // The record starts with NoMap 7 and MapPtr 0x77: a walk that finds no 0x04
  // command leaves them.
  const Case cases[] = {
      {"end command first", {kEnd, cmd(CMD_MAP_LIST, 3, 0x02000120)}, 7, 0x77},
      {"no map list command",
       {cmd(CMD_ALT_HEADERS, 0, 0x02000040), cmd(CMD_ACTOR_LIST, 3, 0x02000050), cmd(CMD_OBJECT_LIST, 2, 0x02000060),
        kEnd},
       7,
       0x77},
      {"one map list command", {cmd(0x15, 0, 0), cmd(CMD_MAP_LIST, 3, 0x02000120), kEnd}, 3, 0x120},
      {"the later command wins",
       {cmd(CMD_MAP_LIST, 3, 0x02000120), cmd(0x00, 0, 0), cmd(CMD_MAP_LIST, 9, 0x020001A0), kEnd},
       9,
       0x1A0},
      {"commands after the end are not read",
       {cmd(CMD_MAP_LIST, 1, 0x02000100), kEnd, cmd(CMD_MAP_LIST, 5, 0x02000300)},
       1,
       0x100},
      {"segment 02 is dropped", {cmd(CMD_MAP_LIST, 1, 0x020001A0), kEnd}, 1, 0x1A0},
      {"segment 03 is dropped", {cmd(CMD_MAP_LIST, 1, 0x03000240), kEnd}, 1, 0x240},
      {"any segment is dropped", {cmd(CMD_MAP_LIST, 1, 0xFF123456), kEnd}, 1, 0x123456},
      {"count byte 255 is unsigned", {cmd(CMD_MAP_LIST, 255, 0x02000100), kEnd}, 255, 0x100},
      {"only the code byte ends the walk",
       {Command{0x01, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14}, cmd(CMD_MAP_LIST, 2, 0x02000140), kEnd},
       2,
       0x140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    image = standardImage();
    // Clears the standard header up to the map list, so that no command of it is left behind a
    // shorter header from the table.
    zero(image, kScene, kMapList);
    putCommands(image, kScene, c.Header);
    load();
    LevelInfo temp(0, 0, 0, 0, 0, 0);
    // Values that no header in the table would produce, so a field left alone can be told from one
    // written with 0.
    temp.NoMap = 7;
    temp.MapPtr = 0x77;
    std::ostringstream out;
    EXPECT_EQ(lookUpScene(out, choice(), temp, buffer), StageResult::Done);
    // The two offsets come from the scene table, so they are set even when the header names no map
    // list.
    EXPECT_EQ(temp.SceneOff, kScene);
    EXPECT_EQ(temp.SceneEndingOff, kSceneEnd);
    EXPECT_EQ(temp.NoMap, c.NoMap);
    // The last map list command before the end is the one that counts: with counts 3 and then 9
    // the record holds 9 and 0x1A0, not a sum or the first pair.
    EXPECT_EQ(temp.MapPtr, c.MapPtr);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(SceneAnalysisTest, SceneReportIsPrintedExactly) {
  // Scene 12: its number prints in decimal, its offsets in hexadecimal.
  setScene(image, 12, kScene, kScene + 0x40);
  putCommands(image, kScene, {cmd(CMD_ALT_HEADERS, 0, 0x02000040), cmd(CMD_MAP_LIST, 0x10, 0x020001A0), kEnd});
  // Bytes 2 and 3 of the second command, which cmd leaves at 0. The walk does not use them, but
  // the report prints all eight bytes of a row.
  put8(image, kScene + 10, 0xAB);
  put8(image, kScene + 11, 0xCD);
  load();
  LevelInfo temp(0, 0, 0, 0, 0, 0);
  Selection c = choice(0, 'Y');
  c.Scene = 12;
  std::ostringstream out;
  ASSERT_EQ(lookUpScene(out, c, temp, buffer), StageResult::Done);
  // Row bytes are hexadecimal, three columns wide and without a prefix, so 0x18 prints as " 18".
  // The end command gets no row. The map count 0x10 prints as decimal 16, and the pointer without
  // its segment.
  EXPECT_EQ(out.str(),
            "Scene Table Entry Offset : 0xba0ca0\n"
            "Scene 12 Starting Offset : 0xbb1000\n"
            "Scene 12 Ending Offset : 0xbb1040\n"
            "\n"
            "------------\n"
            "Scene Header\n"
            "------------\n"
            " 18  0  0  0  2  0  0 40\n"
            "  4 10 ab cd  2  0  1 a0\n"
            "------------\n"
            "\n"
            "Number of Maps : 16\n"
            "Pointer to Maps : 0x1a0\n"
            "\n");
  // The console is left in hexadecimal with the prefix on.
  EXPECT_EQ(out.flags() & std::ios::basefield, std::ios::hex);
  // The flags stay on the stream after the return, and the later reports print their numbers in
  // whatever form they find there.
  EXPECT_TRUE(out.flags() & std::ios::showbase);
}

TEST_F(SceneAnalysisTest, SceneReportOfAnEmptyHeaderHasNoRowsAndKeepsTheRecord) {
  struct Case {
    int Scene;
    const char* EntryLine;
  };
  // The lowest scene number and 109, the highest used here: 109 * 20 bytes past 0xBA0BB0 is
  // 0xBA1434.
  for (const Case& c :
       {Case{0, "Scene Table Entry Offset : 0xba0bb0\n"}, Case{109, "Scene Table Entry Offset : 0xba1434\n"}}) {
    SCOPED_TRACE(c.Scene);
    image = standardImage();
    // The header goes into the gap after the scene file. The end offset of 0 is accepted as it
    // stands, because the walk stops at the end command and not at that offset.
    setScene(image, c.Scene, kScene + 0x200, 0);
    putCommands(image, kScene + 0x200, {kEnd});
    load();
    LevelInfo temp(0, 0, 0, 0, 0, 0);
    // With no map list command these values survive the lookup, and the report prints them: it
    // shows the record, not only what was just read.
    temp.NoMap = 3;
    temp.MapPtr = 0;
    Selection s = choice(0, 'Y');
    s.Scene = c.Scene;
    std::ostringstream out;
    ASSERT_EQ(lookUpScene(out, s, temp, buffer), StageResult::Done);
    const std::string scene = std::to_string(c.Scene);
    // The zero offset and the zero pointer print without 0x although the prefix flag is on, since
    // showbase adds none to zero.
    EXPECT_EQ(out.str(), std::string(c.EntryLine) + "Scene " + scene +
                             " Starting Offset : 0xbb1200\n"
                             "Scene " +
                             scene +
                             " Ending Offset : 0\n"
                             "\n"
                             "------------\n"
                             "Scene Header\n"
                             "------------\n"
                             "------------\n"
                             "\n"
                             "Number of Maps : 3\n"
                             "Pointer to Maps : 0\n"
                             "\n");
  }
}

// ---------------------------------------------------------------- map header scan

TEST_F(SceneAnalysisTest, HeaderScanTakesTheLastListCommandOfEachKindBeforeTheEnd) {
  struct Case {
    const char* Name;
    // Offset of the scanned header inside the map file; 0 is the main header.
    uint32_t HeaderOff;
    std::vector<Command> Header;
    int32_t NoAct;
    uint32_t ActPtr;
    int32_t NoObj;
    uint32_t ObjPtr;
  };
  // The record starts with 9 / 0x99 actors and 8 / 0x88 objects; a walk that
  // finds no command of a kind leaves its two fields.
  const Case cases[] = {
      {"end command first", 0, {kEnd, cmd(CMD_ACTOR_LIST, 1, 0x03000010)}, 9, 0x99, 8, 0x88},
      {"object list only", 0, {cmd(CMD_OBJECT_LIST, 3, 0x03000200), kEnd}, 9, 0x99, 3, 0x200},
      {"actor list only", 0, {cmd(0x18, 0, 0x03000040), cmd(CMD_ACTOR_LIST, 4, 0x03000100), kEnd}, 4, 0x100, 8, 0x88},
      {"later commands win",
       0,
       {cmd(CMD_ACTOR_LIST, 2, 0x03000100), cmd(CMD_OBJECT_LIST, 3, 0x03000200), cmd(CMD_ACTOR_LIST, 4, 0x03000140),
        cmd(CMD_OBJECT_LIST, 5, 0x03000240), kEnd},
       4,
       0x140,
       5,
       0x240},
      {"segments are dropped",
       0,
       {cmd(CMD_ACTOR_LIST, 1, 0x03000240), cmd(CMD_OBJECT_LIST, 1, 0x020001A0), kEnd},
       1,
       0x240,
       1,
       0x1A0},
      {"count bytes 255 are unsigned",
       0,
       {cmd(CMD_ACTOR_LIST, 255, 0x03000300), cmd(CMD_OBJECT_LIST, 255, 0x03000400), kEnd},
       255,
       0x300,
       255,
       0x400},
      {"only the code byte ends the walk",
       0,
       {Command{0x0A, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14}, cmd(CMD_OBJECT_LIST, 6, 0x03000180), kEnd},
       9,
       0x99,
       6,
       0x180},
      {"commands after the end are not read",
       0,
       {cmd(CMD_ACTOR_LIST, 1, 0x03000100), kEnd, cmd(CMD_OBJECT_LIST, 2, 0x03000200)},
       1,
       0x100,
       8,
       0x88},
      // The main header holds different commands; only the one at 0x1A0 counts.
      {"header at file offset 0x1a0", 0x1A0, {cmd(CMD_ACTOR_LIST, 6, 0x03000300), kEnd}, 6, 0x300, 8, 0x88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    image = standardImage();
    // Marks the main header with counts 77 and 66, so that a scan which ignored the chosen offset
    // would be caught by its values.
    if (c.HeaderOff != 0) {
      putCommands(image, mapStart(3),
                  {cmd(CMD_ACTOR_LIST, 77, 0x03000777), cmd(CMD_OBJECT_LIST, 66, 0x03000666), kEnd});
    }
    putCommands(image, mapStart(3) + c.HeaderOff, c.Header);
    // Has to follow the writes above, as it is the call that loads the image.
    LevelInfo temp = lookup();
    // Each kind has its own starting values, so a header with only an object list must change
    // those two fields and leave 9 and 0x99.
    temp.NoAct = 9;
    temp.ActPtr = 0x99;
    temp.NoObj = 8;
    temp.ObjPtr = 0x88;
    std::ostringstream out;
    EXPECT_EQ(scanMapHeader(out, choice(3, 'N', c.HeaderOff), temp, buffer), StageResult::Done);
    // The scan reads the map list entry itself, so it does not depend on the alternate header
    // stage having run before it.
    EXPECT_EQ(temp.MapOff[0], mapStart(3));
    EXPECT_EQ(temp.MapOff[1], mapStart(4));
    EXPECT_EQ(temp.NoAct, c.NoAct);
    EXPECT_EQ(temp.ActPtr, c.ActPtr);
    EXPECT_EQ(temp.NoObj, c.NoObj);
    EXPECT_EQ(temp.ObjPtr, c.ObjPtr);
    EXPECT_EQ(out.str(), "");
  }
}

// Map 15 has an alternate header list naming headers at 0x200, 0 (the main
// header itself) and 0x1a0; the one at 0x1a0 lists objects, then actors.
void buildMap15(std::vector<uint8_t>& Image) {
  const uint32_t map = mapStart(15);
  // The main header names a list at 0x100 and no actors or objects, so counts found in a scan of
  // map 15 can only come from the header at 0x1A0.
  putCommands(Image, map, {cmd(CMD_ALT_HEADERS, 0, 0x03000100), kEnd});
  // Three words are written and the ones after them are zero. Zero words are skipped, so the list
  // yields three headers without needing a terminator.
  put32(Image, map + 0x100, 0x03000200);
  put32(Image, map + 0x104, 0x03000000);
  put32(Image, map + 0x108, 0x030001A0);
  putCommands(Image, map + 0x200, {kEnd});
  // Objects come before actors here, while the report prints actors first: its summary follows the
  // record and not the order of the commands.
  putCommands(Image, map + 0x1A0, {cmd(CMD_OBJECT_LIST, 1, 0x03000260), cmd(CMD_ACTOR_LIST, 2, 0x03000240), kEnd});
}

TEST_F(SceneAnalysisTest, ReportsCarryTheConsoleFormatFromStageToStage) {
  buildMap15(image);
  load();
  LevelInfo temp(0, 0, 0, 0, 0, 0);
  std::ostringstream out;
  ASSERT_EQ(lookUpScene(out, choice(15, 'Y'), temp, buffer), StageResult::Done);
  // Marks where the next report begins, since the stages share one stream and each is compared on
  // its own.
  const size_t afterScene = out.str().size();

  ASSERT_EQ(readMapAlternateHeaders(out, choice(15, 'Y'), temp, buffer), StageResult::Done);
  const size_t afterAlternates = out.str().size();
  // The stage prints in hexadecimal with the prefix it inherits from the scene report. The entry
  // naming the main header shows as a bare 0.
  EXPECT_EQ(out.str().substr(afterScene),
            "\n"
            "-----------------\n"
            "Alternate Headers\n"
            "-----------------\n"
            "0x200\n"
            "0\n"
            "0x1a0\n"
            "-----------------\n"
            "Number of Alternate Headers: 3\n"
            "\n");
  // Decimal, the prefix still on.
  EXPECT_EQ(out.flags() & std::ios::basefield, std::ios::dec);
  EXPECT_TRUE(out.flags() & std::ios::showbase);

  // Guards the index 2 used in the next line.
  ASSERT_EQ(temp.AltHeaderPtr.size(), 3u);
  // Takes the offset from the record as the program's next stage would: entry 2 is 0x1A0, the
  // third word of the list.
  ASSERT_EQ(scanMapHeader(out, choice(15, 'Y', temp.AltHeaderPtr[2]), temp, buffer), StageResult::Done);
  EXPECT_EQ(out.str().substr(afterAlternates),
            "Map 0xf Starting Offset : 0xbd0000\n"
            "Map 0xf Ending Offset : 0xbd2000\n"
            "Map 0xf Header Offset : 0x1a0\n"
            "\n"
            "----------------\n"
            "Map Header 1a0\n"
            "----------------\n"
            "  b  1  0  0  3  0  2 60\n"
            "  1  2  0  0  3  0  2 40\n"
            "----------------\n"
            "Number of Actors : 2\n"
            "Number of Objects : 1\n"
            "Pointer to Actor List : 0x240\n"
            "Pointer to Object List : 0x260\n"
            "\n");
  // The map number printed as 0xf shows the stage switching to hexadecimal before its first
  // number, as it was handed a decimal stream.
  EXPECT_EQ(out.flags() & std::ios::basefield, std::ios::hex);
  EXPECT_TRUE(out.flags() & std::ios::showbase);
}

TEST_F(SceneAnalysisTest, MapReportsOnAFreshConsoleSetOnlyTheBase) {
  buildMap15(image);
  LevelInfo temp = lookup();
  {
    // Run alone, the alternate header report prints its entries without the
    // prefix: it sets the base only.
    std::ostringstream out;
    // The same list as in the test above on a stream of its own: 200 instead of 0x200, because no
    // scene report has turned the prefix on.
    ASSERT_EQ(readMapAlternateHeaders(out, choice(15, 'Y'), temp, buffer), StageResult::Done);
    EXPECT_EQ(out.str(),
              "\n-----------------\nAlternate Headers\n-----------------\n"
              "200\n0\n1a0\n"
              "-----------------\nNumber of Alternate Headers: 3\n\n");
    // The stage does not turn the flag on itself, so a scan after it on this stream would print
    // without prefixes too.
    EXPECT_FALSE(out.flags() & std::ios::showbase);
  }
  struct Case {
    int Map;
    const char* Text;
  };
  const Case cases[] = {
      {15,
       "Map f Starting Offset : bd0000\n"
       "Map f Ending Offset : bd2000\n"
       "Map f Header Offset : 0\n"
       "\n"
       "----------------\n"
       "Map Header 0\n"
       "----------------\n"
       " 18  0  0  0  3  0  1  0\n"
       "----------------\n"
       "Number of Actors : 0\n"
       "Number of Objects : 0\n"
       "Pointer to Actor List : 0\n"
       "Pointer to Object List : 0\n"
       "\n"},
      {0,
       "Map 0 Starting Offset : bb2000\n"
       "Map 0 Ending Offset : bb4000\n"
       "Map 0 Header Offset : 0\n"
       "\n"
       "----------------\n"
       "Map Header 0\n"
       "----------------\n"
       "----------------\n"
       "Number of Actors : 0\n"
       "Number of Objects : 0\n"
       "Pointer to Actor List : 0\n"
       "Pointer to Object List : 0\n"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Map);
    // A new record for each map, so the zero counts in the report are not left over from the
    // previous one.
    LevelInfo fresh = lookup();
    std::ostringstream out;
    // Map 15 has a row for its alternate header command though the scan takes nothing from it; map
    // 0 holds only an end command, so its two rules stand together.
    ASSERT_EQ(scanMapHeader(out, choice(c.Map, 'Y'), fresh, buffer), StageResult::Done);
    EXPECT_EQ(out.str(), c.Text);
  }
}

TEST_F(SceneAnalysisTest, MapZeroPrintsBareAfterTheSceneReport) {
  // A command with count 0 and offset 0: the record ends up as if there were no command, but the
  // row is still printed.
  putCommands(image, mapStart(0), {cmd(CMD_ACTOR_LIST, 0, 0x03000000), kEnd});
  load();
  LevelInfo temp(0, 0, 0, 0, 0, 0);
  std::ostringstream out;
  ASSERT_EQ(lookUpScene(out, choice(0, 'Y'), temp, buffer), StageResult::Done);
  const size_t afterScene = out.str().size();
  ASSERT_EQ(scanMapHeader(out, choice(0, 'Y'), temp, buffer), StageResult::Done);
  // The prefix is on, as the offsets show, yet map number, header offset and both pointers are 0
  // and print bare.
  EXPECT_EQ(out.str().substr(afterScene),
            "Map 0 Starting Offset : 0xbb2000\n"
            "Map 0 Ending Offset : 0xbb4000\n"
            "Map 0 Header Offset : 0\n"
            "\n"
            "----------------\n"
            "Map Header 0\n"
            "----------------\n"
            "  1  0  0  0  3  0  0  0\n"
            "----------------\n"
            "Number of Actors : 0\n"
            "Number of Objects : 0\n"
            "Pointer to Actor List : 0\n"
            "Pointer to Object List : 0\n"
            "\n");
}

TEST_F(SceneAnalysisTest, VerboseOtherThanYPrintsNothingAndLeavesTheFormat) {
  buildMap15(image);
  // The zero character stands for a choice never made: only 'Y' turns the reports on.
  for (char verbose : {'N', '\0'}) {
    SCOPED_TRACE(int(verbose));
    load();
    LevelInfo temp(0, 0, 0, 0, 0, 0);
    std::ostringstream out;
    // Taken before the first stage, so one comparison at the end covers the three stages together.
    const std::ios::fmtflags before = out.flags();
    EXPECT_EQ(lookUpScene(out, choice(15, verbose), temp, buffer), StageResult::Done);
    EXPECT_EQ(readMapAlternateHeaders(out, choice(15, verbose), temp, buffer), StageResult::Done);
    // Silence must not change the work: the three headers are found as in a detailed run.
    EXPECT_EQ(temp.NoAltHeader, 3);
    EXPECT_EQ(scanMapHeader(out, choice(15, verbose, 0x1A0), temp, buffer), StageResult::Done);
    EXPECT_EQ(temp.NoAct, 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(out.flags(), before);
  }
}

// ---------------------------------------------------------------- alternate headers

TEST_F(SceneAnalysisTest, AlternateHeaderListStopsAtAForeignWordAndKeepsHeadersEndingWithin32Commands) {
  struct Case {
    const char* Name;
    std::vector<uint32_t> AltCommands;                              // pointer words of the main header's 0x18 commands
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> Lists;  // file offset, words
    std::vector<std::pair<uint32_t, uint32_t>> Ends;                // header file offset, number of its end command
    // Sets the end word of the map entry. The list stops at an offset equal to or above this size,
    // so it decides how far a list is followed.
    uint32_t FileSize;
    StageResult Result;
    // The offset of the list named by the last 0x18 command. It stays set when the list yields no
    // header, and is 0 when there is no list.
    uint32_t AltPtr;
    std::vector<uint32_t> Headers;
  };
  const uint32_t kSize = kMapSpacing;
  std::vector<uint32_t> fourteen;
  std::vector<uint32_t> thirteen;
  std::vector<std::pair<uint32_t, uint32_t>> fourteenEnds;
  // Headers at 0x200 to 0x1C00, inside the 0x2000 bytes of the file and each ending at once. The
  // fourteenth would be accepted if it were read, so its absence can only come from the word
  // limit.
  for (uint32_t k = 1; k <= 14; ++k) {
    fourteen.push_back(0x03000000 | (0x200 * k));
    if (k <= 13) thirteen.push_back(0x200 * k);
    fourteenEnds.emplace_back(0x200 * k, 0);
  }
  const Case cases[] = {
      {"no 0x18 command", {}, {}, {}, kSize, StageResult::NotFound, 0, {}},
      {"a 0x18 command naming offset 0 is no list",
       {0x03000000},
       {{0x100, {0x03000200}}},
       {{0x200, 0}},
       kSize,
       StageResult::NotFound,
       0,
       {}},
      {"a first word of another segment ends the list",
       {0x03000100},
       {{0x100, {0x02000200, 0x03000400}}},
       {{0x200, 0}, {0x400, 0}},
       kSize,
       StageResult::NotFound,
       0x100,
       {}},
      {"zero word skipped, other segment stops, the word after it unread",
       {0x03000100},
       {{0x100, {0x03000200, 0, 0x03000400, 0x01000600, 0x03000800}}},
       {{0x200, 0}, {0x400, 3}, {0x600, 0}, {0x800, 0}},
       kSize,
       StageResult::Done,
       0x100,
       {0x200, 0x400}},
      {"zero words take no number",
       {0x03000100},
       {{0x100, {0, 0x03000200, 0, 0, 0x03000400}}},
       {{0x200, 1}, {0x400, 0}},
       kSize,
       StageResult::Done,
       0x100,
       {0x200, 0x400}},
      {"end command as 32nd command accepted, as 33rd not, the next word still read",
       {0x03000100},
       {{0x100, {0x03000200, 0x03000400, 0x03000600}}},
       {{0x200, 31}, {0x400, 32}, {0x600, 0}},
       kSize,
       StageResult::Done,
       0x100,
       {0x200, 0x600}},
      {"no accepted header",
       {0x03000100},
       {{0x100, {0x03000200}}},
       {{0x200, 40}},
       kSize,
       StageResult::NotFound,
       0x100,
       {}},
      {"13 words read, the 14th never",
       {0x03000100},
       {{0x100, fourteen}},
       fourteenEnds,
       0x2000,
       StageResult::Done,
       0x100,
       thirteen},
      {"offset equal to the file size stops",
       {0x03000100},
       {{0x100, {0x03000200, 0x03001000, 0x03000400}}},
       {{0x200, 0}, {0x400, 0}},
       0x1000,
       StageResult::Done,
       0x100,
       {0x200}},
      {"offset one below the file size is examined",
       {0x03000100},
       {{0x100, {0x03000FFF, 0x03000400}}},
       {{0xFFF, 0}, {0x400, 0}},
       0x1000,
       StageResult::Done,
       0x100,
       {0xFFF, 0x400}},
      {"03 00 00 00 names the main header",
       {0x03000100},
       {{0x100, {0x03000200, 0x03000000}}},
       {{0x200, 0}},
       kSize,
       StageResult::Done,
       0x100,
       {0x200, 0}},
      {"the later 0x18 command wins",
       {0x03000100, 0x03000180},
       {{0x100, {0x03000200}}, {0x180, {0x03000400}}},
       {{0x200, 0}, {0x400, 0}},
       kSize,
       StageResult::Done,
       0x180,
       {0x400}},
      {"the 0x18 segment is dropped",
       {0x7F000100},
       {{0x100, {0x03000200}}},
       {{0x200, 0}},
       kSize,
       StageResult::Done,
       0x100,
       {0x200}},
      {"a header may end past the end of its map file",
       {0x03000100},
       {{0x100, {0x03000FF8}}},
       {{0xFF8, 5}},
       0x1000,
       StageResult::Done,
       0x100,
       {0xFF8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    image = standardImage();
    const uint32_t map = mapStart(2);
    // Changes only the size on record. The bytes behind a shortened file are still in the image,
    // which lets a header at 0xFF8 end at 0x1020 although its file stops at 0x1000.
    setMapEntry(image, 2, map, map + c.FileSize);
    std::vector<Command> main;
    // One command per pointer word, in order, so a case with two of them tests that the last one
    // counts.
    for (uint32_t pointer : c.AltCommands) main.push_back(cmd(CMD_ALT_HEADERS, 0, pointer));
    main.push_back(kEnd);
    putCommands(image, map, main);
    for (const auto& [at, words] : c.Lists) {
      for (size_t w = 0; w < words.size(); ++w) put32(image, map + at + 4 * static_cast<uint32_t>(w), words[w]);
    }
    // Only the code byte is written; the zero bytes before it read as commands of code 0. End
    // number 31 puts it at 0x200 + 248 as the 32nd command, the last place accepted, and number 32
    // is one too late.
    for (const auto& [at, end] : c.Ends) put8(image, map + at + COMMAND_SIZE * end, CMD_END);

    LevelInfo temp = lookup();
    std::ostringstream out;
    // Finding nothing is a result of its own, apart from Done and from a structure outside the
    // image, and it prints no line in a quiet run.
    EXPECT_EQ(readMapAlternateHeaders(out, choice(2), temp, buffer), c.Result);
    EXPECT_EQ(temp.MapOff[0], map);
    EXPECT_EQ(temp.MapOff[1], map + c.FileSize);
    EXPECT_EQ(temp.AltPtr, c.AltPtr);
    // Order, zeros and the main header's offset 0 matter, so the whole vector is compared and not
    // just its size.
    EXPECT_EQ(temp.AltHeaderPtr, c.Headers);
    EXPECT_EQ(temp.NoAltHeader, static_cast<int32_t>(c.Headers.size()));
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(SceneAnalysisTest, AcceptedHeadersAreAppendedToThoseAlreadyKnown) {
  buildMap15(image);
  LevelInfo temp = lookup();
  // The list and its count have to be set together, as the stage counts on from what the record
  // already holds.
  temp.AltHeaderPtr = {0x55};
  temp.NoAltHeader = 1;
  std::ostringstream out;
  EXPECT_EQ(readMapAlternateHeaders(out, choice(15), temp, buffer), StageResult::Done);
  EXPECT_EQ(temp.AltHeaderPtr, (std::vector<uint32_t>{0x55, 0x200, 0, 0x1A0}));
  // One known header and three accepted ones. Running the stage twice on a record would therefore
  // list its headers twice.
  EXPECT_EQ(temp.NoAltHeader, 4);
}

// ---------------------------------------------------------------- the image's edges

TEST_F(SceneAnalysisTest, StructuresEndingExactlyAtTheImageEndAreRead) {
  const uint32_t size = static_cast<uint32_t>(image.size());
  {
    SCOPED_TRACE("scene header whose end command is the image's last byte");
    image = standardImage();
    // Two commands of 8 bytes and one single byte make 17. An end command needs only its code byte
    // inside the image, not its full 8 bytes.
    setScene(image, kSceneNo, size - 17, size);
    putCommands(image, size - 17, {cmd(CMD_MAP_LIST, 4, 0x02000010), cmd(0x00, 0, 0)});
    put8(image, size - 1, CMD_END);
    load();
    LevelInfo temp(0, 0, 0, 0, 0, 0);
    std::ostringstream out;
    EXPECT_EQ(lookUpScene(out, choice(), temp, buffer), StageResult::Done);
    EXPECT_EQ(temp.NoMap, 4);
    EXPECT_EQ(out.str(), "");
  }
  {
    SCOPED_TRACE("the 13 list words fill the image to its end");
    image = standardImage();
    // The main header takes 0x10 bytes and 13 words take 0x34, together 0x44. A reader that
    // fetched a fourteenth word would leave the image.
    const uint32_t map = size - 0x44;
    setMapEntry(image, 0, map, size);
    putCommands(image, map, {cmd(CMD_ALT_HEADERS, 0, 0x03000010), kEnd});
    // Each word names the main header, which is valid, so neither a foreign segment nor a bad
    // header stops the list before its limit.
    for (uint32_t w = 0; w < ALT_LIST_WORDS; ++w) put32(image, map + 0x10 + 4 * w, 0x03000000);
    LevelInfo temp = lookup();
    std::ostringstream out;
    EXPECT_EQ(readMapAlternateHeaders(out, choice(0), temp, buffer), StageResult::Done);
    // Repeated offsets are kept: the same header named 13 times is listed 13 times.
    EXPECT_EQ(temp.AltHeaderPtr, std::vector<uint32_t>(13, 0));
    EXPECT_EQ(out.str(), "");
  }
  {
    SCOPED_TRACE("a candidate header whose end command is the image's last byte");
    image = standardImage();
    const uint32_t map = size - 0x100;
    // The file size is 0x100, so the candidate's offset 0xC7 is below it and gets examined.
    setMapEntry(image, 0, map, size);
    putCommands(image, map, {cmd(CMD_ALT_HEADERS, 0, 0x03000010), kEnd});
    put32(image, map + 0x10, 0x030000C7);  // header at size - 0x39: its 8th command code is the last byte
    put8(image, size - 1, CMD_END);
    LevelInfo temp = lookup();
    std::ostringstream out;
    EXPECT_EQ(readMapAlternateHeaders(out, choice(0), temp, buffer), StageResult::Done);
    EXPECT_EQ(temp.AltHeaderPtr, std::vector<uint32_t>{0xC7});
  }
  {
    SCOPED_TRACE("scene 109's entry is the image's last 8 bytes");
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * 109;
    image = standardImage();
    // The scene file goes below the table, because the cut that follows removes everything behind
    // the entry.
    setScene(image, 109, 0x100000, 0x100010);
    putCommands(image, 0x100000, {cmd(CMD_MAP_LIST, 1, 0x02000008), kEnd});
    // Keeps the start and end words, the 8 bytes the lookup needs. The rest of the 20-byte entry
    // may be missing.
    image.resize(entry + 8);
    load();
    LevelInfo temp(0, 0, 0, 0, 0, 0);
    Selection s = choice();
    s.Scene = 109;
    std::ostringstream out;
    EXPECT_EQ(lookUpScene(out, s, temp, buffer), StageResult::Done);
    EXPECT_EQ(temp.SceneOff, 0x100000u);
    EXPECT_EQ(temp.MapPtr, 8u);
    EXPECT_EQ(out.str(), "");
  }
}

enum class Stage { Scene, Alternates, Header };

// Gives the three stages one signature so that a table can name the stage under test.
StageResult runStage(Stage Which, std::ostream& Out, const Selection& Choice, LevelInfo& Level,
                     const DynamicArray& Image) {
  switch (Which) {
    case Stage::Scene:
      return lookUpScene(Out, Choice, Level, Image);
    case Stage::Alternates:
      return readMapAlternateHeaders(Out, Choice, Level, Image);
    case Stage::Header:
      return scanMapHeader(Out, Choice, Level, Image);
  }
  // Reached only by a value outside the enumeration. The tests that call this expect OutsideImage,
  // so such a value would fail them.
  return StageResult::Done;
}

TEST_F(SceneAnalysisTest, StructuresOutsideTheImageEndTheStageWithOneLine) {
  struct Case {
    const char* Name;
    Stage Which;
    // Shapes the image and the choice; returns the line expected.
    std::function<std::string(std::vector<uint8_t>&, Selection&)> Setup;
  };
  const Case cases[] = {
      {"empty image", Stage::Scene,
       [](std::vector<uint8_t>& im, Selection&) {
         // The offset in the line is worked out from the scene number alone, so it is the same for
         // an empty image.
         im.clear();
         return outsideLine("The scene table entry of scene 5", 0xBA0C14);
       }},
      {"image ending inside the scene entry", Stage::Scene,
       [](std::vector<uint8_t>& im, Selection&) {
         // Six bytes hold the start word and half of the end word. The entry is refused as a
         // whole, even though its start could be read.
         im.resize(0xBA0C14 + 6);
         return outsideLine("The scene table entry of scene 5", 0xBA0C14);
       }},
      {"image ending inside scene 109's entry", Stage::Scene,
       [](std::vector<uint8_t>& im, Selection& c) {
         c.Scene = 109;
         // Seven bytes, one short of the two words; with 8 the same entry is read, as the test of
         // exact ends shows.
         im.resize(SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * 109 + 7);
         return outsideLine("The scene table entry of scene 109", 0xBA1434);
       }},
      {"scene start past the end", Stage::Scene,
       [](std::vector<uint8_t>& im, Selection&) {
         // Close to the top of 32 bits: adding 16 to 0xFFFFFFF0 wraps to 0, so a bound check done
         // on a 32-bit sum could let it through.
         setScene(im, kSceneNo, 0xFFFFFFF0, 0xFFFFFFFF);
         return outsideLine("The main header of scene 5", 0xFFFFFFF0);
       }},
      {"scene header without an end command", Stage::Scene,
       [](std::vector<uint8_t>& im, Selection&) {
         const auto size = static_cast<uint32_t>(im.size());
         // Three commands fill the last 24 bytes without an end. The fourth would start at the
         // image's size, and that is the offset reported.
         setScene(im, kSceneNo, size - 24, size);
         putCommands(im, size - 24, {cmd(CMD_MAP_LIST, 1, 0), cmd(1, 0, 0), cmd(CMD_MAP_LIST, 2, 0)});
         return outsideLine("The main header of scene 5", size);
       }},
      {"scene header command cut by the image end", Stage::Scene,
       [](std::vector<uint8_t>& im, Selection&) {
         const auto size = static_cast<uint32_t>(im.size());
         // Commands start at 20, 12 and 4 bytes before the end. The third has its code but only
         // half its bytes, and a map list command needs them for its pointer.
         setScene(im, kSceneNo, size - 20, size);
         zero(im, size - 20, 20);
         put8(im, size - 4, CMD_MAP_LIST);
         return outsideLine("The main header of scene 5", size - 4);
       }},
      {"map list entry past the end (alternates)", Stage::Alternates,
       [](std::vector<uint8_t>& im, Selection&) {
         // Both words are valid in form, so the scene lookup succeeds. The bad offset shows only
         // when a map stage adds it to the scene's start.
         putCommands(im, kScene, {cmd(CMD_MAP_LIST, 16, 0x02FFFFF0), kEnd});
         return outsideLine("The map list entry of map 0 of scene 5", kScene + 0xFFFFF0);
       }},
      {"map list entry past the end (header scan)", Stage::Header,
       [](std::vector<uint8_t>& im, Selection& c) {
         c.Map = 7;
         putCommands(im, kScene, {cmd(CMD_MAP_LIST, 16, 0x02FFFFF0), kEnd});
         // Map 7's entry is 7 * 8 = 56 bytes into the list; the line names the entry and not the
         // start of the list.
         return outsideLine("The map list entry of map 7 of scene 5", kScene + 0xFFFFF0 + 56);
       }},
      {"map list entry's end word cut by the image end", Stage::Header,
       [](std::vector<uint8_t>& im, Selection&) {
         const auto size = static_cast<uint32_t>(im.size());
         // Places the list 6 bytes before the image's end, so the start word of entry 0 fits and
         // its end word does not.
         putCommands(im, kScene, {cmd(CMD_MAP_LIST, 16, 0x02000000 | (size - 6 - kScene)), kEnd});
         return outsideLine("The map list entry of map 0 of scene 5", size - 6);
       }},
      {"map start past the end (alternates)", Stage::Alternates,
       [](std::vector<uint8_t>& im, Selection&) {
         setMapEntry(im, 0, 0xFFFFFF00, 0xFFFFFFF0);
         return outsideLine("The main header of map 0 of scene 5", 0xFFFFFF00);
       }},
      {"map start past the end (header scan)", Stage::Header,
       [](std::vector<uint8_t>& im, Selection&) {
         setMapEntry(im, 0, 0xFFFFFF00, 0xFFFFFFF0);
         return outsideLine("The main header of map 0 of scene 5", 0xFFFFFF00);
       }},
      {"map header without an end command", Stage::Header,
       [](std::vector<uint8_t>& im, Selection&) {
         const auto size = static_cast<uint32_t>(im.size());
         // The last 16 bytes of the free tail hold two commands that are no end, so the walk
         // arrives at the image's size.
         setMapEntry(im, 0, size - 16, size);
         return outsideLine("The main header of map 0 of scene 5", size);
       }},
      {"chosen header past the end", Stage::Header,
       [](std::vector<uint8_t>& im, Selection& c) {
         // The offset is added to the start of map 0 and lands past the image. The line names the
         // header by its file offset, where the other scans say main header.
         c.MapScanningOff = 0xFFFFFF;
         (void)im;
         return outsideLine("The header at file offset 0xffffff of map 0 of scene 5", kMaps + 0xFFFFFF);
       }},
      {"alternate list past the end", Stage::Alternates,
       [](std::vector<uint8_t>& im, Selection&) {
         // The main header is sound and the list it names is not, so the line speaks of the list.
         putCommands(im, kMaps, {cmd(CMD_ALT_HEADERS, 0, 0x03FFFFF0), kEnd});
         return outsideLine("The alternate header list of map 0 of scene 5", kMaps + 0xFFFFF0);
       }},
      {"alternate list running off the end after good words", Stage::Alternates,
       [](std::vector<uint8_t>& im, Selection&) {
         const auto size = static_cast<uint32_t>(im.size());
         const uint32_t map = size - 0x40;
         // The list starts 0x30 into a file of 0x40 bytes: four good words, and the fifth would
         // begin at the image's size. The headers already accepted do not turn the result into
         // Done.
         setMapEntry(im, 0, map, size);
         putCommands(im, map, {cmd(CMD_ALT_HEADERS, 0, 0x03000030), kEnd});
         for (uint32_t w = 0; w < 4; ++w) put32(im, map + 0x30 + 4 * w, 0x03000000);
         return outsideLine("The alternate header list of map 0 of scene 5", size);
       }},
      {"candidate header past the end", Stage::Alternates,
       [](std::vector<uint8_t>& im, Selection&) {
         // The file size on record has to exceed 0xFFFFF0. With the standard 0x2000 the list would
         // simply stop at that word, and no line would be printed.
         setMapEntry(im, 0, kMaps, kMaps + 0x1000000);
         putCommands(im, kMaps, {cmd(CMD_ALT_HEADERS, 0, 0x03000100), kEnd});
         put32(im, kMaps + 0x100, 0x03FFFFF0);
         return outsideLine("An alternate header named by the list of map 0 of scene 5", kMaps + 0xFFFFF0);
       }},
      {"candidate header running off the end", Stage::Alternates,
       [](std::vector<uint8_t>& im, Selection&) {
         const auto size = static_cast<uint32_t>(im.size());
         const uint32_t map = size - 0x44;
         setMapEntry(im, 0, map, size);
         putCommands(im, map, {cmd(CMD_ALT_HEADERS, 0, 0x03000010), kEnd});
         // Offset 0x2C in a file of 0x44 bytes leaves 24, or three zero commands. The file's size
         // equals the image's edge here, so running past the file is also running past the image.
         put32(im, map + 0x10, 0x0300002C);
         return outsideLine("An alternate header named by the list of map 0 of scene 5", size);
       }},
  };
  for (const Case& c : cases) {
    // The expected line is the same for both, so a detailed run must not have printed part of its
    // report before the refusal.
    for (char verbose : {'N', 'Y'}) {
      SCOPED_TRACE(std::string(c.Name) + (verbose == 'Y' ? ", detailed" : ""));
      image = standardImage();
      Selection s = choice(0, verbose);
      // Setup works on image and s together and has to run before either is used: the branches
      // below load the image.
      const std::string expected = c.Setup(image, s);
      LevelInfo temp(0, 0, 0, 0, 0, 0);
      if (c.Which == Stage::Scene) {
        load();
      } else {
        temp = lookup();  // the scene lookup itself must succeed first
      }
      std::ostringstream out;
      EXPECT_EQ(runStage(c.Which, out, s, temp, buffer), StageResult::OutsideImage);
      // Compared whole and not searched, so a second line or a stray heading would fail as well.
      EXPECT_EQ(out.str(), expected);
    }
  }
}

TEST_F(SceneAnalysisTest, ABufferWithoutABlockIsRefusedByEveryStage) {
  // No image was ever loaded into it, which is what a stage would meet if it ran before the
  // loading.
  DynamicArray none(0);
  const std::string sceneEntry = "The scene table entry of scene 5 at 0xba0c14 lies outside the ROM image!\n";
  // Scene offset and map pointer are both 0 in an untouched record, so the entry of map 0 is
  // looked for at 0. The line prints 0x0 with its prefix, unlike the zeros in the reports.
  const std::string mapEntry = "The map list entry of map 0 of scene 5 at 0x0 lies outside the ROM image!\n";
  const struct {
    Stage Which;
    std::string Message;
  } cases[] = {{Stage::Scene, sceneEntry}, {Stage::Alternates, mapEntry}, {Stage::Header, mapEntry}};
  for (const auto& c : cases) {
    // Passed to the map stages without a scene lookup, which could not succeed on this buffer.
    LevelInfo temp(0, 0, 0, 0, 0, 0);
    std::ostringstream out;
    EXPECT_EQ(runStage(c.Which, out, choice(), temp, none), StageResult::OutsideImage);
    EXPECT_EQ(out.str(), c.Message) << static_cast<int>(c.Which);
  }
}

}  // namespace
