// What an edit may overwrite, end to end on the sample ROM and variants of
// it: a list that something else reads (a list of the other kind, another
// header's commands, the alternate header list, a header whose commands run
// past the map's end) is never rewritten in place or cleared; a placed map
// never covers non-zero bytes outside its old range, nor a map that only an
// alternate scene header names, nor a file table entry's range; and what
// the runs say about it (which rule placed the map, the growth, the freed
// space, the refusals) is what they did.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

using e2e::sample;
using e2e::Workspace;
using Json = nlohmann::json;
using testing_support::readText;

// Map 0 of scene 5 of the sample: headers at file offsets 0 (main), 0x28
// and 0x40 (alternates 0 and 1, named by the list at 0x20); the main
// header's actors (4) at 0x50, its objects (2) at 0x90; alternate header
// 0's actors (2) at 0x98, objects (1) at 0xB8; alternate header 1's
// objects (2) at 0xC0.
uint32_t map0() { return sample().Scenes.at(5).Maps.at(0).Start; }

// The sample with Bytes written at file offset Off of map 0 of scene 5.
std::vector<uint8_t> withMapBytes(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Writes) {
  std::vector<uint8_t> image = sample().Image;
  for (const auto& [off, bytes] : Writes) std::copy(bytes.begin(), bytes.end(), image.begin() + map0() + off);
  return image;
}

std::vector<uint8_t> command(uint8_t Code, uint8_t Count, uint32_t FileOff) {
  return {Code,
          Count,
          0,
          0,
          0x03,
          static_cast<uint8_t>(FileOff >> 16),
          static_cast<uint8_t>(FileOff >> 8),
          static_cast<uint8_t>(FileOff)};
}

