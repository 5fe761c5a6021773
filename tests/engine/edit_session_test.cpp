// The edit session: requests turned into new lists (one conversion per
// kind, naming the element at fault only for a plan's requests), requests
// checked against the image as the earlier ones leave it, each map rebuilt
// and placed once, and what a finished run gives: the image in the file's
// byte order, the ranges it changed, its patch and its notes records.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "checksum.h"
#include "edit_result.h"
#include "image_order.h"
#include "stage_fixtures.h"

namespace {

using namespace stage_tests;

const std::string kWhere = "the main header of map 0 of scene 5";

EditRequest requestOf(EditKind what, const std::string& path = "") {
  EditRequest request;
  request.Place.Scene = {5, "5"};
  request.Place.Map = {0, "0"};
  request.What = std::move(what);
  request.Path = path;
  return request;
}

TEST(EditSession, NewListsNameTheFirstElementAtFaultOnlyForAPlansRequest) {
  AddEdit twiceThenHeld;
  twiceThenHeld.Objects = {0x0050, 0x0050, 0x0044};
  RemoveEdit twiceThenPastTheEnd;
  twiceThenPastTheEnd.Actors = {1, 1, 99};
  SetEdit pastTheEnd;
  pastTheEnd.Actor = 3;
  pastTheEnd.Fields.Number = 1;
  AddEdit needsWithoutObjectList;
  ActorEntry actor;
  actor.Number = 0x0123;
  needsWithoutObjectList.Actors = {actor};
  needsWithoutObjectList.HasNeeds = true;
  needsWithoutObjectList.Needs.Pairs.push_back({0x0123, 0x0099});
  const struct {
    const char* Name;
    EditKind What;
    bool NoObjectList;
    std::string Refusal;  // the command line's (no path)
    std::string PlanRefusal;
    std::string PlanElement;
  } cases[] = {
      {"add: an object given twice before one the list holds", twiceThenHeld, false,
       kWhere + ": object 0x0044 is in its object list already", kWhere + ": object 0x0050 is given twice",
       "objects[1]"},
      {"remove: an index given twice before one past the end", twiceThenPastTheEnd, false,
       "map 0 of scene 5 has 3 actors, numbered 0 to 2", kWhere + ": actor 1 is given twice", "actors[1]"},
      {"set: an index past the end", pastTheEnd, false, "map 0 of scene 5 has 3 actors, numbered 0 to 2",
       "map 0 of scene 5 has 3 actors, numbered 0 to 2", "actor"},
      {"add: the needed object with no object list", needsWithoutObjectList, true,
       kWhere + " has no object list, and the new actors need object 0x0099",
       kWhere + " has no object list, and the new actors need object 0x0099", "needs"},
  };
  for (const auto& c : cases) {
    for (const bool plan : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (plan ? ", in a plan" : ", on the command line"));
      HeaderContents lists = threeActorsTwoObjects();
      if (c.NoObjectList) {
        lists.HasList[kObjectList] = false;
        lists.Objects.clear();
      }
      const HeaderContents before = lists;
      ListChanges changes;
      const std::optional<Refusal> refused =
          makeNewLists(requestOf(c.What, plan ? "edits[0].x" : ""), kWhere, lists, changes);
      ASSERT_TRUE(refused);
      ASSERT_EQ(refused->Lines.size(), 1u);
      EXPECT_NE(refused->Lines[0].find(plan ? c.PlanRefusal : c.Refusal), std::string::npos) << refused->Lines[0];
      if (plan) {
        EXPECT_EQ(refused->Element, c.PlanElement);
      }
      // A refused object leaves the object list as it was (the session
      // drops the lists of a refused request whole).
      EXPECT_EQ(lists.Objects, before.Objects);
    }
  }
}

TEST(EditSession, WhichListsARequestChanges) {
  AddEdit objectsOnly;
  objectsOnly.Objects = {1};
  RemoveEdit actors;
  actors.Actors = {0};
  actors.AllSharingHeaders = true;
  const struct {
    EditKind What;
    bool Actors, Objects, AllSharing;
  } cases[] = {
      {objectsOnly, false, true, false},
      {actors, true, false, true},
      {SetEdit{}, true, false, false},
  };
  for (const auto& c : cases) {
    const EditRequest request = requestOf(c.What);
    EXPECT_EQ(changesList(request, kActorList), c.Actors);
    EXPECT_EQ(changesList(request, kObjectList), c.Objects);
    EXPECT_EQ(editsAllSharingHeaders(request), c.AllSharing);
  }
}

