// The table of list kinds and the one reader of a header's list commands,
// on small hand-built headers: what the reader returns, what the header scan
// takes from it, and where its callers read the same commands differently
// (a count of 0, a kind named twice).
#include "list_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "edit_pipeline.h"
#include "edit_request.h"
#include "list_edit.h"
#include "rom_info.h"
#include "run_records.h"
#include "scene_analysis.h"
#include "stage_fixtures.h"
#include "tail_run.h"
#include "text_format.h"

namespace {

using namespace stage_tests;
using Bytes = std::vector<uint8_t>;

// One 8-byte command: code, count, two zero bytes, pointer word.
void command(Bytes& Header, uint32_t At, uint8_t Code, uint8_t Count, uint32_t Pointer) {
  const uint8_t bytes[8] = {Code,
                            Count,
                            0,
                            0,
                            static_cast<uint8_t>(Pointer >> 24),
                            static_cast<uint8_t>(Pointer >> 16),
                            static_cast<uint8_t>(Pointer >> 8),
                            static_cast<uint8_t>(Pointer)};
  std::memcpy(Header.data() + At, bytes, 8);
}

// A header's list commands, every one in the order of its commands, as the
// walk hands them over; EndCommand: where the end command lies when the
// walk ended.
struct Walked {
  bool Ended = false;
  uint32_t EndCommand = 0;
  uint32_t FailOff = 0;
  std::vector<HeaderCommand> Lists;
};

Walked walkLists(const DynamicArray& Bytes, uint32_t Start, uint64_t Limit) {
  Walked walked;
  walked.EndCommand = Start;
  walked.Ended = walkHeaderCommands(
      Bytes, Start, Limit,
      [&](const HeaderCommand& Command) {
        walked.EndCommand = Command.At + COMMAND_SIZE;
        if (Command.Kind != nullptr) walked.Lists.push_back(Command);
        return true;
      },
      walked.FailOff);
  return walked;
}

DynamicArray arrayOf(const Bytes& From) {
  DynamicArray array(static_cast<unsigned>(From.size()));
  std::memcpy(array.getAddress(), From.data(), From.size());
  return array;
}

// The header at 0 of Bytes scanned into Level as the header scan scans it:
// the last list command of each kind taken. False when the walk failed.
bool scanLists(const DynamicArray& Bytes, LevelInfo& Level) {
  LastListCommands last;
  uint32_t failOff = 0;
  const bool walked = walkHeaderCommands(
      Bytes, 0, Bytes.getSIZE(),
      [&](const HeaderCommand& Command) {
        last.take(Command);
        return true;
      },
      failOff);
  takeHeaderLists(last, Level);
  return walked;
}

TEST(ListKinds, EachCodeFindsItsOwnRowAndNoOtherCommandFindsOne) {
  std::set<uint8_t> codes;
  for (const ListKind& kind : kListKinds) {
    EXPECT_EQ(listKindOf(kind.Code), &kind) << kind.Name;
    EXPECT_GT(kind.EntrySize, 0u) << kind.Name;
    EXPECT_EQ(listKindIndex(kind), static_cast<size_t>(&kind - kListKinds.data()));
    codes.insert(kind.Code);
  }
  EXPECT_EQ(codes.size(), kListKinds.size()) << "two rows share a command code";
  // The layout's own entry sizes: a row that disagrees would rebuild lists
  // of the wrong length.
  EXPECT_EQ(listKindOf(CMD_ACTOR_LIST)->EntrySize, ACTOR_SIZE);
  EXPECT_EQ(listKindOf(CMD_OBJECT_LIST)->EntrySize, OBJECT_SIZE);
  for (uint8_t other : {uint8_t{0x00}, CMD_MAP_LIST, uint8_t{0x0A}, CMD_END, CMD_ALT_HEADERS}) {
    EXPECT_EQ(listKindOf(other), nullptr) << int(other);
    EXPECT_STREQ(listKindName(other), "");
  }
}

struct Expected {
  uint32_t At;  // where the command lies
  uint8_t Code;
  uint8_t Count;
  uint32_t FileOff;
  uint64_t Bytes;
};

struct ReadCase {
  const char* Name;
  Bytes Header;
  uint64_t Limit;
  bool Walked;
  uint32_t EndOrFail;  // the end command's offset when walked, else FailOff
  std::vector<Expected> Lists;
};

Bytes header(std::initializer_list<std::array<uint32_t, 3>> Commands, size_t Size = 0x30) {
  Bytes bytes(Size, 0);
  uint32_t at = 0;
  for (const auto& c : Commands) {
    command(bytes, at, static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), c[2]);
    at += 8;
  }
  if (at < bytes.size()) bytes[at] = CMD_END;
  return bytes;
}