Json infoJson(const Workspace& Ws, std::vector<std::string> Args) {
  std::vector<std::string> args{"info", Ws.rom()};
  args.insert(args.end(), Args.begin(), Args.end());
  args.push_back("--json");
  const auto r = Ws.command(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Json::parse(r.out, nullptr, false);
}

// What every header of map 0 of scene 5 reads, but the edited one: its
// lists as info shows them, and the map's alternate headers.
Json whatOthersRead(const Workspace& Ws, int Edited) {
  Json seen = Json::object();
  const Json scene = infoJson(Ws, {"5"});
  seen["alternates"] = scene["maps"][0]["alternate_headers"];
  for (int h = -1; h < static_cast<int>(seen["alternates"].size()); ++h) {
    if (h == Edited) continue;
    const Json header = infoJson(Ws, {"5", "0", "--header", std::to_string(h)});
    seen[std::to_string(h)] = Json{{"actors", header["actors"]}, {"objects", header["objects"]}};
  }
  return seen;
}

// The edit of a list that something else reads: the reader reads what it
// read before, in every front end, and the compatible forms' notes record
// frees nothing in the map.
TEST(PlacementSafety, AnEditNeverChangesBytesThatSomethingElseReads) {
  const struct {
    const char* Name;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Writes;
    // The reader's commands run past the map's end: after a move it reads
    // other bytes, so what is compared is the old list's bytes in the map.
    bool PastEnd = false;
    // Which of the main header's lists something else reads.
    bool ActorsRead = false;
    bool ObjectsRead = false;
  } fixtures[] = {
      // Alternate header 0's actors (0x70-0xA0) cover the main header's
      // objects (0x90-0x94).
      {"another header's list of the other kind", {{0x28, command(0x01, 3, 0x70)}}, false, false, true},
      // The main header's objects (0x88-0x8C) lie in its own last actor.
      {"the header's own list of the other kind", {{0x10, command(0x0B, 2, 0x88)}}, false, true, true},
      // The main header's actors (0x40-0x90) begin with alternate header
      // 1's commands.
      {"another header's commands", {{0x08, command(0x01, 5, 0x40)}}, false, true, false},
      // The main header's objects (0x20-0x24) are the alternate header
      // list's first word.
      {"the alternate header list", {{0x10, command(0x0B, 2, 0x20)}}, false, false, true},
      // Alternate header 1 moves to 0xC8, the map's last command: it reads
      // the main header's actors, and its end command is the next map's.
      {"a header whose commands run past the map's end",
       {{0x24, {0x03, 0x00, 0x00, 0xC8}}, {0xC8, command(0x01, 4, 0x50)}},
       true,
       true,
       false},
  };
  const struct {
    const char* Name;
    std::vector<std::string> Args;  // R: the ROM
    std::string Input;
    bool Actors;  // edits the main header's actors, else its objects
  } edits[] = {
      {"remove an actor", {"remove", "R", "--scene", "5", "--map", "0", "--actor", "0"}, "", true},
      {"set an actor", {"set", "R", "--scene", "5", "--map", "0", "--actor", "3", "--number", "77"}, "", true},
      {"add an actor", {"add", "R", "--scene", "5", "--map", "0", "--actors", "1"}, "", true},
      {"remove an object", {"remove", "R", "--scene", "5", "--map", "0", "--object", "0x10"}, "", false},
      {"add an object", {"add", "R", "--scene", "5", "--map", "0", "--object", "0x44"}, "", false},
      {"the positional form adds an actor", {"-r", "R", "-s", "5", "-m", "0", "-h", "-1", "-A", "1", "-f"}, "", true},
      {"the positional form adds an object",
       {"-r", "R", "-s", "5", "-m", "0", "-h", "-1", "-O", "1", "-f"},
       "44\n",
       false},
  };
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture.Name);
    const std::vector<uint8_t> image = withMapBytes(fixture.Writes);
    for (const auto& edit : edits) {
      SCOPED_TRACE(edit.Name);
      Workspace ws(image);
      const Json before = fixture.PastEnd ? Json() : whatOthersRead(ws, -1);
      // Where the fixture moved the main header's objects, object 0x10 is
      // not among them: nothing to remove.
      const Json objects = infoJson(ws, {"5", "0"})["objects"];
      if (edit.Args[0] == "remove" && !edit.Actors &&
          std::find(objects.begin(), objects.end(), 0x10) == objects.end()) {
        continue;
      }
      const std::vector<uint8_t> oldList(image.begin() + map0() + 0x50, image.begin() + map0() + 0x90);
      const auto r = ws.command(e2e::expand(ws, edit.Args), edit.Input);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      if (fixture.PastEnd) {
        const uint32_t start = infoJson(ws, {"5"})["maps"][0]["start"];
        const std::vector<uint8_t> after = ws.romBytes();
        EXPECT_TRUE(std::equal(oldList.begin(), oldList.end(), after.begin() + start + 0x50));
      } else {
        EXPECT_EQ(whatOthersRead(ws, -1), before);
      }
      if (edit.Args[0] == "-r" && (edit.Actors ? fixture.ActorsRead : fixture.ObjectsRead)) {
        const std::string notes = readText(ws.file("Scene5_Map0.dat"));
        EXPECT_EQ(notes.find("in the map file"), std::string::npos) << notes;
      }
    }
  }
}

