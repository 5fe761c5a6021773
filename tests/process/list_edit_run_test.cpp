// `remove`, `set` and `add` as edits of a header's whole lists, run on the
// sample ROM: what each leaves in the lists of every header, that a dry
// run's document names every byte the real run changes, that an edit in
// place changes nothing else, and that entries added and removed again give
// back the lists the map had. What each refuses (the ROM untouched) is a
// case in tests/cli/ (remove_*, set_*, usage_*).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "rom_layout.h"

namespace {

using e2e::sample;
using e2e::Workspace;
using Json = nlohmann::json;

// One header's lists as info reads them, without the indices (which a
// removal renumbers).
Json headerLists(const Workspace& Ws, int Scene, int Map, int Header) {
  const auto r = Ws.command(
      {"info", Ws.rom(), std::to_string(Scene), std::to_string(Map), "--header", std::to_string(Header), "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Json info = Json::parse(r.out, nullptr, false);
  Json actors = info.value("actors", Json());
  if (actors.is_array()) {
    // The hexadecimal strings only repeat the numbers.
    for (Json& a : actors) {
      a.erase("index");
      a.erase("number_hex");
      a.erase("variable_hex");
    }
  }
  return Json{{"actors", actors},
              {"objects", info.value("objects", Json())},
              {"start", info.value("start", 0)},
              {"end", info.value("end", 0)}};
}

// The headers of a map by number: -1, then its alternate headers.
std::vector<int> headersOf(const Workspace& Ws, int Scene, int Map) {
  const auto r = Ws.command({"info", Ws.rom(), std::to_string(Scene), "--json"});
  const Json info = Json::parse(r.out, nullptr, false);
  std::vector<int> headers{-1};
  const Json& alternates = info["maps"][static_cast<size_t>(Map)]["alternate_headers"];
  for (size_t k = 0; alternates.is_array() && k < alternates.size(); ++k) headers.push_back(static_cast<int>(k));
  return headers;
}

Json actor(int Number, int Variable, int X, int Y, int Z, int RX, int RY, int RZ) {
  return Json{{"number", Number}, {"x", X},   {"y", Y},   {"z", Z},
              {"rx", RX},         {"ry", RY}, {"rz", RZ}, {"variable", Variable}};
}

// Every byte offset at which two images differ (the longer one's tail
// included).
std::vector<uint64_t> changedBytes(const std::vector<uint8_t>& Before, const std::vector<uint8_t>& After) {
  std::vector<uint64_t> changed;
  for (size_t k = 0; k < std::max(Before.size(), After.size()); ++k) {
    if (k >= Before.size() || k >= After.size() || Before[k] != After[k]) changed.push_back(k);
  }
  return changed;
}

// The bytes a dry run's document says the edit may change: for an edit in
// place its list commands, list bytes and the checksum words; for a move
// the new map, the old map (freed), the pointer words and the checksum
// words. Each in-place range's bytes are also compared with the images.
std::set<uint64_t> predictedBytes(const Json& Plan, const std::vector<uint8_t>& Before,
                                  const std::vector<uint8_t>& After) {
  std::set<uint64_t> bytes;
  const auto range = [&](uint64_t From, uint64_t To) {
    for (uint64_t k = From; k < To; ++k) bytes.insert(k);
  };
  range(CRC1_OFF, CRC2_OFF + 4);
  for (const Json& c : Plan["list_commands"]) {
    const uint64_t at = c["offset"];
    range(at, at + 8);
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(After.at(at + k), c["new"][k].get<int>()) << "command at " << at;
  }
  for (const Json& b : Plan["list_bytes"]) {
    const uint64_t at = b["offset"];
    range(at, at + b["old"].size());
    for (size_t k = 0; k < b["old"].size(); ++k) {
      EXPECT_EQ(Before.at(at + k), b["old"][k].get<int>()) << "list byte at " << at + k;
      EXPECT_EQ(After.at(at + k), b["new"][k].get<int>()) << "list byte at " << at + k;
    }
  }
  if (!Plan["in_place"].get<bool>()) {
    range(Plan["new_map"]["start"], Plan["new_map"]["end"]);
    range(Plan["old_map"]["start"], Plan["old_map"]["end"]);
    for (const Json& w : Plan["pointer_writes"]) range(w["offset"], w["offset"].get<uint64_t>() + 4);
  }
  return bytes;
}

struct EditCase {
  const char* Name;
  std::vector<std::string> Args;  // after "ROM"; --scene and --map included
  int Scene;
  int Map;
  int Header;
  bool InPlace;
  // The edited header's lists as they should be after the edit, from
  // those before.
  std::function<void(Json& Actors, Json& Objects)> Expect;
};

// A list entry erased by index.
void eraseAt(Json& List, size_t Index) { List.erase(List.begin() + static_cast<std::ptrdiff_t>(Index)); }

const std::vector<EditCase>& editCases() {
  static const std::vector<EditCase> cases = {
      {"remove one actor",
       {"remove", "--scene", "5", "--map", "1", "--actor", "2"},
       5,
       1,
       -1,
       true,
       [](Json& A, Json&) { eraseAt(A, 2); }},
      {"remove the first and the last actor",
       {"remove", "--scene", "5", "--map", "1", "--actor", "4", "--actor", "0"},
       5,
       1,
       -1,
       // The lists end the map: it shrinks with them, and its end moves.
       false,
       [](Json& A, Json&) {
         eraseAt(A, 4);
         eraseAt(A, 0);
       }},
      {"remove every actor",
       {"remove", "--scene", "40", "--map", "1", "--actor", "0"},
       40,
       1,
       -1,
       true,
       [](Json& A, Json&) { A = Json::array(); }},
      {"remove an object",
       {"remove", "--scene", "5", "--map", "1", "--object", "3"},
       5,
       1,
       -1,
       true,
       [](Json&, Json& O) { eraseAt(O, 0); }},
      {"remove an object of an alternate header",
       {"remove", "--scene", "5", "--map", "0", "--header", "1", "--object", "0x15"},
       5,
       0,
       1,
       true,
       [](Json&, Json& O) { eraseAt(O, 1); }},
      {"set every field",
       {"set", "--scene", "5", "--map", "1", "--actor", "1", "--number", "99", "--variable", "7", "--position",
        "1,-2,3", "--rotation", "-4,5,-6"},
       5,
       1,
       -1,
       true,
       [](Json& A, Json&) { A[1] = actor(0x99, 7, 1, -2, 3, -4, 5, -6); }},
      {"set the position alone",
       {"set", "--scene", "40", "--map", "1", "--actor", "0", "--position", "0,100,0"},
       40,
       1,
       -1,
       true,
       [](Json& A, Json&) {
         A[0]["x"] = 0;
         A[0]["y"] = 100;
         A[0]["z"] = 0;
       }},
      {"set an actor of an alternate header",
       {"set", "--scene", "5", "--map", "0", "--header", "0", "--actor", "1", "--variable", "ABCD"},
       5,
       0,
       0,
       true,
       [](Json& A, Json&) { A[1]["variable"] = 0xABCD; }},
      {"add an actor and an object",
       {"add", "--scene", "5", "--map", "0", "--actor", "0x10,0x1,-120,0,64", "--object", "0x44"},
       5,
       0,
       -1,
       false,
       [](Json& A, Json& O) {
         A.push_back(actor(0x10, 1, -120, 0, 64, 0, 0, 0));
         O.push_back(0x44);
       }},
      {"add actors with the objects they need",
       {"add", "--scene", "5", "--map", "1", "--actor", "0x21", "--actor", "0x10", "--needs", "needs.txt"},
       5,
       1,
       -1,
       false,
       [](Json& A, Json& O) {
         A.push_back(actor(0x21, 0, 0, 0, 0, 0, 0, 0));
         A.push_back(actor(0x10, 0, 0, 0, 0, 0, 0, 0));
         O.push_back(0x15);
         O.push_back(0x44);
       }},
      {"remove moved to --offset instead of in place",
       {"remove", "--scene", "5", "--map", "1", "--actor", "3", "--offset", "BB6000"},
       5,
       1,
       -1,
       false,
       [](Json& A, Json&) { eraseAt(A, 3); }},
  };
  return cases;
}

// The workspace's needs.txt is the sample's own table.
void putNeedsTable(const Workspace& Ws) {
  std::filesystem::copy_file(MAPGROW_GOLDEN_DIR "/../../examples/sample_needs.txt", Ws.file("needs.txt"));
}

TEST(ListEdits, EachEditLeavesTheListsItSaysAndNothingElse) {
  for (const EditCase& c : editCases()) {
    SCOPED_TRACE(c.Name);
    Workspace dry(sample().Image), real(sample().Image);
    putNeedsTable(dry);
    putNeedsTable(real);
    std::vector<std::string> args = c.Args;
    args.insert(args.begin() + 1, real.rom());

    const std::vector<int> headers = headersOf(real, c.Scene, c.Map);
    std::vector<Json> before;
    for (int h : headers) before.push_back(headerLists(real, c.Scene, c.Map, h));

    std::vector<std::string> dryArgs = args;
    dryArgs[1] = dry.rom();
    dryArgs.insert(dryArgs.end(), {"--dry-run", "--json"});
    const auto planned = dry.command(dryArgs);
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_TRUE(dry.romBytes() == sample().Image) << "the dry run wrote";
    const auto done = real.command(args);
    ASSERT_EQ(done.exitCode, 0) << done.err;

    const Json plan = Json::parse(planned.out);
    EXPECT_EQ(plan["in_place"].get<bool>(), c.InPlace);
    // Every byte the run changed is one the plan names.
    const std::vector<uint8_t> after = real.romBytes();
    const std::set<uint64_t> predicted = predictedBytes(plan, sample().Image, after);
    for (uint64_t at : changedBytes(sample().Image, after)) {
      ASSERT_TRUE(predicted.count(at) == 1) << "byte " << std::hex << at << " changed unannounced";
    }

    for (size_t k = 0; k < headers.size(); ++k) {
      Json now = headerLists(real, c.Scene, c.Map, headers[k]);
      Json expected = before[k];
      if (headers[k] == c.Header) c.Expect(expected["actors"], expected["objects"]);
      if (!c.InPlace) {
        // The map moved: only its place may differ.
        expected["start"] = now["start"];
        expected["end"] = now["end"];
      }
      EXPECT_EQ(now, expected) << "header " << headers[k];
    }
    const auto check = real.command({"check", real.rom()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
  }
}

// Entries added and then removed again give back the lists the header had:
// the map has moved, but it reads as it did.
TEST(ListEdits, AddingAndRemovingAgainGivesBackTheLists) {
  Workspace ws(sample().Image);
  const Json before = headerLists(ws, 5, 1, -1);
  const auto add = ws.command({"add", ws.rom(), "--scene", "5", "--map", "1", "--actor", "0x10,0x1,-120,0,64",
                               "--actor", "0x31", "--object", "0x44"});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  const auto removeActors =
      ws.command({"remove", ws.rom(), "--scene", "5", "--map", "1", "--actor", "6", "--actor", "5"});
  ASSERT_EQ(removeActors.exitCode, 0) << removeActors.err;
  const auto removeObject = ws.command({"remove", ws.rom(), "--scene", "5", "--map", "1", "--object", "0x44"});
  ASSERT_EQ(removeObject.exitCode, 0) << removeObject.err;
  Json after = headerLists(ws, 5, 1, -1);
  EXPECT_EQ(after["actors"], before["actors"]);
  EXPECT_EQ(after["objects"], before["objects"]);
  EXPECT_EQ(ws.command({"check", ws.rom()}).exitCode, 0);
}

// The notes record of each edit says what it removed or changed, old and
// new, so that it can be undone by hand.
TEST(ListEdits, TheNotesRecordSaysWhatWasRemovedAndChanged) {
  Workspace ws(sample().Image);
  ASSERT_EQ(ws.command({"remove", ws.rom(), "--scene", "5", "--map", "1", "--actor", "2"}).exitCode, 0);
  ASSERT_EQ(ws.command({"set", ws.rom(), "--scene", "5", "--map", "1", "--actor", "0", "--number", "31"}).exitCode, 0);
  ASSERT_EQ(ws.command({"remove", ws.rom(), "--scene", "5", "--map", "1", "--object", "11"}).exitCode, 0);
  const std::string notes = testing_support::readText(ws.rom() + ".Scene5_Map1.dat");
  EXPECT_NE(notes.find("Removed actor 2 : number 0x0012, variable 0x0102, position (7197, 7711, 8225), rotation "
                       "(8739, 9253, 9767)\n"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("Changed actor 0 : number 0x0010, variable 0x0100, position (515, 1029, 1543), rotation "
                       "(2057, 2571, 3085) -> number 0x0031, variable 0x0100, position (515, 1029, 1543), rotation "
                       "(2057, 2571, 3085)\n"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("Removed object : 0x0011\n"), std::string::npos) << notes;
  // In place: the map did not move, and the removed entry's bytes are free.
  EXPECT_EQ(notes.find("in the full ROM"), std::string::npos) << notes;
  EXPECT_NE(notes.find("Freed 0x10 bytes of space in the map file at 0x58 away from the start of the map\n"),
            std::string::npos)
      << notes;
}

}  // namespace