TEST(HeaderCommands, TheWalkHandsOverEveryListCommandReadInOrder) {
  Bytes pastEnd(0x0C, 0);
  command(pastEnd, 0, CMD_ACTOR_LIST, 2, 0x03000020);  // no end command: the next lies past the bytes
  const ReadCase cases[] = {
      {"both lists",
       header({{0x01, 2, 0x03000020}, {0x0B, 3, 0x03000040}}),
       0x30,
       true,
       0x10,
       {{0x00, 0x01, 2, 0x20, 32}, {0x08, 0x0B, 3, 0x40, 6}}},
      {"objects only, after another command",
       header({{0x0A, 0, 0x03000100}, {0x0B, 1, 0x03000040}}),
       0x30,
       true,
       0x10,
       {{0x08, 0x0B, 1, 0x40, 2}}},
      {"no list", header({{0x0A, 0, 0x03000100}}), 0x30, true, 0x08, {}},
      {"an empty header", header({}), 0x30, true, 0x00, {}},
      {"a count of 0", header({{0x01, 0, 0x03000020}}), 0x30, true, 0x08, {{0x00, 0x01, 0, 0x20, 0}}},
      {"a kind named twice",
       header({{0x01, 1, 0x03000020}, {0x01, 2, 0x03000040}}),
       0x30,
       true,
       0x10,
       {{0x00, 0x01, 1, 0x20, 16}, {0x08, 0x01, 2, 0x40, 32}}},
      {"the segment byte is not the file offset", header({{0x0B, 1, 0x02ABCDEF}}), 0x30, true, 0x08,
       {{0x00, 0x0B, 1, 0xABCDEF, 2}}},
      {"a command past the bytes", pastEnd, 0x30, false, 0x08, {{0x00, 0x01, 2, 0x20, 32}}},
      {"a command across the limit", header({{0x01, 2, 0x03000020}, {0x0B, 3, 0x03000040}}), 0x0C, false, 0x08,
       {{0x00, 0x01, 2, 0x20, 32}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Walked walked = walkLists(arrayOf(c.Header), 0, c.Limit);
    EXPECT_EQ(walked.Ended, c.Walked);
    EXPECT_EQ(walked.Ended ? walked.EndCommand : walked.FailOff, c.EndOrFail);
    ASSERT_EQ(walked.Lists.size(), c.Lists.size());
    for (size_t k = 0; k < c.Lists.size(); ++k) {
      const HeaderCommand& got = walked.Lists[k];
      EXPECT_EQ(got.Code, c.Lists[k].Code) << k;
      ASSERT_NE(got.Kind, nullptr) << k;
      EXPECT_EQ(got.Kind->Code, got.Code) << k;
      EXPECT_EQ(got.At, c.Lists[k].At) << k;
      EXPECT_EQ(got.Count, c.Lists[k].Count) << k;
      EXPECT_EQ(got.fileOff(), c.Lists[k].FileOff) << k;
      EXPECT_EQ(got.listBytes(), c.Lists[k].Bytes) << k;
      EXPECT_EQ(got.namesEntries(), c.Lists[k].Count != 0) << k;
    }
  }
}

TEST(HeaderCommands, AHeaderAtAnOffsetIsReadFromThere) {
  Bytes bytes(0x40, 0);
  command(bytes, 0x00, CMD_ACTOR_LIST, 9, 0x03000099);  // not part of the header at 0x20
  command(bytes, 0x20, CMD_OBJECT_LIST, 4, 0x03000010);
  bytes[0x28] = CMD_END;
  const Walked walked = walkLists(arrayOf(bytes), 0x20, 0x40);
  ASSERT_TRUE(walked.Ended);
  ASSERT_EQ(walked.Lists.size(), 1u);
  EXPECT_EQ(walked.Lists[0].At, 0x20u);
  EXPECT_EQ(walked.Lists[0].Kind, &kObjectList);
  EXPECT_EQ(walked.EndCommand, 0x28u);
}

// The header scan (and the session's scan of a working map) takes the last
// command of each kind, a count of 0 included, and leaves a kind the header
// lacks as it was.
TEST(HeaderCommands, TheScanTakesTheLastCommandOfEachKind) {
  struct ScanCase {
    const char* Name;
    Bytes Header;
    int32_t NoAct, NoObj;
    uint32_t ActPtr, ObjPtr;
  };
  const ScanCase cases[] = {
      {"both", header({{0x01, 2, 0x03000020}, {0x0B, 3, 0x03000040}}), 2, 3, 0x20, 0x40},
      {"a kind named twice", header({{0x01, 1, 0x03000020}, {0x01, 2, 0x03000040}}), 2, 7, 0x40, 0x77},
      {"a later count of 0", header({{0x0B, 3, 0x03000040}, {0x0B, 0, 0x03000050}}), 5, 0, 0x55, 0x50},
      {"none", header({{0x0A, 1, 0x03000010}}), 5, 7, 0x55, 0x77},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LevelInfo level(0, 5, 7, 0, 0x55, 0x77);  // what an earlier scan left
    ASSERT_TRUE(scanLists(arrayOf(c.Header), level));
    EXPECT_EQ(level.NoAct, c.NoAct);
    EXPECT_EQ(level.NoObj, c.NoObj);
    EXPECT_EQ(level.ActPtr, c.ActPtr);
    EXPECT_EQ(level.ObjPtr, c.ObjPtr);
    for (const ListKind& kind : kListKinds) {
      const LevelList list = levelList(level, kind);
      EXPECT_EQ(list.Pointer, &kind == &kActorList ? c.ActPtr : c.ObjPtr) << kind.Name;
      EXPECT_EQ(list.Count, &kind == &kActorList ? c.NoAct : c.NoObj) << kind.Name;
    }
  }
}

// Where the scan and the tail run part: the scan takes a list command with a
// count of 0 as the header's list, while the tail run takes it as a pointer
// into the map, so the bytes it names stay out of the run; a list that two
// commands name is one list of the run, named by both.
TEST(HeaderCommands, TheTailRunTakesACountOfZeroAsAPointerAndATwiceNamedListOnce) {
  // 0x50 bytes: the header, actors at 0x20 (2), objects at 0x40 (3).
  Bytes map = header({{0x01, 2, 0x03000020}, {0x0B, 3, 0x03000040}, {0x01, 0, 0x03000030}}, 0x50);
  std::memset(map.data() + 0x20, 0xAA, 0x20);
  std::memset(map.data() + 0x40, 0xBB, 6);
  TailRun run = findTailRun(arrayOf(map), 0, 0x50);
  EXPECT_EQ(run.Start, 0x40u) << "the empty list's pointer at 0x30 keeps the actor list out of the run";
  ASSERT_EQ(run.Lists.size(), 1u);
  EXPECT_EQ(run.Lists[0].Code, CMD_OBJECT_LIST);

  // The same actor list named twice (the count-0 command replaced).
  command(map, 0x10, CMD_ACTOR_LIST, 2, 0x03000020);
  run = findTailRun(arrayOf(map), 0, 0x50);
  EXPECT_EQ(run.Start, 0x20u);
  ASSERT_EQ(run.Lists.size(), 2u);
  EXPECT_EQ(run.Lists[0].Code, CMD_ACTOR_LIST);
  EXPECT_EQ(run.Lists[0].Commands, (std::vector<uint32_t>{0x00, 0x10}));
  EXPECT_EQ(run.Lists[1].Commands, (std::vector<uint32_t>{0x08}));
}

// ------------------------------------------------ what follows a kind's row

// A map of one header at 0 naming a list of each kind in Present, kind k's
// list of 2 + k entries at 0x40 + 0x40 k, each byte of it distinct; the
// scan's records for it, as the header scan leaves them.
struct KindsMap {
  Bytes Map;
  LevelInfo Level{0, 0, 0, 0, 0, 0};
  static uint32_t listOff(const ListKind& Kind) { return 0x40 + 0x40 * static_cast<uint32_t>(listKindIndex(Kind)); }
  static uint8_t countOf(const ListKind& Kind) { return static_cast<uint8_t>(2 + listKindIndex(Kind)); }
};

KindsMap kindsMap(const std::vector<const ListKind*>& Present) {
  KindsMap built;
  built.Map.assign(0x40 + 0x40 * kListKindCount, 0);
  uint32_t at = 0;
  for (const ListKind* kind : Present) {
    command(built.Map, at, kind->Code, KindsMap::countOf(*kind), 0x03000000 | KindsMap::listOff(*kind));
    for (uint32_t b = 0; b < KindsMap::countOf(*kind) * kind->EntrySize; ++b) {
      built.Map[KindsMap::listOff(*kind) + b] = static_cast<uint8_t>(0x11 * (listKindIndex(*kind) + 1) + b);
    }
    at += COMMAND_SIZE;
  }
  built.Map[at] = CMD_END;
  EXPECT_TRUE(scanLists(arrayOf(built.Map), built.Level));
  built.Level.MapOff[0] = 0;
  built.Level.MapOff[1] = static_cast<uint32_t>(built.Map.size());
  return built;
}

// Each kind alone, then all of them.
std::vector<std::vector<const ListKind*>> kindSets() {
  std::vector<std::vector<const ListKind*>> sets;
  std::vector<const ListKind*> all;
  for (const ListKind& kind : kListKinds) {
    sets.push_back({&kind});
    all.push_back(&kind);
  }
  sets.push_back(all);
  return sets;
}

bool has(const std::vector<const ListKind*>& Kinds, const ListKind& Kind) {
  return std::find(Kinds.begin(), Kinds.end(), &Kind) != Kinds.end();
}

TEST(ListKindRows, EachProcedureFindsItsRowAndAHeaderWithoutItsListIsRefusedInItsWords) {
  std::set<int32_t> procedures;
  for (const ListKind& kind : kListKinds) {
    SCOPED_TRACE(kind.Name);
    EXPECT_EQ(listKindOfProcedure(kind.Procedure), &kind);
    Selection choice;
    choice.ProcedureType = kind.Procedure;
    EXPECT_EQ(&procedureListKind(choice), &kind);
    procedures.insert(kind.Procedure);
    // The compatible refusal names the command the row reads.
    char compatible[64];
    std::snprintf(compatible, sizeof compatible, "0x%02X Command Not Found!\n", kind.Code);
    EXPECT_STREQ(kind.CompatibleMissing, compatible);

    // A header with a list of every other kind: only this kind's procedure
    // is refused, and the refusal names this kind.
    std::vector<const ListKind*> others;
    for (const ListKind& other : kListKinds) {
      if (&other != &kind) others.push_back(&other);
    }
    MapEdit edit;
    edit.Level = kindsMap(others).Level;
    EXPECT_EQ(headerListOutcome(edit, kind.Procedure), EditOutcome::NoList);
    EXPECT_EQ(missingListKind(EditOutcome::NoList, choice), &kind);
    for (const ListKind* other : others) EXPECT_EQ(headerListOutcome(edit, other->Procedure), EditOutcome::Ok);
  }
  EXPECT_EQ(procedures.size(), kListKindCount) << "two rows share a procedure";
  EXPECT_EQ(procedures.count(0), 0u) << "a row without a procedure";
  // A procedure that edits no list is never refused for one.
  MapEdit none;
  EXPECT_EQ(listKindOfProcedure(0), nullptr);
  EXPECT_EQ(headerListOutcome(none, 0), EditOutcome::Ok);
  Selection choice;
  choice.ProcedureType = PROCEDURE_ADD_ACTORS;
  EXPECT_EQ(missingListKind(EditOutcome::ListRefused, choice), nullptr);
}

// Every kind's entries read back as the bytes its list holds, and only the
// kinds the header names are present.
TEST(ListKindRows, AHeadersContentsAreReadForEachKindFromItsOwnList) {
  for (const std::vector<const ListKind*>& present : kindSets()) {
    const KindsMap built = kindsMap(present);
    SCOPED_TRACE(std::to_string(present.size()) + " kinds, the first " + present.front()->Name);
    HeaderContents contents;
    const std::optional<Refusal> unread = readHeaderContents(arrayOf(built.Map), built.Level, contents);
    ASSERT_FALSE(unread) << refusalText(unread);
    for (const ListKind& kind : kListKinds) {
      SCOPED_TRACE(kind.Name);
      const bool named = has(present, kind);
      EXPECT_EQ(contents.HasList[kind], named);
      EXPECT_EQ(contents.ListPointer[kind], named ? KindsMap::listOff(kind) : 0u);
      EXPECT_EQ(contents.count(kind), named ? KindsMap::countOf(kind) : 0u);
      const auto from = built.Map.begin() + KindsMap::listOff(kind);
      EXPECT_EQ(contents.storedEntries(kind),
                named ? Bytes(from, from + KindsMap::countOf(kind) * kind.EntrySize) : Bytes{});
    }
  }
}

// The kinds before it in the table are read first and lie inside the image:
// what was read of them is not left behind.
TEST(ListKindRows, AListPastTheImageIsNamedByItsKind) {
  std::vector<const ListKind*> present;
  for (const ListKind& kind : kListKinds) {
    SCOPED_TRACE(kind.Name);
    present.push_back(&kind);
    KindsMap built = kindsMap(present);
    // The image ends one byte before the list does.
    built.Map.resize(KindsMap::listOff(kind) + KindsMap::countOf(kind) * kind.EntrySize - 1);
    HeaderContents contents;
    const std::optional<Refusal> unread = readHeaderContents(arrayOf(built.Map), built.Level, contents);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->Kind, RefusalKind::Refused);
    for (const ListKind& other : kListKinds) {
      EXPECT_FALSE(contents.HasList[other]) << other.Name;
      EXPECT_EQ(contents.count(other), 0u) << other.Name;
    }
    EXPECT_EQ(refusalText(unread), std::string("The ") + kind.Name + " list of " + std::to_string(KindsMap::countOf(kind)) +
                           " entries at " + hexLower(KindsMap::listOff(kind)) + " does not lie inside the ROM image");
  }
}

// A request, and the kinds of list it changes.
struct RequestCase {
  const char* Name;
  EditKind What;
  std::vector<const ListKind*> Changed;
};

// The session checks that a header has each list a request changes for
// certain; the rebuild rebuilds each list the request's changes change. A
// list changed but not checked would be rebuilt for a header without it.
TEST(ListKindRows, EachListARequestSaysItChangesIsOneItsChangesChange) {
  ActorEntry needing;
  needing.Number = 0x0123;
  AddEdit actors;
  actors.Actors = {placeholderActor()};
  AddEdit objects;
  objects.Objects = {0x0077};
  AddEdit both = actors;
  both.Objects = {0x0077};
  AddEdit withNeeds;
  withNeeds.Actors = {needing};
  withNeeds.HasNeeds = true;
  withNeeds.Needs.Pairs.push_back({0x0123, 0x0099});
  RemoveEdit removeActors;
  removeActors.Actors = {1};
  RemoveEdit removeObjects;
  removeObjects.Objects = {0x0044};
  RemoveEdit removeBoth = removeActors;
  removeBoth.Objects = {0x0003};
  SetEdit set;
  set.Actor = 2;
  set.Fields.Variable = 9;
  const RequestCase cases[] = {
      {"add actors", actors, {&kActorList}},
      {"add objects", objects, {&kObjectList}},
      {"add both", both, {&kActorList, &kObjectList}},
      // The objects the actors need are not known before the lists are.
      {"add actors that need an object", withNeeds, {&kActorList, &kObjectList}},
      {"remove actors", removeActors, {&kActorList}},
      {"remove objects", removeObjects, {&kObjectList}},
      {"remove both", removeBoth, {&kActorList, &kObjectList}},
      {"set", set, {&kActorList}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EditRequest request;
    request.What = c.What;
    HeaderContents lists = threeActorsTwoObjects();
    const HeaderContents before = lists;
    ListChanges changes;
    const std::optional<Refusal> refused = makeNewLists(request, "h", lists, changes);
    ASSERT_FALSE(refused) << refused->Lines.front();
    for (const ListKind& kind : kListKinds) {
      SCOPED_TRACE(kind.Name);
      EXPECT_EQ(changes.changes(kind), has(c.Changed, kind));
      if (changesList(request, kind)) {
        EXPECT_TRUE(changes.changes(kind)) << "said, not changed";
      }
      if (std::holds_alternative<AddEdit>(c.What)) {
        EXPECT_EQ(lists.count(kind), before.count(kind) + changes.added(kind));
      }
    }
  }
}

// The rebuilt map reads back as the edited lists, for every kind, and a list
// of a kind the edit left alone keeps its place and its bytes.
TEST(ListKindRows, TheRebuiltMapReadsBackAsTheNewListsOfEachKind) {
  RemoveEdit firstActor;
  firstActor.Actors = {0};
  RemoveEdit firstObject;
  firstObject.Objects = {0x0003};
  AddEdit oneMore;
  oneMore.Actors = {placeholderActor()};
  oneMore.Objects = {0x0099};
  const RequestCase cases[] = {
      {"an actor removed", firstActor, {&kActorList}},
      {"an object removed", firstObject, {&kObjectList}},
      {"one of each added", oneMore, {&kActorList, &kObjectList}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StageRun run(sceneFiveWith({mapWith(3, {0x0003, 0x0044})}));
    HeaderContents lists;
    const std::optional<Refusal> unread = readHeaderContents(run.BUFFER, run.TEMP, lists);
    ASSERT_FALSE(unread) << refusalText(unread);
    const HeaderContents before = lists;
    EditRequest request;
    request.What = c.What;
    ListChanges changes;
    ASSERT_FALSE(makeNewLists(request, "h", lists, changes));
    EditedMap placed;
    DynamicArray rebuilt(0);
    ASSERT_EQ(
        buildEditedMap(discardStream(), run.Choice, run.TEMP, run.BUFFER, lists, changes, ListRules{}, placed, rebuilt),
        StageResult::Done);

    // The new map's header, scanned as the header scan scans it.
    LevelInfo level(0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(scanLists(rebuilt, level));
    level.MapOff[1] = rebuilt.getSIZE();
    HeaderContents readBack;
    const std::optional<Refusal> unreadBack = readHeaderContents(rebuilt, level, readBack);
    ASSERT_FALSE(unreadBack) << refusalText(unreadBack);
    for (const ListKind& kind : kListKinds) {
      SCOPED_TRACE(kind.Name);
      const ListPlacement& place = placed.Lists[kind];
      EXPECT_EQ(place.Changed, has(c.Changed, kind));
      EXPECT_EQ(readBack.storedEntries(kind), lists.storedEntries(kind));
      if (!place.Changed) {
        EXPECT_EQ(readBack.ListPointer[kind], before.ListPointer[kind]) << "an unchanged list moved";
      } else {
        EXPECT_EQ(readBack.ListPointer[kind], place.NewOff);
        EXPECT_EQ(place.NewBytes, lists.count(kind) * kind.EntrySize);
      }
    }
  }
}

}  // namespace