struct SessionImage {
  SessionImage() {
    romgen::RomSpec plan = sceneFiveWith({mapWith(3, {0x0003, 0x0044}), mapWith(2, {0x0005})});
    plan.FreeTail = 0x40000;
    rom = romgen::build(plan);
    romgen::loadInto(rom.Image, context.Image);
    EXPECT_EQ(checkLoadedImage(context.Image, context.out()), EditOutcome::Ok);
  }
  romgen::Rom rom;
  EditContext context;
};

TEST(EditSession, EachRequestSeesTheEarlierOnesAndEachMapIsPlacedOnce) {
  SessionImage image;
  AddEdit add;
  add.Actors = {placeholderActor(), placeholderActor()};
  add.Placeholders = true;
  // Actor 4 exists only once the two are added.
  RemoveEdit remove;
  remove.Actors = {4};
  AddEdit otherMap;
  otherMap.Objects = {0x0077};
  EditRequest second = requestOf(remove);
  EditRequest third = requestOf(otherMap);
  third.Place.Map = {1, "1"};
  EditSession session{image.context, {requestOf(add), second, third}, {}, {}};
  Refusal refusal;
  ASSERT_TRUE(planEdits(session, refusal)) << (refusal.Lines.empty() ? "" : refusal.Lines.front());
  ASSERT_EQ(session.Maps.size(), 2u);
  EXPECT_EQ(session.Maps[0].Edits.size(), 2u);
  EXPECT_EQ(session.Maps[1].FirstRequest, 2u);
  // Planning changes nothing.
  EXPECT_EQ(difference(snapshot(image.context.Image), image.rom.Image), "");

  ASSERT_TRUE(applyEdits(session, refusal));
  ASSERT_EQ(image.context.Edits.size(), 2u);
  EXPECT_EQ(image.context.Edits[0].HeaderEdits.size(), 2u);
  EXPECT_TRUE(image.context.ReportPath.empty());

  // Every byte outside the ranges the session names is as loaded; the
  // ranges are sorted and apart, and the moved map is a patch's copy.
  FinishRequest request;
  request.DryRun = true;
  FinishedEdit finished = finishEdits(session, image.rom.Image.size());
  ASSERT_FALSE(makeResult(session, request, finished)) << "the result was not made";
  ASSERT_FALSE(finished.Changed.empty());
  const std::vector<uint8_t> after = snapshot(image.context.Image);
  ASSERT_EQ(after.size(), image.rom.Image.size());
  uint64_t from = 0;
  for (const ByteRange& range : finished.Changed) {
    ASSERT_LT(range.Start, range.End);
    ASSERT_GT(range.Start, from == 0 ? 0 : from - 1);
    EXPECT_TRUE(std::equal(after.begin() + from, after.begin() + range.Start, image.rom.Image.begin() + from))
        << "before " << hex(range.Start);
    from = range.End;
  }
  EXPECT_TRUE(std::equal(after.begin() + from, after.end(), image.rom.Image.begin() + from));
  EXPECT_FALSE(finished.PatchHints.empty());
}

