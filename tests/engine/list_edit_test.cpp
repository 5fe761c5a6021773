// The edit of a header's whole lists: the list operations and their
// refusals, the rebuild that writes a new list in place or appends it, and
// the table of objects that actors need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_edit.h"
#include "object_needs.h"
#include "text_format.h"
#include "stage_fixtures.h"

namespace {

using namespace stage_tests;

// ----------------------------------------------------------- operations

ActorFields numberField(uint16_t Number) {
  // Only Number is given. A field left unset tells setActor to keep the entry's present value.
  ActorFields fields;
  fields.Number = Number;
  return fields;
}

ActorFields variableAndPosition() {
  ActorFields fields;
  // Number stays unset on purpose: the test that uses these fields checks that the actor keeps its
  // number.
  fields.Variable = 7;
  fields.Position = std::array<int16_t, 3>{1, 2, 3};
  return fields;
}

TEST(ListOperations, RefuseWhatDoesNotExistAndChangeNothing) {
  // The expected lines use this text in two ways: messages about objects and repeated indexes
  // begin with it whole, while the actor count messages drop "the main header of" and begin with
  // the map. An alternate header's name is kept whole.
  const std::string where = "the main header of map 1 of scene 5";
  const struct {
    const char* Name;
    std::function<std::optional<Refusal>(HeaderContents&, ListChanges&)> Run;
    std::string Line;
  } cases[] = {
      {"an index past the end",
       [&](HeaderContents& L, ListChanges& C) {
         // Index 0 is valid and 3 is not. The request must be refused as a whole, without removing
         // actor 0 first.
         return removeActors(L, C, {0, 3}, where);
       },
       "map 1 of scene 5 has 3 actors, numbered 0 to 2"},
      {"a negative index", [&](HeaderContents& L, ListChanges& C) { return removeActors(L, C, {-1}, where); },
       "map 1 of scene 5 has 3 actors, numbered 0 to 2"},
      {"an index twice",
       [&](HeaderContents& L, ListChanges& C) {
         // The repeated index is not next to its twin, so comparing neighbours in the order given
         // would miss it.
         return removeActors(L, C, {2, 0, 2}, where);
       },
       where + ": actor 2 is given twice"},
      {"an object not listed", [&](HeaderContents& L, ListChanges& C) { return removeObjects(L, C, {0x45}, where); },
       where + ": object 0x0045 is not in its object list"},
      {"an object twice",
       [&](HeaderContents& L, ListChanges& C) {
         return removeObjects(L, C, {0x44, 0x44}, where);
       },
       where + ": object 0x0044 is given twice"},
      {"an object listed already",
       [&](HeaderContents& L, ListChanges& C) {
         // Object 0x7 would be new, but 0x3 is already listed; the refusal must keep 0x7 out as
         // well.
         return addObjects(L, C, {0x7, 0x3}, where);
       },
       where + ": object 0x0003 is in its object list already"},
      {"a new object twice",
       [&](HeaderContents& L, ListChanges& C) {
         // Neither copy is in the list yet, so the request has to be checked against itself too.
         return addObjects(L, C, {0x7, 0x7}, where);
       },
       where + ": object 0x0007 is given twice"},
      {"a change past the end",
       [&](HeaderContents& L, ListChanges& C) { return setActor(L, C, 3, numberField(1), where); },
       "map 1 of scene 5 has 3 actors, numbered 0 to 2"},
      {"an alternate header's list",
       [&](HeaderContents& L, ListChanges& C) {
         return setActor(L, C, 9, numberField(1), "alternate header 0 of map 1 of scene 5");
       },
       "alternate header 0 of map 1 of scene 5 has 3 actors, numbered 0 to 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh lists and a fresh change record for each case, so one operation cannot influence the
    // next.
    HeaderContents lists = threeActorsTwoObjects();
    ListChanges changes;
    const std::optional<Refusal> refused = c.Run(lists, changes);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Lines, std::vector<std::string>{c.Line});
    EXPECT_EQ(lists.Actors.size(), 3u);
    EXPECT_EQ(lists.Objects.size(), 2u);
    // A refused operation must not mark a list as changed either, as the record is handed to the
    // rebuild together with the lists.
    for (const ListKind& kind : kListKinds) EXPECT_FALSE(changes.changes(kind)) << kind.Name;
  }
}

TEST(ListOperations, RemovalsKeepTheOrderAndRecordTheOldEntries) {
  HeaderContents lists = threeActorsTwoObjects();
  ListChanges changes;
  // Both indexes refer to the list as it was before the call, so the actor left is the middle one,
  // 0x11. The removed entries are recorded in the order given, 2 before 0, with their old index.
  ASSERT_FALSE(removeActors(lists, changes, {2, 0}, "h"));
  ASSERT_EQ(lists.Actors.size(), 1u);
  EXPECT_EQ(lists.Actors[0].Number, 0x11);
  ASSERT_EQ(changes.RemovedActors.size(), 2u);
  EXPECT_EQ(changes.RemovedActors[0].Index, 2);
  EXPECT_EQ(changes.RemovedActors[0].Entry.Number, 0x12);
  EXPECT_EQ(changes.RemovedActors[1].Entry.Number, 0x10);

  // Index 0 now means actor 0x11, which was index 1 before the removals: each operation counts in
  // the list as the previous one left it.
  ASSERT_FALSE(setActor(lists, changes, 0, variableAndPosition(), "h"));
  EXPECT_EQ(lists.Actors[0].Number, 0x11) << "a field not given changed";
  EXPECT_EQ(lists.Actors[0].Variable, 7);
  EXPECT_EQ(lists.Actors[0].Z, 3);
  ASSERT_EQ(changes.ChangedActors.size(), 1u);
  EXPECT_EQ(changes.ChangedActors[0].Old.X, 0x11);
  EXPECT_EQ(changes.ChangedActors[0].New.X, 1);
}

// ------------------------------------------------------------- rebuild

struct Rebuild {
  explicit Rebuild(const romgen::RomSpec& Plan) : run(Plan) {}
  // Writes the new map to run.MAP_BUFFER and reports where the lists went, or why the edit was
  // refused, in placed. The tests still take the old map from run.mapBytes() afterwards to compare
  // the two.
  StageResult build(const HeaderContents& Lists, const ListChanges& Changes, ListRules Rules = {}) {
    return buildEditedMap(run.Out, run.Choice, run.TEMP, run.BUFFER, Lists, Changes, Rules, placed, run.MAP_BUFFER);
  }
  // Copies the bytes out of MAP_BUFFER. The tests call it only once build has returned Done.
  Image newMap() const {
    return Image(run.MAP_BUFFER.getAddress(), run.MAP_BUFFER.getAddress() + run.MAP_BUFFER.getSIZE());
  }
  StageRun run;
  EditedMap placed;
};

// Reads the lists that the chosen header has now, as the starting point for an edit. It uses
// EXPECT because ASSERT needs a function returning void, so after a failure the test goes on with
// whatever was read.
HeaderContents listsOf(const StageRun& Run) {
  HeaderContents lists;
  const std::optional<Refusal> unread = readHeaderContents(Run.BUFFER, Run.TEMP, lists);
  EXPECT_FALSE(unread) << refusalText(unread);
  return lists;
}

TEST(EditedMap, AShorterUnsharedListIsCompactedInPlaceAndItsTailCleared) {
  // Four actors of 16 bytes and three objects of 2 bytes, in a map of 0x100 bytes.
  Rebuild r(sceneFiveWith({mapWith(4, {0x3, 0x4, 0x5}, 0x100)}));
  HeaderContents lists = listsOf(r.run);
  ListChanges changes;
  ASSERT_FALSE(removeActors(lists, changes, {1}, "h"));
  ASSERT_FALSE(removeObjects(lists, changes, {0x3}, "h"));
  ASSERT_EQ(r.build(lists, changes), StageResult::Done);
  EXPECT_TRUE(r.placed.InPlace);

  const Image old = r.run.mapBytes();
  // The expected map is the old one with just the known changes applied, and the whole of it is
  // compared, so a stray write elsewhere in the map fails the test too.
  Image want = old;
  const uint32_t actorsAt = r.run.map.Main.ActorList, objectsAt = r.run.map.Main.ObjectList;
  // The entries after the removed one move down; the last slot is zero.
  std::copy(old.begin() + actorsAt + 32, old.begin() + actorsAt + 64, want.begin() + actorsAt + 16);
  zero(want, actorsAt + 48, 16);
  // Objects 3, 4, 5 without the 3 become 4, 5 and a cleared slot, two big-endian bytes each.
  copyInto(want, objectsAt, {0x00, 0x04, 0x00, 0x05, 0x00, 0x00});
  // The second byte of a list command is its count: 4 - 1 actors and 3 - 1 objects. The rest of
  // the command must not change, since the lists stay where they are.
  want[r.run.map.Main.ActorCommand + 1] = 3;
  want[r.run.map.Main.ObjectCommand + 1] = 2;
  EXPECT_EQ(difference(r.newMap(), want), "");
}

TEST(EditedMap, GrownListsAreAppendedAlignedActorsFirstWithZeroPadding) {
  // A map whose size is no multiple of 16.
  Rebuild r(sceneFiveWith({mapWith(2, {0x3}, 0x10A)}));
  HeaderContents lists = listsOf(r.run);
  ListChanges changes;
  ActorEntry added;
  added.Number = 0x99;
  addActors(lists, changes, {added}, false);
  ASSERT_FALSE(addObjects(lists, changes, {0x44}, "h"));
  ASSERT_EQ(r.build(lists, changes), StageResult::Done);
  EXPECT_FALSE(r.placed.InPlace);
  // The map's end, 0x10A, is rounded up to 0x110 for the actors. Three of them take 0x30 bytes, so
  // the objects start at 0x140, which is already a multiple of 16, and two objects end the map at
  // 0x144.
  EXPECT_EQ(r.placed.Lists[kActorList].NewOff, 0x110u);
  EXPECT_EQ(r.placed.Lists[kObjectList].NewOff, 0x140u);
  const Image map = r.newMap();
  ASSERT_EQ(map.size(), 0x144u);
  for (uint32_t k = 0x10A; k < 0x110; ++k) EXPECT_EQ(map[k], 0) << "padding at " << hex(k);
  // The added actor is the third entry, 32 bytes into the new list. Its number is big-endian, so
  // the low byte is the second one.
  EXPECT_EQ(map[0x110 + 32 + 1], 0x99);
  EXPECT_EQ(map[0x143], 0x44);
  // The old lists' places are cleared, and the commands name the new ones.
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(map[r.run.map.Main.ActorList + k], 0);
  const uint32_t command = r.run.map.Main.ActorCommand;
  // The command holds the count 3 in its second byte, and its last four bytes are a 3 followed by
  // the new offset 0x000110.
  EXPECT_EQ(Image(map.begin() + command, map.begin() + command + 8), (Image{1, 3, 0, 0, 3, 0, 1, 0x10}));
}

TEST(EditedMap, OffsetAsksForTheMoveEvenOfAListThatFitsInPlace) {
  Rebuild r(sceneFiveWith({mapWith(3, {0x3}, 0x100)}));
  HeaderContents lists = listsOf(r.run);
  ListChanges changes;
  ASSERT_FALSE(removeActors(lists, changes, {0}, "h"));
  ListRules rules;
  // Two actors would fit in the place of three, so without this rule the edit would be done in
  // place, as in the compaction test above.
  rules.Append = true;
  ASSERT_EQ(r.build(lists, changes, rules), StageResult::Done);
  EXPECT_FALSE(r.placed.InPlace);
  // The old size 0x100 is already a multiple of 16, so there is no padding. Two actors add 0x20
  // bytes, and the unchanged object list adds nothing.
  EXPECT_EQ(r.placed.Lists[kActorList].NewOff, 0x100u);
  EXPECT_EQ(r.newMap().size(), 0x120u);
}

// Map 0 of scene 5 with an alternate header that uses the main header's
// actor list, whole (Count -1) or in part.
romgen::RomSpec sharedActors(romgen::MapHeaderSpec::SharedList Share) {
  romgen::MapSpec map = mapWith(3, {0x3}, 0x200);
  romgen::MapHeaderSpec alternate;
  alternate.ShareActors = Share;
  // The alternate header has an object list of its own, so the actor list is the only one shared.
  alternate.Objects = {0x5};
  map.Alternates = {alternate};
  return sceneFiveWith({map});
}

TEST(EditedMap, ASharedListIsCopiedUnlessEveryHeaderAgreesToTheEdit) {
  // The last value is the Count: -1 shares the full list, while 1 covers a single entry of the
  // three.
  const romgen::MapHeaderSpec::SharedList whole{0, 0, -1}, part{0, 1, 1};
  {
    SCOPED_TRACE("copy on write: the other header keeps the old list");
    Rebuild r(sharedActors(whole));
    HeaderContents lists = listsOf(r.run);
    ListChanges changes;
    ASSERT_FALSE(removeActors(lists, changes, {0}, "h"));
    ASSERT_EQ(r.build(lists, changes), StageResult::Done);
    EXPECT_FALSE(r.placed.InPlace);
    // The shorter list would fit in the old place, but the alternate header still reads its three
    // actors from there. The old list is therefore kept, and OtherUsers names the headers using it
    // by their offsets.
    EXPECT_TRUE(r.placed.Lists[kActorList].OldKept);
    EXPECT_EQ(r.placed.Lists[kActorList].OtherUsers, std::vector<uint32_t>{r.run.map.Alternates.at(0).Offset});
    // 48 bytes are the three old entries. They must be untouched, not cleared as the place of an
    // unshared list is after a move.
    const Image old = r.run.mapBytes(), map = r.newMap();
    EXPECT_TRUE(std::equal(old.begin() + r.run.map.Main.ActorList, old.begin() + r.run.map.Main.ActorList + 48,
                           map.begin() + r.run.map.Main.ActorList));
  }
  {
    SCOPED_TRACE("every sharing header agrees: in place for both");
    Rebuild r(sharedActors(whole));
    HeaderContents lists = listsOf(r.run);
    ListChanges changes;
    ASSERT_FALSE(removeActors(lists, changes, {0}, "h"));
    ListRules rules;
    rules.AllSharingHeaders = true;
    ASSERT_EQ(r.build(lists, changes, rules), StageResult::Done);
    EXPECT_TRUE(r.placed.InPlace);
    const Image map = r.newMap();
    // Both commands must drop from 3 to 2. Were only the edited header's count lowered, the
    // alternate header would go on counting a third actor that the list no longer has.
    EXPECT_EQ(map[r.run.map.Main.ActorCommand + 1], 2);
    EXPECT_EQ(map[r.run.map.Alternates.at(0).ActorCommand + 1], 2);
  }
  {
    SCOPED_TRACE("a header that names part of the list refuses the shared edit");
    Rebuild r(sharedActors(part));
    HeaderContents lists = listsOf(r.run);
    ListChanges changes;
    ASSERT_FALSE(removeActors(lists, changes, {0}, "h"));
    ListRules rules;
    rules.AllSharingHeaders = true;
    // Agreement of the sharing headers is not enough here, as the alternate header names only one
    // entry of the list being shortened. The reason is reported in placed.Why.
    EXPECT_EQ(r.build(lists, changes, rules), StageResult::Refused);
    ASSERT_TRUE(r.placed.Why.has_value());
    EXPECT_EQ(r.placed.Why->Lines,
              std::vector<std::string>{"the actor list is only partly shared with alternate header 0 (file offset " +
                                       hexUpper(r.run.map.Alternates.at(0).Offset) +
                                       "): --all-sharing-headers needs the whole list shared"});
  }
}

// ---------------------------------------------------------- needs table

TEST(ObjectNeeds, ReadsPairsAndNamesTheFirstBadLine) {
  // Numbers are hexadecimal with or without 0x, so "10,15" gives 0x10 and 0x15, while 10000 does
  // not fit 16 bits. The length limit is tried on both sides: 1021 spaces and "8,3" make 1024
  // characters and pass, one more space is refused. The NUL byte is found at offset 6, after the 4
  // bytes of the first line and the "8," of the second.
  const struct {
    std::string Text;
    bool Ok;
    std::vector<std::pair<uint16_t, uint16_t>> Pairs;
    std::string Problem;
  } cases[] = {
      {"0x10,0x44\n  11 , 3  # a comment\n\n# only a comment\n10,15\r\n",
       true,
       {{0x10, 0x44}, {0x11, 0x3}, {0x10, 0x15}},
       ""},
      {"", true, {}, ""},
      {"10,44\n10;44\n", false, {}, "line 2: \"10;44\" is not an actor,object pair of hexadecimal numbers"},
      {"10\n", false, {}, "line 1: \"10\" is not an actor,object pair of hexadecimal numbers"},
      {"10,44,3\n", false, {}, "line 1: \"10,44,3\" is not an actor,object pair of hexadecimal numbers"},
      {"10000,1\n", false, {}, "line 1: \"10000,1\" is not an actor,object pair of hexadecimal numbers"},
      {"0x,1\n", false, {}, "line 1: \"0x,1\" is not an actor,object pair of hexadecimal numbers"},
      // The names table's bounds: a line of at most 1024 characters, no NUL
      // byte, and a bad line shown in part.
      {std::string(1021, ' ') + "8,3\n", true, {{0x8, 0x3}}, ""},
      {"8,3\n" + std::string(1022, ' ') + "8,3\n", false, {}, "line 2: the line is longer than 1024 characters"},
      {std::string("8,3\n8,") + '\0' + "3\n", false, {}, "holds a NUL byte at offset 6; a needs table is text"},
      {std::string(70, '7') + ",3\n", false, {},
       "line 1: \"" + std::string(60, '7') + "...\" is not an actor,object pair of hexadecimal numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    ObjectNeeds needs;
    const std::optional<Refusal> refusal = parseObjectNeeds(c.Text, needs);
    // Without a refusal the text is empty, so one comparison with Problem serves good and bad
    // tables alike.
    const std::string problem = refusalText(refusal);
    EXPECT_EQ(!refusal, c.Ok);
    // The pairs are compared only for accepted tables; what a refused one leaves in needs is not
    // laid down here.
    if (c.Ok) {
      EXPECT_EQ(needs.Pairs, c.Pairs);
    }
    EXPECT_EQ(problem, c.Problem);
  }
}

TEST(ObjectNeeds, MissingObjectsAreEachNamedOnceAndPlaceholdersCount) {
  ObjectNeeds needs;
  // Actor 0x10 needs two objects, 0x44 and 0x3, and shares its need of 0x44 with actor 0x11.
  ASSERT_FALSE(parseObjectNeeds("10,44\n10,3\n8,9\n11,44\n", needs));
  ActorEntry a, b, placeholder = placeholderActor();
  a.Number = 0x10;
  b.Number = 0x11;
  // Object 0x44 is needed by both a and b but is named once, 0x3 is present, and 0x9 is asked for
  // through the placeholder's row "8,9".
  EXPECT_EQ(missingObjects(needs, {a, b, placeholder}, {0x3}), (std::vector<uint16_t>{0x44, 0x9}));
  // Rows of actors that are not in the list ask for nothing: b alone needs just 0x44, which is
  // there.
  EXPECT_EQ(missingObjects(needs, {b}, {0x44}), std::vector<uint16_t>{});
}

}  // namespace