// --all-sharing-headers edits a list for headers that share it whole, as a
// list of its own kind: anything else is a refusal naming what reads the
// bytes, the ROM untouched.
TEST(PlacementSafety, AllSharingHeadersRefusesWhatItCannotEditForEveryReader) {
  const struct {
    const char* Name;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Writes;
    std::vector<std::string> Args;
    std::string Error;
  } cases[] = {
      {"a list of the other kind reads the bytes",
       {{0x28, command(0x01, 3, 0x70)}},
       {"remove", "R", "--scene", "5", "--map", "0", "--object", "0x10", "--all-sharing-headers"},
       "the main header of map 0 of scene 5: the object list at file offset 0x90 is also read by the actor list at "
       "file offset 0x70 (0x30 bytes) of alternate header 0 (file offset 0x28): --all-sharing-headers edits a list "
       "only for headers that read it as a list of its own kind"},
      {"another header's commands read the bytes",
       {{0x08, command(0x01, 5, 0x40)}},
       {"set", "R", "--scene", "5", "--map", "0", "--actor", "1", "--number", "7", "--all-sharing-headers"},
       "the actor list at file offset 0x40 is also read by the commands at file offset 0x40 (0x10 bytes) of "
       "alternate header 1 (file offset 0x40)"},
      {"a header shares only part of the list",
       {{0x28, command(0x01, 2, 0x60)}},
       {"remove", "R", "--scene", "5", "--map", "0", "--actor", "0", "--all-sharing-headers"},
       "the main header of map 0 of scene 5: the actor list is only partly shared with alternate header 0 (file "
       "offset 0x28): --all-sharing-headers needs the whole list shared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> image = withMapBytes(c.Writes);
    Workspace ws(image);
    const auto r = ws.command(e2e::expand(ws, c.Args));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.Error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be grown"), std::string::npos) << r.err;
    EXPECT_TRUE(ws.romBytes() == image);
  }
}

// check reports lists of different kinds that share bytes, and info names
// what else reads a list.
TEST(PlacementSafety, CheckAndInfoNameListsOfDifferentKindsThatShareBytes) {
  Workspace ws(withMapBytes({{0x28, command(0x01, 3, 0x70)}}));
  const auto check = ws.command({"check", ws.rom()});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out,
            "list_overlap: the actor list of the alternate header at file offset 0x28 (file offset 0x70-0xA0) and the "
            "object list of the main header (file offset 0x90-0x94) of map 0 of scene 5 (0xBB5C10-0xBB5CE0) share "
            "bytes\n");
  const auto info = ws.command({"info", ws.rom(), "5", "0"});
  EXPECT_NE(info.out.find("objects: 2; its bytes are also read by the actor list at file offset 0x70 (0x30 bytes) of "
                          "alternate header 0\n"),
            std::string::npos)
      << info.out;
  const Json json = infoJson(ws, {"5", "0", "--header", "0"});
  EXPECT_EQ(json["actors_also_read_by"],
            Json::array({"the object list at file offset 0x90 (0x4 bytes) of the main header"}));
}

// The sample with its tail, from the first free byte on, filled with
// non-zero bytes that no table names.
std::vector<uint8_t> filledTail() {
  std::vector<uint8_t> image = sample().Image;
  std::fill(image.begin() + 0xBB5F30, image.end(), 0xA5);
  return image;
}

// A placed map never covers non-zero bytes outside its old range, whichever
// rule chose the place; no room is a refusal naming the largest free range
// and --grow, which puts the map at the image's old end.
TEST(PlacementSafety, APlacedMapNeverCoversUnknownBytes) {
  const std::vector<uint8_t> image = filledTail();
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::string Error;  // empty: the edit is made
  } cases[] = {
      {"the gap rule's fallback",
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "3"},
       "map 0 of scene 5: there is no room for the new map\nmapgrow: error: the new map needs 0x110 bytes; the image "
       "has no free range (its own old place, with the free bytes beside it, is 0xD0 bytes at 0xBB5C10-0xBB5CE0); "
       "--grow lets the image grow\n"},
      {"the end rule",
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "3", "--place", "end"},
       "there is no room for the new map"},
      {"a plan", {"apply", "R", "-"}, "--grow lets the image grow"},
      {"an offset over unknown bytes",
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "3", "--offset", "0xBB5F40"},
       "the new map (0x140 bytes at 0xBB5F40) would overwrite non-zero bytes from 0xBB5F40 that nothing the tables "
       "name holds"},
      {"an offset over a map is the guard's refusal",
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "3", "--offset", "0xBB5CE0"},
       "the offset is refused: the new map would overwrite what the ROM holds"},
      {"growth", {"add", "R", "--scene", "5", "--map", "0", "--actors", "3", "--grow"}, ""},
  };
  const std::string plan = R"({"edits": [{"add": {"scene": 5, "map": 0, "placeholders": 3}}]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(image);
    const auto r = ws.command(e2e::expand(ws, c.Args), plan);
    if (!c.Error.empty()) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(c.Error), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("give a place with --offset"), std::string::npos) << r.err;
      EXPECT_TRUE(ws.romBytes() == image);
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("the map is now 0x110 bytes at 0xBD5F30 (placed by grow)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the image grew from 0xBD5F30 to 0xC00000 bytes"), std::string::npos) << r.out;
    const std::vector<uint8_t> after = ws.romBytes();
    ASSERT_EQ(after.size(), 0xC00000u);
    // The filled tail is as it was; only the map's old range was cleared.
    EXPECT_TRUE(std::equal(image.begin() + 0xBB5F30, image.end(), after.begin() + 0xBB5F30));
  }
}