// The words are recomputed once, after the last map: a map that needs them
// recomputed counts wherever it stands in the run.
TEST(EditSession, TheChecksumWordsSumTheImageAsTheLastMapLeavesIt) {
  AddEdit moves;
  moves.Actors = {placeholderActor()};
  moves.Placeholders = true;
  SetEdit changesNothing;  // actor 0 of map 1 keeps its variable (0)
  changesNothing.Fields.Variable = 0;
  const struct {
    const char* Name;
    EditKind First, Second;
    bool Recomputed;
  } cases[] = {
      {"a moved map, then one that changes no byte", moves, changesNothing, true},
      {"a map that changes no byte, then a moved map", changesNothing, moves, true},
      {"no map that changes a byte", changesNothing, changesNothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SessionImage image;
    const ChecksumState loaded = readChecksumState(image.context.Image);
    ASSERT_TRUE(loaded.matches());
    EditRequest first = requestOf(c.First);
    EditRequest second = requestOf(c.Second);
    second.Place.Map = {1, "1"};
    EditSession session{image.context, {first, second}, {}, {}};
    Refusal refusal;
    ASSERT_TRUE(planEdits(session, refusal) && applyEdits(session, refusal))
        << (refusal.Lines.empty() ? "" : refusal.Lines.front());
    const ChecksumState after = readChecksumState(image.context.Image);
    EXPECT_TRUE(after.matches());
    EXPECT_EQ(image.context.ChecksumRecomputed, c.Recomputed);
    EXPECT_EQ(image.context.NewChecksum.CRC1, after.Stored.CRC1);
    EXPECT_EQ(image.context.NewChecksum.CRC2, after.Stored.CRC2);
    EXPECT_EQ(image.context.OldChecksum.CRC1, loaded.Stored.CRC1);
    EXPECT_EQ(c.Recomputed, loaded.Stored.CRC1 != after.Stored.CRC1 || loaded.Stored.CRC2 != after.Stored.CRC2);
  }
}

TEST(EditSession, ARefusalNamesItsRequestAndLeavesTheImage) {
  const struct {
    const char* Name;
    EditRequest Second;
    EditOutcome Outcome;
    int64_t Request;
    std::string Line;
    std::string Element;
  } cases[] = {
      {"a scene out of range",
       [] {
         EditRequest r = requestOf(SetEdit{0, {std::nullopt, 7, std::nullopt, std::nullopt}, false}, "edits[1].set");
         r.Place.Scene = {110, "110"};
         return r;
       }(),
       EditOutcome::SceneOutOfRange, 1, "", ""},
      {"an object the first request added", requestOf(AddEdit{{}, false, {0x0077}, false, {}}, "edits[1].add"),
       EditOutcome::Ok, -1, kWhere + ": object 0x0077 is in its object list already", "objects[0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SessionImage image;
    EditSession session{
        image.context, {requestOf(AddEdit{{}, false, {0x0077}, false, {}}, "edits[0].add"), c.Second}, {}, {}};
    Refusal refusal;
    EXPECT_FALSE(planEdits(session, refusal));
    EXPECT_EQ(refusal.Outcome, c.Outcome);
    EXPECT_EQ(refusal.Request, c.Request);
    EXPECT_EQ(refusal.Element, c.Element);
    if (!c.Line.empty()) {
      ASSERT_EQ(refusal.Lines.size(), 1u);
      EXPECT_EQ(refusal.Lines[0], c.Line);
    }
    EXPECT_EQ(image.context.ReportPath, c.Second.Path);
    EXPECT_EQ(difference(snapshot(image.context.Image), image.rom.Image), "");
  }
}

// The file's bytes in Order, from the big-endian image: byte k of a
// byte-swapped file is byte k ^ 1 of the image, of a little-endian one
// byte k ^ 3 (written out here, not through the converter under test).
std::vector<uint8_t> inOrder(const std::vector<uint8_t>& bigEndian, ImageByteOrder order) {
  const size_t flip = order == ImageByteOrder::Swapped16 ? 1 : order == ImageByteOrder::LittleEndian ? 3 : 0;
  std::vector<uint8_t> bytes(bigEndian.size());
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = bigEndian[k ^ flip];
  return bytes;
}

// Two maps edited: actors added to map 0 (which moves), an object to map 1.
std::vector<EditRequest> twoMapRequests() {
  AddEdit actors;
  actors.Actors = {placeholderActor(), placeholderActor()};
  actors.Placeholders = true;
  AddEdit object;
  object.Objects = {0x0077};
  EditRequest second = requestOf(object);
  second.Place.Map = {1, "1"};
  return {requestOf(actors), second};
}

// The result is made from an applied session, and once: a second
// makeResult would bring a byte-swapped image back out of the file's order.
TEST(EditSession, TheResultIsMadeOnlyAfterTheApplyAndOnlyOnce) {
  SessionImage image;
  const std::vector<uint8_t> file = inOrder(image.rom.Image, ImageByteOrder::Swapped16);
  romgen::loadInto(file, image.context.Image);
  image.context.FileOrder = ImageByteOrder::Swapped16;
  ASSERT_TRUE(convertToBigEndian(image.context.Image, ImageByteOrder::Swapped16));
  EditSession session{image.context, twoMapRequests(), {}, {}};
  Refusal refusal;
  FinishRequest request;
  ASSERT_TRUE(planEdits(session, refusal));
  FinishedEdit early = finishEdits(session, file.size());
  const std::optional<Refusal> tooEarly = makeResult(session, request, early);
  ASSERT_TRUE(tooEarly) << "made before the apply";
  EXPECT_EQ(tooEarly->Outcome, EditOutcome::OutOfOrder);
  EXPECT_FALSE(early.InFileOrder);

  ASSERT_TRUE(applyEdits(session, refusal));
  FinishedEdit finished = finishEdits(session, file.size());
  ASSERT_FALSE(makeResult(session, request, finished)) << "the result was not made";
  EXPECT_TRUE(finished.InFileOrder);
  const std::vector<uint8_t> made = snapshot(image.context.Image);
  FinishedEdit again = finishEdits(session, file.size());
  const std::optional<Refusal> twice = makeResult(session, request, again);
  ASSERT_TRUE(twice) << "made a second time";
  EXPECT_EQ(twice->Outcome, EditOutcome::OutOfOrder);
  EXPECT_FALSE(again.InFileOrder);
  EXPECT_EQ(difference(snapshot(image.context.Image), made), "") << "the image was brought out of the file's order";
}

TEST(EditSession, FinishGivesTheImageInTheFilesOrderItsRangesPatchAndNotes) {
  // The edit made on a big-endian image: what every order's file must hold.
  std::vector<uint8_t> editedBigEndian;
  {
    SessionImage image;
    EditSession session{image.context, twoMapRequests(), {}, {}};
    Refusal refusal;
    ASSERT_TRUE(planEdits(session, refusal) && applyEdits(session, refusal));
    editedBigEndian = snapshot(image.context.Image);
  }
  for (const ImageByteOrder order :
       {ImageByteOrder::BigEndian, ImageByteOrder::Swapped16, ImageByteOrder::LittleEndian}) {
    SCOPED_TRACE(byteOrderName(order));
    SessionImage image;
    // Loaded as openRom loads a file in this order: kept as read, and
    // converted to big-endian for the edit.
    const std::vector<uint8_t> file = inOrder(image.rom.Image, order);
    DynamicArray source(0);
    romgen::loadInto(file, source);
    romgen::loadInto(file, image.context.Image);
    image.context.FileOrder = fileByteOrder(image.context.Image);
    ASSERT_EQ(image.context.FileOrder, order);
    ASSERT_TRUE(convertToBigEndian(image.context.Image, order));

    EditSession session{image.context, twoMapRequests(), {}, {}};
    Refusal refusal;
    ASSERT_TRUE(planEdits(session, refusal) && applyEdits(session, refusal));
    FinishRequest request;
    request.PatchSource = &source;
    request.PatchMetadata = "test";
    request.PatchName = "out.bps";
    request.Notes = true;
    request.WrittenFolder = "roms/";
    request.WrittenName = "r.z64";
    request.Time = 1798743600;  // 2026-12-31 19:00:00 UTC
    FinishedEdit finished = finishEdits(session, file.size());
    ASSERT_FALSE(makeResult(session, request, finished)) << "the result was not made";

    // The bytes, in the file's order.
    ASSERT_NE(finished.Image, nullptr);
    const std::vector<uint8_t> bytes = snapshot(*finished.Image);
    EXPECT_EQ(difference(bytes, inOrder(editedBigEndian, order)), "");

    // Every byte that differs from the file as read lies in a range; the
    // ranges are sorted, apart and inside the image.
    ASSERT_EQ(bytes.size(), file.size());
    ASSERT_FALSE(finished.Changed.empty());
    for (size_t k = 1; k < finished.Changed.size(); ++k) {
      EXPECT_LT(finished.Changed[k - 1].End, finished.Changed[k].Start);
    }
    EXPECT_LE(finished.Changed.back().End, bytes.size());
    size_t range = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (bytes[k] == file[k]) continue;
      while (range < finished.Changed.size() && finished.Changed[range].End <= k) ++range;
      ASSERT_TRUE(range < finished.Changed.size() && finished.Changed[range].Start <= k)
          << "byte " << hex(k) << " changed outside every range";
    }

    // The patch rebuilds these bytes from the file as read.
    ASSERT_TRUE(finished.HasPatch);
    std::vector<uint8_t> patched;
    const BpsApplyResult applied =
        applyBpsPatch(file.data(), file.size(), finished.Patch.data(), finished.Patch.size(), patched);
    ASSERT_TRUE(applied.applied()) << applied.Message;
    EXPECT_EQ(difference(patched, bytes), "");

    // One notes record per map, in the folder given, named after the ROM.
    ASSERT_EQ(finished.Notes.size(), 2u);
    const std::string opening = "\nROM : r.z64\nTime (UTC) : 2026-12-31 19:00:00\n";
    const struct {
      size_t Edit;
      const char* FileName;
      const char* Line;
    } notes[] = {{0, "r.z64.Scene5_Map0.dat", "REMINDER : All new actors added"},
                 {1, "r.z64.Scene5_Map1.dat", "Added object 1 : 0x0077\n"}};
    for (size_t k = 0; k < 2; ++k) {
      const NotesRecord& record = finished.Notes[k];
      EXPECT_EQ(record.Edit, notes[k].Edit);
      EXPECT_EQ(record.Folder, "roms/");
      EXPECT_EQ(record.FileName, notes[k].FileName);
      EXPECT_EQ(record.Text.substr(0, opening.size()), opening);
      EXPECT_NE(record.Text.find(notes[k].Line), std::string::npos) << record.Text;
      const MapEdit& edit = image.context.Edits[record.Edit];
      EXPECT_NE(record.Text.find("Start Offset : 0x" + hex(edit.Choice.InjectionOff).substr(2) + "\n"),
                std::string::npos)
          << record.Text;
    }
    EXPECT_EQ(finished.Notes[0].Text.find("Added object"), std::string::npos);
  }
}

TEST(EditSession, ALayoutBetweenFinishAndResultSetsTheRangesThePatchIsMadeFor) {
  SessionImage image;
  DynamicArray source(0);
  romgen::loadInto(image.rom.Image, source);
  EditSession session{image.context, twoMapRequests(), {}, {}};
  Refusal refusal;
  ASSERT_TRUE(planEdits(session, refusal) && applyEdits(session, refusal));
  FinishedEdit finished = finishEdits(session, image.rom.Image.size());
  ASSERT_FALSE(finished.Changed.empty());
  ASSERT_FALSE(finished.PatchHints.empty());
  // The edge's layout of its own: the last byte changed, and only that said.
  image.context.Image.getAddress()[image.context.Image.getSIZE() - 1] ^= 0xFF;
  finished.Changed = {{image.context.Image.getSIZE() - 1, image.context.Image.getSIZE()}};
  finished.PatchHints.clear();
  FinishRequest request;
  request.PatchSource = &source;
  request.PatchName = "out.bps";
  ASSERT_FALSE(makeResult(session, request, finished)) << "the result was not made";
  ASSERT_EQ(finished.Changed.size(), 1u);
  EXPECT_EQ(finished.Changed[0].Start, image.rom.Image.size() - 1);
  ASSERT_TRUE(finished.HasPatch);
  std::vector<uint8_t> patched;
  ASSERT_TRUE(applyBpsPatch(image.rom.Image.data(), image.rom.Image.size(), finished.Patch.data(),
                            finished.Patch.size(), patched)
                  .applied());
  EXPECT_EQ(difference(patched, snapshot(image.context.Image)), "");
}

TEST(EditSession, DifferingRangesTakeInShortEqualRunsAndAGrownTail) {
  const std::vector<uint8_t> before(10000, 0x11);
  std::vector<uint8_t> after = before;
  after[5] = after[20] = 0;  // 14 equal bytes apart: one range
  after[40] = 0;             // 19 apart: a range of its own
  after[8191] = 0;           // past a whole equal block
  after.resize(10010, 0x22);
  const std::vector<ByteRange> ranges = differingRanges(before.data(), before.size(), after.data(), after.size());
  ASSERT_EQ(ranges.size(), 4u);
  const uint64_t want[][2] = {{5, 21}, {40, 41}, {8191, 8192}, {10000, 10010}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ranges[k].Start, want[k][0]);
    EXPECT_EQ(ranges[k].End, want[k][1]);
  }
  EXPECT_TRUE(differingRanges(before.data(), before.size(), before.data(), before.size()).empty());
}

}  // namespace
