// The list and map rebuild stages, on the engine's own functions: their
// lines go to the stream they are handed, their answer is a result.
#include "list_rebuild.h"

#include <gtest/gtest.h>

#include <ios>
#include <sstream>

#include "stage_fixtures.h"

namespace {

using namespace stage_tests;

// ---------------------------------------------------------------------------
// New lists and the rebuilt map

TEST(MapRebuild, GrowsTheListAtTheMapEndAndRewritesTheListCommand) {
  // Each case gives the eight bytes expected in the rewritten list command and the size of the
  // grown map. The new list starts where the old map ended, so both cases share the pointer word
  // 0x03000460.
  struct Case {
    const char* name;
    int procedure;
    std::vector<uint16_t> newObjects;  // procedure 2
    Image command;
    uint32_t newSize;
    std::string report;  // the map rebuild's detailed lines
  };
  // The old map is 0x460 bytes with 5 actors and 2 objects. Three more actors make 8 entries of 16
  // bytes, so the map ends at 0x460 + 0x80 = 0x4E0. Three more objects make 5 entries of 2 bytes,
  // so it ends at 0x460 + 0xA = 0x46A. The command's second byte is the total count, 8 or 5, not
  // the number added.
  const std::vector<Case> cases = {
      {"three actors on five",
       1,
       {},
       {0x01, 0x08, 0x00, 0x00, 0x03, 0x00, 0x04, 0x60},
       0x4E0,
       "New 0x01 Command : 1 8 0 0 3 0 4 60 \nPointer to New Actor List : 0x460\nNew Map Size : 0x4e0\n\n"},
      {"three objects on two",
       2,
       {0x0020, 0x0021, 0x1234},
       {0x0B, 0x05, 0x00, 0x00, 0x03, 0x00, 0x04, 0x60},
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
    run.Choice.Verbose = 'Y';
    const Image before = run.rom.Image;

    // The list stage has to run first, because the map stage appends the list it finds in
    // LIST_BUFFER.
    ASSERT_EQ(run.buildList(), StageResult::Done);
    ASSERT_EQ(run.buildMap(), StageResult::Done);
    const std::string out = run.Out.str();
    ASSERT_NE(run.MAP_BUFFER.getAddress(), nullptr);
    // MAP_SIZE still holds the size of the old map after the rebuild; the grown size is read from
    // MAP_BUFFER itself.
    EXPECT_EQ(run.TEMP.MAP_SIZE, 0x460u);
    EXPECT_EQ(run.MAP_BUFFER.getSIZE(), c.newSize);
    // The bytes printed without prefix come from the list report's state.
    ASSERT_GE(out.size(), c.report.size());
    // The list stage has already written its own report to the same stream, so only the tail of
    // the output is compared with the map stage's lines.
    EXPECT_EQ(out.substr(out.size() - c.report.size()), c.report);

    // The new map: the old map with the old list zeroed and the command
    // rewritten, then the old entries and the new ones, unpadded.
    const romgen::HeaderLayout& h = run.map.Main;
    const uint32_t entry = c.procedure == 1 ? ACTOR_SIZE : OBJECT_SIZE;
    const uint32_t oldList = c.procedure == 1 ? h.ActorList : h.ObjectList;
    // These counts repeat what mapWith(5, {0x0010, 0x0011}) was given above; a change to that plan
    // has to be made here too.
    const uint32_t oldCount = c.procedure == 1 ? 5 : 2;
    Image want = run.mapBytes();
    // The old entries are copied out before the next line zeroes their place, otherwise zeros
    // would be appended as the start of the new list.
    Image oldEntries(want.begin() + oldList, want.begin() + oldList + oldCount * entry);
    zero(want, oldList, oldCount * entry);
    copyInto(want, c.procedure == 1 ? h.ActorCommand : h.ObjectCommand, c.command);
    want.insert(want.end(), oldEntries.begin(), oldEntries.end());
    if (c.procedure == 1) {
      for (int k = 0; k < 3; ++k) want.insert(want.end(), kNewActor.begin(), kNewActor.end());
    } else {
      for (uint16_t n : c.newObjects) {
        // Object numbers are stored high byte first, so 0x1234 is appended as 12 34.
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
  // Each byte is printed in hex in a field three wide, one entry to a line: 16 bytes for an actor,
  // 2 for an object. The old entry comes first and the added one after it, so object 0x00AB closes
  // its list as "  0 ab".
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
    // The report has to switch the prefix off itself: with showbase still on, an object byte would
    // print as 0x12 instead of 12.
    run.Out << std::hex << std::showbase;  // as an earlier report may leave it
    EXPECT_EQ(run.buildList(), StageResult::Done);
    EXPECT_EQ(run.Out.str(), c.want);
    // The stream is left in hex without a prefix, and the map rebuild's line of command bytes
    // depends on that state when it runs next on the same stream.
    EXPECT_EQ(run.Out.flags() & std::ios::basefield, std::ios::hex);
    EXPECT_FALSE(run.Out.flags() & std::ios::showbase);
  }
}

// Verbose keeps the value StageRun gives it, and both stages then have to succeed without writing
// a character. The hex flag set beforehand has to survive, and no prefix may have been switched
// on.
TEST(NewList, QuietRunsPrintNothingAndLeaveTheStreamsFormatAlone) {
  StageRun run(sceneFiveWith({mapWith(2, {})}));
  run.addActors(2);
  run.Out << std::hex;
  ASSERT_EQ(run.buildList(), StageResult::Done);
  ASSERT_EQ(run.buildMap(), StageResult::Done);
  EXPECT_EQ(run.Out.str(), "");
  EXPECT_EQ(run.Out.flags() & std::ios::basefield, std::ios::hex);
  EXPECT_FALSE(run.Out.flags() & std::ios::showbase);
}

// The old list varies from missing to nearly full, while the result is checked by one rule: the
// old bytes unchanged, followed by one copy of kNewActor for each actor added.
TEST(NewList, IsTheOldEntriesThenTheNewOnesWhateverTheOldListsShape) {
  struct Case {
    const char* name;
    int oldActors;
    bool hasActorList;
    int add;
    uint32_t listSize;
  };
  // The last case sits on the upper limit: 250 + 5 = 255 entries, the most that the one count byte
  // of a list command can hold. That gives 255 * 16 = 4080 bytes.
  const std::vector<Case> cases = {
      {"nothing added: a copy of the old list", 4, true, 0, 4 * 16},
      {"no old entries and nothing added: an empty list", 0, true, 0, 0},
      {"no actor list command: only the new entries", 0, false, 2, 2 * 16},
      {"to exactly 255 entries", 250, true, 5, 255 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    romgen::MapSpec plan = mapWith(c.oldActors, {0x0003}, 0);
    plan.Main.HasActorList = c.hasActorList;
    StageRun run(sceneFiveWith({plan}));
    run.addActors(c.add);
    const Image before = run.rom.Image;
    // ActPtr counts from the start of the map, not of the image, so the map's start is added to
    // it. With no old actors the range is empty, which also covers the case without a list
    // command.
    Image oldEntries(before.begin() + run.map.Start + run.TEMP.ActPtr,
                     before.begin() + run.map.Start + run.TEMP.ActPtr + 16 * c.oldActors);

    ASSERT_EQ(run.buildList(), StageResult::Done);
    // An empty list still counts as built: the buffer has to have an address even in the case
    // where its size is 0.
    ASSERT_NE(run.LIST_BUFFER.getAddress(), nullptr);
    Image want = oldEntries;
    for (int k = 0; k < c.add; ++k) want.insert(want.end(), kNewActor.begin(), kNewActor.end());
    EXPECT_EQ(run.LIST_BUFFER.getSIZE(), c.listSize);
    EXPECT_EQ(difference(snapshot(run.LIST_BUFFER), want), "");

    EXPECT_EQ(difference(snapshot(run.BUFFER), before), "") << "the list stage only reads the image";
  }
}

// A new number is checked against the old list and against the other new numbers, and the refusal
// names a single number even when several repeat.
TEST(NewList, RefusesAnObjectNumberThatIsListedOrGivenTwiceNamingTheFirstEntered) {
  struct Case {
    const char* name;
    std::vector<uint16_t> old;
    // The order matters here: it is the order of entry, which decides which repeat the message
    // names.
    std::vector<uint16_t> added;
    StageResult result;
    std::string message;
  };
  // Object 0 shows no prefix because showbase adds none to a zero. In the last case 0x0006 and
  // 0x0106 share their low byte, so a comparison of low bytes alone would wrongly refuse them.
  const std::vector<Case> cases = {
      {"new number already in the old list",
       {0x0003, 0x0010},
       {0x0010},
       StageResult::Refused,
       "There seems to be a repeat of object 0x10!\n"},
      {"same new number twice is named once",
       {0x0003},
       {0x0020, 0x0020},
       StageResult::Refused,
       "There seems to be a repeat of object 0x20!\n"},
      // 0x22 stands first in the list and was entered last; 0x11 was entered
      // first.
      {"two repeats name the one entered first",
       {0x0022, 0x0011},
       {0x0011, 0x0022},
       StageResult::Refused,
       "There seems to be a repeat of object 0x11!\n"},
      {"repeat of object 0 prints 0 without prefix",
       {0x0000},
       {0x0000},
       StageResult::Refused,
       "There seems to be a repeat of object 0!\n"},
      {"numbers compare as 16-bit values",
       {0x1234},
       {0x1234},
       StageResult::Refused,
       "There seems to be a repeat of object 0x1234!\n"},
      {"old list's own duplicate is fine", {0x0005, 0x0005}, {0x0006}, StageResult::Done, ""},
      {"distinct numbers", {0x0005}, {0x0006, 0x0106}, StageResult::Done, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(1, c.old)}));
    run.addObjects(c.added);
    EXPECT_EQ(run.buildList(), c.result);
    EXPECT_EQ(run.Out.str(), c.message);
    if (c.result == StageResult::Refused) {
      EXPECT_TRUE(hexWithPrefix(run.Out));
    }
    // Refused or not, the image is untouched: the list is built beside it.
    EXPECT_EQ(difference(snapshot(run.BUFFER), run.rom.Image), "");
  }
}

TEST(NewList, OtherProcedureTypesDoNothing) {
  StageRun run(sceneFiveWith({mapWith(3, {0x0003})}));
  run.addActors(2);
  // The type is changed after addActors so that two actors are still waiting to be added, and the
  // type alone makes the stage do nothing.
  run.Choice.ProcedureType = 3;
  // Four bytes are put in the buffer beforehand, so a stage that built or cleared a list would
  // show as a changed size.
  run.LIST_BUFFER.setMEMBLOCK(4);
  EXPECT_EQ(run.buildList(), StageResult::Done);
  EXPECT_EQ(run.Out.str(), "");
  EXPECT_EQ(run.LIST_BUFFER.getSIZE(), 4u);
  EXPECT_EQ(difference(snapshot(run.BUFFER), run.rom.Image), "");
}

// Cases the list stage refuses before it changes anything. Those that concern
// the map itself make the rebuild refuse too.
TEST(NewList, RefusesUnsafeMapsAndListsBeforeChangingAnything) {
  struct Case {
    const char* name;
    std::function<void(StageRun&)> setup;
    // True when the map's bounds, its header or its old list cause the refusal, so that buildMap
    // has to refuse as well; false when only the requested additions do.
    bool mapLevel;
    std::string message;  // the one line the list stage prints
  };
  // The generated map runs from 0xbb06f0 for 0x460 bytes in an image of 0xbb8b50 bytes, and most
  // cases miss a bound by as little as possible. Five actors take 0x50 bytes, so a list at 0x411
  // ends at 0x461, one byte too far. A command at 0x45c would end at 0x464. Adding 251 entries to
  // 5 gives 256, one more than a list can hold.
  const std::vector<Case> cases = {
      {"map end before its start", [](StageRun& r) { r.TEMP.MapOff[1] = r.TEMP.MapOff[0] - 1; }, true,
       "The map file's end at 0xbb06ef lies before its start at 0xbb06f0!\n"},
      {"map end past the image", [](StageRun& r) { r.TEMP.MapOff[1] = r.BUFFER.getSIZE() + 1; }, true,
       "The map file from 0xbb06f0 to 0xbb8b51 does not lie inside the ROM image!\n"},
      {"map wholly past the image",
       [](StageRun& r) {
         // Start and end move together, 0x460 bytes apart, so the size stays valid and only the
         // position is refused.
         r.TEMP.MapOff[0] = r.BUFFER.getSIZE() + 0x10;
         r.TEMP.MapOff[1] = r.BUFFER.getSIZE() + 0x470;
       },
       true, "The map file from 0xbb8b60 to 0xbb8fc0 does not lie inside the ROM image!\n"},
      {"old actor list one byte past the map end", [](StageRun& r) { r.TEMP.ActPtr = r.mapSize() - 5 * 16 + 1; }, true,
       "The old actor list at 0x411 (5 entries) does not lie inside the map file of 0x460 bytes!\n"},
      {"old object list one byte past the map end",
       [](StageRun& r) {
         r.addObjects({0x0050});
         r.TEMP.ObjPtr = r.mapSize() - 2 * 2 + 1;
       },
       true, "The old object list at 0x45d (2 entries) does not lie inside the map file of 0x460 bytes!\n"},
      {"empty old list placed past the map end",
       [](StageRun& r) {
         // Having no entries does not excuse a pointer beyond the map: the offset itself is
         // checked even when the list takes up no bytes.
         r.TEMP.NoAct = 0;
         r.TEMP.ActPtr = r.mapSize() + 8;
       },
       true, "The old actor list at 0x468 (0 entries) does not lie inside the map file of 0x460 bytes!\n"},
      // The header's end command lies just past the map, in the image.
      {"edited header ends past the map",
       [](StageRun& r) {
         // Zero bytes read as commands that do not end the header, so a walk from 0x400 passes
         // twelve of them and reaches 0x460. The end command planted there belongs to the image
         // but not to the map, so a walk bounded only by the image would accept this header.
         r.Choice.MapScanningOff = 0x400;  // zero padding up to the end
         r.BUFFER.getAddress()[r.map.End] = CMD_END;
       },
       true, "The header at 0x400 in the map file does not end inside the map file!\n"},
      {"edited header's last command straddles the map end",
       [](StageRun& r) { r.Choice.MapScanningOff = r.mapSize() - 4; }, true,
       "The header at 0x45c in the map file does not end inside the map file!\n"},
      {"edited header starts at the map end",
       [](StageRun& r) {
         r.Choice.MapScanningOff = r.mapSize();
         r.BUFFER.getAddress()[r.map.End] = CMD_END;
       },
       true, "The header at 0x460 in the map file does not end inside the map file!\n"},
      // Clearing such a list would cut the header that the rebuild walks.
      {"old actor list over its own header's end command", [](StageRun& r) { r.TEMP.ActPtr = 0; }, true,
       "The old actor list at 0x0 overlaps the header at 0x0 in the map file!\n"},
      {"negative amount", [](StageRun& r) { r.Choice.Add = -1; }, false,
       "Cannot add -1 entries to a list of 5: a list holds at most 255 entries!\n"},
      {"more than 255 entries", [](StageRun& r) { r.Choice.Add = 251; }, false,
       "Cannot add 251 entries to a list of 5: a list holds at most 255 entries!\n"},
      {"objects without their numbers",
       [](StageRun& r) {
         // addObjects sets up the amount and the numbers; clearing the pointer afterwards leaves
         // an amount of 2 with nothing to read the numbers from.
         r.addObjects({0x0050, 0x0051});
         r.Choice.NewObj = nullptr;
       },
       false, "No object numbers were given for the new objects!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(5, {0x0010, 0x0011})}));
    // A valid request to add three actors comes first, and the case's setup then spoils one part
    // of it or replaces it with objects.
    run.addActors(3);
    c.setup(run);
    // The snapshot is taken after the setup, since some setups write an end command into BUFFER
    // and it no longer equals the generated image.
    const Image image = snapshot(run.BUFFER);
    run.LIST_BUFFER.setMEMBLOCK(4);
    // A marker in a small buffer shows that a refused list stage leaves LIST_BUFFER as it was,
    // both in size and in content.
    run.LIST_BUFFER.getAddress()[0] = 0xAA;

    EXPECT_EQ(run.buildList(), StageResult::Refused);
    // The output is compared before buildMap runs, because the map stage may add a line of its own
    // to the same stream.
    EXPECT_EQ(run.Out.str(), c.message);
    EXPECT_EQ(difference(snapshot(run.BUFFER), image), "");
    EXPECT_EQ(run.LIST_BUFFER.getSIZE(), 4u);
    EXPECT_EQ(run.LIST_BUFFER.getAddress()[0], 0xAA);

    if (!c.mapLevel) continue;
    // Unlike the list stage, a refused map stage gives up what its buffer held: the eight bytes
    // put here have to be gone, leaving a null address.
    run.MAP_BUFFER.setMEMBLOCK(8);
    EXPECT_EQ(run.buildMap(), StageResult::Refused);
    EXPECT_EQ(run.MAP_BUFFER.getAddress(), nullptr);
    EXPECT_EQ(difference(snapshot(run.BUFFER), image), "");
  }
}

TEST(NewList, AcceptsListsAndHeadersThatEndExactlyAtTheMapEnd) {
  struct Case {
    const char* name;
    std::function<void(StageRun&)> setup;
  };
  // These are the accepted neighbours of the refused cases above. A list may end exactly at the
  // map's end, and an end command needs only its code byte inside the map, not all eight bytes. An
  // empty list at offset 0 covers no bytes, so it does not overlap the header there, while five
  // entries at 0 are refused.
  const std::vector<Case> cases = {
      {"old list ends at the map end", [](StageRun& r) { r.TEMP.ActPtr = r.mapSize() - 5 * 16; }},
      {"end command is the map's last byte",
       [](StageRun& r) {
         r.Choice.MapScanningOff = r.mapSize() - 1;
         r.BUFFER.getAddress()[r.map.End - 1] = CMD_END;
       }},
      {"empty list at offset 0",
       [](StageRun& r) {
         r.TEMP.NoAct = 0;
         r.TEMP.ActPtr = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageRun run(sceneFiveWith({mapWith(5, {})}));
    run.addActors(1);
    c.setup(run);
    EXPECT_EQ(run.buildList(), StageResult::Done);
    EXPECT_EQ(run.buildMap(), StageResult::Done);
    EXPECT_NE(run.MAP_BUFFER.getAddress(), nullptr);
    EXPECT_EQ(run.Out.str(), "");
  }
}

TEST(NewList, MapSizeLimitIsTheLargestFileOffset) {
  // A bare image: the list stage reads only the map.
  Image bytes(0x1000100, 0);
  // The map starts at 0x10 with an end command, so the header at its start names no list. The
  // counts and pointers in TEMP are all 0 to match.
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
  std::ostringstream out;
  // 0xFFFFFF is the largest offset that fits in the three low bytes of a command's pointer word,
  // below the segment byte. The new list is placed at the old map's end, so a longer map could not
  // be pointed past.
  TEMP.MapOff[1] = 0x10 + 0xFFFFFF;
  EXPECT_EQ(buildNewList(out, Choice, TEMP, BUFFER, LIST_BUFFER), StageResult::Done);
  EXPECT_EQ(LIST_BUFFER.getSIZE(), 16u);

  // One byte more is refused for its size alone: the map would end at 0x1000010, still inside the
  // image of 0x1000100 bytes.
  TEMP.MapOff[1] = 0x10 + 0x1000000;
  DynamicArray MAP_BUFFER(8);
  EXPECT_EQ(buildNewList(out, Choice, TEMP, BUFFER, LIST_BUFFER), StageResult::Refused);
  // LIST_BUFFER still holds the list from the accepted run, so this refusal comes from the map
  // stage's own size check and not from a lack of entries.
  EXPECT_EQ(buildNewMapFile(out, Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER), StageResult::Refused);
  EXPECT_EQ(MAP_BUFFER.getAddress(), nullptr);
  // Both stages refuse the size, each with its line.
  EXPECT_EQ(out.str(),
            "The map file is 0x1000000 bytes long; a map file can be at most 0xffffff bytes long!\nThe map file is "
            "0x1000000 bytes long; a map file can be at most 0xffffff bytes long!\n");
  EXPECT_EQ(difference(snapshot(BUFFER), bytes), "");
}

TEST(MapRebuild, RewritesOnlyTheMatchingCommandsOfTheEditedHeader) {
  // The main header has an extra actor list command before the generated one;
  // the map also has two alternate headers.
  romgen::MapSpec plan = mapWith(2, {0x0003, 0x0004}, 0);
  // This command's count of 7 and pointer to 0x10 do not match the generated actor list, so it is
  // rewritten for its code alone. The bytes AB CD between count and pointer show whether the
  // rewrite leaves that part of a command untouched.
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
  // This run only supplies the layout: the table needs the command offsets before any case runs.
  // They hold for each case's own run because all are generated from the same plan.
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
    // This selects the header to edit, so the counts and pointers in TEMP used below are those of
    // this header and not always the main one's.
    run.edit(h);
    if (c.procedure == 1) {
      run.addActors(1);
    } else {
      run.addObjects({0x0099});
    }
    ASSERT_EQ(run.buildList(), StageResult::Done);
    ASSERT_EQ(run.buildMap(), StageResult::Done);
    ASSERT_NE(run.MAP_BUFFER.getAddress(), nullptr);

    const int32_t count = (c.procedure == 1 ? run.TEMP.NoAct : run.TEMP.NoObj) + 1;
    const uint32_t entry = c.procedure == 1 ? 16 : 2;
    Image want = run.mapBytes();
    // count already includes the new entry, so one entry is taken off to zero only the old list:
    // for the main header's actors, 3 * 16 - 16 = 32 bytes.
    zero(want, c.procedure == 1 ? run.TEMP.ActPtr : run.TEMP.ObjPtr, count * entry - entry);
    for (uint32_t at : c.rewritten) {
      // Only the count byte and the pointer word change in the expected commands. The pointer is
      // segment 3 with the old map size as its offset, which is where the new list begins.
      want[at + 1] = static_cast<uint8_t>(count);
      put32(want, at + 4, 0x03000000u | run.mapSize());
    }
    want.resize(snapshot(run.MAP_BUFFER).size(), 0);
    const Image got = snapshot(run.MAP_BUFFER);
    // Only the old map's range is compared, so a command changed in another header shows up here,
    // while the appended entries are left out of this check.
    EXPECT_EQ(
        difference(Image(got.begin(), got.begin() + run.mapSize()), Image(want.begin(), want.begin() + run.mapSize())),
        "");
  }
}

}  // namespace