// The dry run, the summary and the JSON say which rule placed the map and
// how the image grew.
TEST(PlacementSafety, TheRunsSayWhichRulePlacedTheMap) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Image;
    std::vector<std::string> Args;
    std::string PlacedBy;
    Json GrewTo;
  } cases[] = {
      {"gap", sample().Image, {"--actors", "1"}, "gap", nullptr},
      {"end", sample().Image, {"--actors", "1", "--place", "end"}, "end", nullptr},
      {"offset", sample().Image, {"--actors", "1", "--offset", "0xBB6000"}, "offset", nullptr},
      {"grow", filledTail(), {"--actors", "1", "--grow"}, "grow", 0xC00000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(c.Image);
    std::vector<std::string> args{"add", ws.rom(), "--scene", "5", "--map", "0"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    const auto text = ws.command(dry);
    EXPECT_NE(text.out.find("placed by:       " + c.PlacedBy + " ("), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("image grows:     from 0xBD5F30 to 0xC00000 bytes") != std::string::npos,
              !c.GrewTo.is_null())
        << text.out;
    dry.push_back("--json");
    const Json plan = Json::parse(ws.command(dry).out, nullptr, false);
    EXPECT_EQ(plan["placed_by"], c.PlacedBy);
    EXPECT_EQ(plan["grew_to"], c.GrewTo);
    const auto r = ws.command(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("(placed by " + c.PlacedBy + ")"), std::string::npos) << r.out;
  }
  // An edit in place is placed by no rule.
  Workspace ws(sample().Image);
  const auto r = ws.command({"remove", ws.rom(), "--scene", "5", "--map", "1", "--actor", "2", "--json"});
  EXPECT_EQ(Json::parse(r.out, nullptr, false)["placed_by"], nullptr);
}

// A map that only an alternate scene header's map list names is occupied.
TEST(PlacementSafety, MapsThatOnlyAnAlternateSceneHeaderNamesAreOccupied) {
  std::vector<uint8_t> image = sample().Image;
  // Scene 5's alternate header's map list entry of map 0.
  romgen::put32(image, 0xBB5BB0 + 0x58, 0xBB6000);
  romgen::put32(image, 0xBB5BB0 + 0x5C, 0xBB6200);
  Workspace ws(image);
  const auto refused =
      ws.command({"add", ws.rom(), "--scene", "5", "--map", "1", "--actors", "1", "--offset", "0xBB6100"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("would overwrite map 2 of scene 5 (an alternate scene header's map list) "
                             "(0xBB6000-0xBB6200)"),
            std::string::npos)
      << refused.err;
  const auto r = ws.command({"add", ws.rom(), "--scene", "5", "--map", "1", "--actors", "1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json done = Json::parse(r.out, nullptr, false);
  const uint64_t start = done["new_map"]["start"];
  const uint64_t end = done["new_map"]["end"];
  EXPECT_TRUE(end <= 0xBB6000 || start >= 0xBB6200) << std::hex << start << "-" << end;
}

// A move with --keep-file-table leaves the map's entry naming the old range,
// which the next placement does not take: check then has the one finding
// the README promises, and --fix-file-table repairs it.
TEST(PlacementSafety, AKeptFileTableEntryIsRepairedAfterAMove) {
  Workspace ws(sample().Image);
  ASSERT_EQ(ws.command({"add", ws.rom(), "--scene", "40", "--map", "0", "--actors", "1"}).exitCode, 0);
  const auto moved = ws.command({"add", ws.rom(), "--scene", "40", "--map", "1", "--actors", "1", "--keep-file-table"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  const auto check = ws.command({"check", ws.rom(), "--json"});
  EXPECT_EQ(check.exitCode, 1);
  const Json findings = Json::parse(check.out, nullptr, false)["findings"];
  ASSERT_EQ(findings.size(), 1u) << check.out;
  EXPECT_EQ(findings[0]["kind"], "file_table_entry");
  const auto fix = ws.command({"check", ws.rom(), "--fix-file-table"});
  EXPECT_EQ(fix.exitCode, 0) << fix.err;
  const auto clean = ws.command({"check", ws.rom()});
  EXPECT_EQ(clean.exitCode, 0) << clean.out;
}

// The notes record's freed line names what the dry run names: the old range
// less the new map's.
TEST(PlacementSafety, TheNotesRecordFreesWhatTheDryRunFrees) {
  const struct {
    const char* Name;
    std::vector<std::vector<std::string>> Before;  // edits made first
    std::vector<std::string> Edit;
    std::string Plan;  // for apply
  } cases[] = {
      {"a move away", {}, {"add", "R", "--scene", "5", "--map", "0", "--actors", "1"}, ""},
      {"a move over part of the old place",
       {{"add", "R", "--scene", "5", "--map", "1", "--actors", "1"}},
       {"add", "R", "--scene", "5", "--map", "2", "--actors", "1"},
       ""},
      {"a plan",
       {},
       {"apply", "R", "-"},
       R"({"edits": [{"add": {"scene": 40, "map": 0, "placeholders": 1}}, )"
       R"({"add": {"scene": 40, "map": 1, "placeholders": 1}}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(sample().Image);
    for (const auto& before : c.Before) ASSERT_EQ(ws.command(e2e::expand(ws, before)).exitCode, 0);
    std::vector<std::string> dry = e2e::expand(ws, c.Edit);
    dry.insert(dry.end(), {"--dry-run", "--json"});
    const Json plan = Json::parse(ws.command(dry, c.Plan).out, nullptr, false);
    const Json maps = plan.contains("maps") ? plan["maps"] : Json::array({plan});
    const auto r = ws.command(e2e::expand(ws, c.Edit), c.Plan);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Json& map : maps) {
      const std::string edit = map["edit"];
      const size_t at = edit.find("map ");
      const std::string which = edit.substr(at + 4, edit.find(' ', at + 4) - at - 4);
      const std::string scene = edit.substr(edit.rfind(' ') + 1);
      const std::string notes = readText(ws.file("rom.z64.Scene" + scene + "_Map" + which + ".dat"));
      std::string expected;
      if (map["frees"].is_null()) {
        expected = "Freed no space in the full ROM (the new map covers the old one).\n";
      } else {
        const uint64_t start = map["frees"]["start"], end = map["frees"]["end"];
        expected = "Freed 0x" + e2e::hx(static_cast<uint32_t>(end - start)) + " bytes  of space at 0x" +
                   e2e::hx(static_cast<uint32_t>(start)) + " in the full ROM.\n";
      }
      // The last record is this run's.
      EXPECT_NE(notes.find(expected, notes.rfind("ROM : ")), std::string::npos) << notes << expected;
    }
  }
}

// A real run's summary says when a shared list was copied for the edited
// header, or edited for every header that shares it.
TEST(PlacementSafety, TheSummarySaysWhatBecameOfASharedList) {
  romgen::RomSpec layout;
  romgen::MapSpec map;
  map.Main.Actors = {romgen::makeActor(0x10, 1, 1), romgen::makeActor(0x11, 2, 2)};
  map.Main.Objects = {0x0003};
  romgen::MapHeaderSpec alternate;
  alternate.ShareActors.Header = 0;
  alternate.Objects = {0x0004};
  map.Alternates = {alternate};
  layout.Scenes[5].Maps = {map};
  const romgen::Rom rom = romgen::build(layout);
  const std::string at = "0x" + [&] {
    char text[16];
    std::snprintf(text, sizeof text, "%X", rom.Scenes.at(5).Maps.at(0).Alternates.at(0).Offset);
    return std::string(text);
  }();
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {"copied",
       {"--actor", "0", "--number", "77"},
       "the actor list copied for the main header (the alternate header at " + at + " still reads the old one)"},
      {"edited for every header",
       {"--actor", "0", "--number", "77", "--all-sharing-headers"},
       "the actor list edited for the main header and the alternate header at " + at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(rom.Image);
    std::vector<std::string> args{"set", ws.rom(), "--scene", "5", "--map", "0"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto r = ws.command(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.Says), std::string::npos) << r.out;
  }
}

}  // namespace
