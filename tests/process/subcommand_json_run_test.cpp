// The subcommands' output for scripts, end to end on the demo's sample ROM:
// the JSON documents of info, add and check (one key, one meaning), failures
// as JSON, check's exit statuses and its file table repair, and the dry
// run's plan of pointer words. The dry run's JSON plan against the real run
// is a column of the dry-run table in subcommands_run_test.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "image_order.h"
#include "rom_layout.h"
#include "text_format.h"

namespace {

using e2e::Workspace;
using nlohmann::json;
using testing_support::fileExists;
using testing_support::readText;
using Bytes = std::vector<uint8_t>;

using e2e::sample;

using e2e::golden;

std::set<std::string> keysOf(const json& Object) {
  std::set<std::string> keys;
  for (auto it = Object.begin(); it != Object.end(); ++it) keys.insert(it.key());
  return keys;
}

std::vector<std::string> lines(const std::string& Text) {
  std::vector<std::string> all;
  size_t from = 0;
  for (size_t at = Text.find('\n'); at != std::string::npos; at = Text.find('\n', from)) {
    all.push_back(Text.substr(from, at - from));
    from = at + 1;
  }
  if (from < Text.size()) all.push_back(Text.substr(from));
  return all;
}

// As the plans show a word's offset: "0x00BB5E6C".
std::string padded(uint32_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", Value);
  return text;
}

bool contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// The image in another byte order, as such a file holds it.
Bytes inOrder(Bytes Image, ImageByteOrder Order) {
  if (Order == ImageByteOrder::Swapped16) swapHalves(Image.data(), Image.size());
  if (Order == ImageByteOrder::LittleEndian) reverseWords(Image.data(), Image.size());
  return Image;
}

// Every named file of the image stored compressed: its physical end half
// way through its stored bytes; entry 0's stored range is a stream's magic
// in the free tail, which makes the image compressed.
// Every entry's stored range half its file's and a stream's magic in the
// free tail: compressed, and malformed.
Bytes malformedCompressedImage() {
  Bytes image = sample().Image;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
    const uint32_t start = romgen::get32(image, at), end = romgen::get32(image, at + 4);
    if (end > start + 1) romgen::put32(image, at + 12, romgen::get32(image, at + 8) + (end - start) / 2);
  }
  const auto tail = static_cast<uint32_t>(image.size() - 0x10);
  romgen::put32(image, tail, 0x59617A30);  // "Yaz0"
  romgen::put32(image, FILE_TABLE_OFF + 8, tail);
  romgen::put32(image, FILE_TABLE_OFF + 12, tail + 0x10);
  return image;
}

// The image an edit without the file table fix leaves: the map moved, its
// old entry stale.
Bytes staleImage(const std::vector<std::vector<std::string>>& Edits) {
  Workspace ws(sample().Image);
  for (const auto& edit : Edits) {
    std::vector<std::string> args{"add", ws.rom()};
    args.insert(args.end(), edit.begin(), edit.end());
    args.push_back("--keep-file-table");
    const auto run = ws.command(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  return ws.romBytes();
}

// ------------------------------------------------------------------ info

TEST(SubcommandJson, InfoOfTheRomNamesItsByteOrderAndCompression) {
  const romgen::Rom& rom = sample();
  struct Case {
    const char* Name;
    Bytes Image;
    const char* Order;
    bool Compressed;
  };
  const std::vector<Case> cases = {
      {"big-endian", rom.Image, "big-endian", false},
      {"byte-swapped", inOrder(rom.Image, ImageByteOrder::Swapped16), "byte-swapped", false},
      {"little-endian", inOrder(rom.Image, ImageByteOrder::LittleEndian), "little-endian", false},
      {"compressed", e2e::compressedSample(), "big-endian", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(c.Image);
    const auto run = ws.command({"info", ws.rom(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = json::parse(run.out);
    std::set<std::string> keys{"format",        "image_size", "byte_order",  "compressed",       "checksum",
                               "finder_offset", "free_bytes", "free_ranges", "free_range_bytes", "scenes"};
    if (c.Compressed) keys.insert({"stored_size", "files_stored_compressed"});
    EXPECT_EQ(keysOf(doc), keys);
    EXPECT_EQ(run.out.rfind("{\n  \"format\": 2,\n", 0), 0u) << "the form comes first";
    // The free ranges are listed in order, and add up to their total.
    uint64_t total = 0, last = 0;
    for (const json& range : doc.at("free_ranges")) {
      EXPECT_GE(range.at("start").get<uint64_t>(), last);
      EXPECT_EQ(range.at("end").get<uint64_t>() - range.at("start").get<uint64_t>(), range.at("size").get<uint64_t>());
      total += range.at("size").get<uint64_t>();
      last = range.at("end").get<uint64_t>();
    }
    EXPECT_EQ(doc.at("free_range_bytes").get<uint64_t>(), total);
    EXPECT_EQ(doc.at("byte_order"), c.Order);
    EXPECT_EQ(doc.at("compressed"), c.Compressed);
    ASSERT_EQ(doc.at("scenes").size(), 110u);
    for (const json& scene : doc.at("scenes")) {
      std::set<std::string> sceneKeys{"scene", "start", "end", "readable", "map_count", "alternate_header_count"};
      if (c.Compressed) sceneKeys.insert("stored");
      EXPECT_EQ(keysOf(scene), sceneKeys);
      const romgen::SceneLayout& layout = rom.Scenes.at(scene.at("scene").get<int>());
      EXPECT_EQ(scene.at("map_count"), layout.Maps.size());
      EXPECT_EQ(scene.at("alternate_header_count"), layout.AltHeaders.size());
    }

    const auto text = ws.command({"info", ws.rom()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> top = lines(text.out);
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0], std::string("byte order:  ") + c.Order +
                          "; the compatible command line, the dialogue and rn64crc take big-endian images only");
    EXPECT_TRUE(top[1].rfind(c.Compressed ? "compressed:  yes" : "compressed:  no", 0) == 0) << top[1];
    EXPECT_TRUE(ws.romBytes() == c.Image);
  }
}

// info --all holds what `info ROM SCENE` and `info ROM SCENE MAP --header H`
// say, scene by scene and header by header.
TEST(SubcommandJson, InfoAllAgreesWithTheSceneAndHeaderViews) {
  const romgen::Rom& rom = sample();
  Workspace ws(rom.Image);
  const auto all = ws.command({"info", ws.rom(), "--all", "--json"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const json doc = json::parse(all.out);
  const auto plain = ws.command({"info", ws.rom(), "--json"});
  json withoutMaps = doc;
  for (json& scene : withoutMaps.at("scenes")) scene.erase("maps");
  EXPECT_EQ(withoutMaps, json::parse(plain.out)) << "--all only adds the maps";

  size_t headers = 0;
  size_t sharing = 0;  // headers whose lists another header or list reads
  for (const json& scene : doc.at("scenes")) {
    const int s = scene.at("scene").get<int>();
    SCOPED_TRACE("scene " + std::to_string(s));
    ASSERT_TRUE(scene.at("readable").get<bool>());
    ASSERT_EQ(scene.at("maps").size(), rom.Scenes.at(s).Maps.size());
    if (scene.at("maps").empty()) continue;
    const json sceneView = json::parse(ws.command({"info", ws.rom(), std::to_string(s), "--json"}).out);
    for (size_t m = 0; m < scene.at("maps").size(); ++m) {
      const json& map = scene.at("maps")[m];
      EXPECT_EQ(keysOf(map),
                (std::set<std::string>{"map", "start", "end", "size", "alternate_headers", "geometry", "headers"}));
      // The room is the main header's, as the map's own view counts it.
      const json mapView = json::parse(ws.command({"info", ws.rom(), std::to_string(s), std::to_string(m), "--json"}).out);
      EXPECT_EQ(map.at("geometry"), mapView.at("geometry"));
      json sameAsScene = map;
      sameAsScene.erase("headers");
      sameAsScene.erase("geometry");
      EXPECT_EQ(sameAsScene, sceneView.at("maps")[m]);
      ASSERT_EQ(map.at("headers").size(), 1 + map.at("alternate_headers").size());
      for (const json& header : map.at("headers")) {
        ++headers;
        EXPECT_EQ(keysOf(header), (std::set<std::string>{"header", "file_offset", "slot", "actors", "objects",
                                                         "objects_hex", "actors_shared_with", "objects_shared_with",
                                                         "actors_also_read_by", "objects_also_read_by"}));
        const int h = header.at("header").get<int>();
        const auto run = ws.command(
            {"info", ws.rom(), std::to_string(s), std::to_string(m), "--header", std::to_string(h), "--json"});
        const json view = json::parse(run.out);
        EXPECT_EQ((json{{"header", h}, {"file_offset", header.at("file_offset")}, {"slot", header.at("slot")}}),
                  view.at("header"));
        EXPECT_EQ(header.at("actors"), view.at("actors"));
        EXPECT_EQ(header.at("objects"), view.at("objects"));
        EXPECT_EQ(header.at("objects_hex"), view.at("objects_hex"));
        bool shared = false;
        for (const char* key : {"actors_shared_with", "objects_shared_with", "actors_also_read_by",
                                "objects_also_read_by"}) {
          EXPECT_EQ(header.at(key), view.at(key)) << "map " << m << ", header " << h << ": " << key;
          shared = shared || !header.at(key).empty();
        }
        sharing += shared ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(headers, 10u) << "the sample's maps have ten headers";
  EXPECT_EQ(sharing, 4u) << "four of them share a list or have its bytes read by another";

  // For people: the info ROM text, then one row per header.
  const auto text = ws.command({"info", ws.rom(), "--all"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, golden("info_rom_all.txt", text.out));
  EXPECT_EQ(text.out.rfind(ws.command({"info", ws.rom()}).out, 0), 0u);

  const auto scene = ws.command({"info", ws.rom(), "5", "--all"});
  EXPECT_EQ(scene.exitCode, 2);
  EXPECT_EQ(scene.err,
            "mapgrow: error: --all shows the whole ROM: give no SCENE\n"
            "mapgrow: error: see 'mapgrow info --help'\n");
}

// Every key that names a header names it as {"header": H, "file_offset": O},
// H as --header takes it: here alternate header 1 reads the main header's
// actor list, and alternate header 0 lies at another offset, so a number
// and an offset cannot be taken for each other.
TEST(SubcommandJson, AHeaderIsNamedByItsNumberAndFileOffset) {
  romgen::RomSpec plan;
  romgen::MapSpec map;
  map.Main.Actors = {romgen::makeActor(0x10, 1, 1), romgen::makeActor(0x11, 2, 2)};
  map.Main.Objects = {0x0003};
  romgen::MapHeaderSpec own, sharing;
  own.Actors = {romgen::makeActor(0x20, 3, 3)};
  own.Objects = {0x0004};
  sharing.ShareActors = {0, 0, -1};
  sharing.Objects = {0x0005};
  map.Alternates = {own, sharing};
  plan.Scenes[5].Maps = {map};
  const romgen::Rom rom = romgen::build(plan);
  const uint32_t second = rom.Scenes.at(5).Maps[0].Alternates[1].Offset;
  const json main = json{{"header", -1}, {"file_offset", 0}};
  const json alternate = json{{"header", 1}, {"file_offset", second}};
  // info also says where in the alternate header list each header is.
  const auto withSlot = [](json header, const json& slot) {
    header["slot"] = slot;
    return header;
  };
  Workspace ws(rom.Image);

  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, ws.rom());
    args.push_back("--json");
    const auto r = ws.command(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out, nullptr, false);
  };
  const json scene = run({"info", "5"});
  EXPECT_EQ(scene.at("maps")[0].at("alternate_headers"),
            json::array({{{"header", 0}, {"file_offset", rom.Scenes.at(5).Maps[0].Alternates[0].Offset}, {"slot", 0}},
                         withSlot(alternate, 1)}));
  const json ofMain = run({"info", "5", "0"});
  EXPECT_EQ(ofMain.at("header"), withSlot(main, nullptr));
  EXPECT_EQ(ofMain.at("actors_shared_with"), json::array({alternate}));
  EXPECT_EQ(ofMain.at("objects_shared_with"), json::array());
  const json ofSharing = run({"info", "5", "0", "--header", "1"});
  EXPECT_EQ(ofSharing.at("header"), withSlot(alternate, 1));
  EXPECT_EQ(ofSharing.at("actors_shared_with"), json::array({main}));

  // The edit reports: the header that keeps the old list, and the header
  // edited with the edited one.
  const json added = run({"add", "--scene", "5", "--map", "0", "--actors", "1", "--dry-run"});
  EXPECT_EQ(added.at("shared_with").at("actors"),
            (json{{"edited_too", json::array()}, {"keep_old_list", json::array({alternate})}}));
  const json set = run({"set", "--scene", "5", "--map", "0", "--header", "1", "--actor", "0", "--number", "22",
                        "--all-sharing-headers", "--dry-run"});
  EXPECT_EQ(set.at("shared_with").at("actors"),
            (json{{"edited_too", json::array({main})}, {"keep_old_list", json::array()}}));
  EXPECT_TRUE(ws.romBytes() == rom.Image);
}

// A header's slot is the place of its word in the map's alternate header
// list; --header counts only the words that name a header. With the list
// [0, header], alternate header 0 is in slot 1.
TEST(SubcommandJson, AnAlternateHeaderShowsItsSlot) {
  romgen::RomSpec plan;
  romgen::MapSpec map;
  map.Main.Actors = {romgen::makeActor(0x10, 1, 1)};
  romgen::MapHeaderSpec first, second;
  first.Actors = {romgen::makeActor(0x20, 2, 2)};
  second.Actors = {romgen::makeActor(0x30, 3, 3), romgen::makeActor(0x31, 4, 4)};
  map.Alternates = {first, second};
  plan.Scenes[5].Maps = {map};
  romgen::Rom rom = romgen::build(plan);
  const romgen::MapLayout& at = rom.Scenes.at(5).Maps[0];
  romgen::put32(rom.Image, at.Start + at.AltList, 0);  // slot 0 names no header
  const uint32_t offset = at.Alternates[1].Offset;
  Workspace ws(rom.Image);

  const auto text = ws.command({"info", ws.rom(), "5", "0", "--header", "0"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(lines(text.out).at(0), "map 0 of scene 5: " + hexUpper(at.Start) + "-" + hexUpper(at.End) +
                                       "; alternate header 0: slot 1, at file offset " + hexUpper(offset));
  EXPECT_TRUE(contains(text.out, "actors: 2\n")) << "the header in slot 1 is the second one laid out";
  const json header = json::parse(ws.command({"info", ws.rom(), "5", "0", "--header", "0", "--json"}).out);
  const json expected{{"header", 0}, {"file_offset", offset}, {"slot", 1}};
  EXPECT_EQ(header.at("header"), expected);
  const json scene = json::parse(ws.command({"info", ws.rom(), "5", "--json"}).out);
  EXPECT_EQ(scene.at("maps")[0].at("alternate_headers"), json::array({expected}));
  EXPECT_TRUE(contains(ws.command({"info", ws.rom(), "5"}).out, "1: " + hexUpper(offset) + " (slot 1)"));
  const json all = json::parse(ws.command({"info", ws.rom(), "--all", "--json"}).out);
  for (const json& s : all.at("scenes")) {
    if (s.at("scene") != 5) continue;
    const json& headers = s.at("maps")[0].at("headers");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_TRUE(headers[0].at("slot").is_null()) << "the main header has no slot";
    EXPECT_EQ(headers[1].at("slot"), 1);
  }
  // --header keeps counting headers, not slots.
  EXPECT_EQ(ws.command({"info", ws.rom(), "5", "0", "--header", "1"}).exitCode, 1);
}

// -------------------------------------------------------------------- add

// Scene 40's map list is one list for its main header and both alternate
// headers: each word of map 1's entry is named once, with all three; the
// start word, which keeps its value when the last map grows in place, is
// listed as unchanged.
TEST(SubcommandJson, AWordSharedByHeadersIsListedOnce) {
  const romgen::Rom& rom = sample();
  Workspace ws(rom.Image);
  const romgen::SceneLayout& scene = rom.Scenes.at(40);
  const uint32_t entry = scene.Start + scene.MapList + MAP_ENTRY_SIZE;
  const std::string shared =
      "map 1 in the map list shared by the main header and the alternate headers at 0x20 and 0x30";
  const auto text =
      ws.command({"add", ws.rom(), "--scene", "40", "--map", "1", "--actors", "2", "--keep-file-table", "--dry-run"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, golden("dry_run_shared_map_list.txt", text.out));
  size_t named = 0;
  for (const std::string& line : lines(text.out)) named += contains(line, shared) ? 1 : 0;
  EXPECT_EQ(named, 2u) << text.out;
  EXPECT_TRUE(contains(text.out, "pointer writes:  1\n  at " + padded(entry + 4) + ":")) << text.out;
  EXPECT_TRUE(contains(text.out, "unchanged:       1 word already holds its new value\n")) << text.out;
  EXPECT_TRUE(contains(text.out, "checksum words:  0x")) << text.out;

  const json doc = json::parse(ws.command({"add", ws.rom(), "--scene", "40", "--map", "1", "--actors", "2",
                                           "--keep-file-table", "--dry-run", "--json"})
                                   .out);
  ASSERT_EQ(doc.at("pointer_writes").size(), 1u);
  EXPECT_EQ(doc.at("pointer_writes")[0].at("offset"), entry + 4);
  EXPECT_EQ(doc.at("pointer_writes")[0].at("what"), "end of " + shared);
  ASSERT_EQ(doc.at("unchanged_words").size(), 1u);
  EXPECT_EQ(doc.at("unchanged_words")[0].at("offset"), entry);
  EXPECT_EQ(doc.at("unchanged_words")[0].at("what"), "start of " + shared);
  // The map lies outside the checksummed area: the words stay as they are,
  // and the real run's summary does not claim otherwise.
  EXPECT_EQ(doc.at("checksum").at("changed"), false);
  EXPECT_TRUE(contains(text.out, ", unchanged\n")) << text.out;
  const auto done = ws.command({"add", ws.rom(), "--scene", "40", "--map", "1", "--actors", "2", "--keep-file-table"});
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_FALSE(contains(done.out, "checksum")) << done.out;
}

// --------------------------------------------------------------- failures

// With --json a failure is one document on standard output; standard error
// and the exit status are those of the same command line without --json.
TEST(SubcommandJson, AFailureIsOneErrorDocument) {
  const romgen::Rom& rom = sample();
  struct Case {
    const char* Name;
    std::vector<std::string> Args;  // "R": the ROM, "T": a file too small to be one
    const char* Kind;
    int Status;
  };
  const std::vector<Case> cases = {
      {"info: a scene that is no number", {"info", "R", "abc"}, "usage", 2},
      {"info: an unknown option", {"info", "R", "--bogus"}, "usage", 2},
      {"info: no ROM", {"info"}, "usage", 2},
      {"info: --header without a map", {"info", "R", "5", "--header", "0"}, "usage", 2},
      {"add: nothing to add", {"add", "R", "--scene", "5", "--map", "0"}, "usage", 2},
      {"add: a scene that is no number", {"add", "R", "--scene", "5x", "--map", "0", "--actors", "1"}, "usage", 2},
      {"add: --scene missing", {"add", "R", "--map", "0", "--actors", "1"}, "usage", 2},
      {"check: --dry-run alone", {"check", "R", "--dry-run"}, "usage", 2},
      {"info: a missing file", {"info", "missing.z64"}, "unreadable", 1},
      {"info: a file too small", {"info", "T"}, "unreadable", 1},
      {"add: a missing file", {"add", "missing.z64", "--scene", "5", "--map", "0", "--actors", "1"}, "unreadable", 1},
      {"check: a missing file", {"check", "missing.z64"}, "unreadable", 2},
      {"info: a map that is not there", {"info", "R", "5", "3"}, "refused", 1},
      {"add: a header without an actor list",
       {"add", "R", "--scene", "5", "--map", "0", "--header", "1", "--actors", "1"},
       "refused",
       1},
      {"add: a repeated object", {"add", "R", "--scene", "5", "--map", "1", "--object", "3"}, "refused", 1},
  };
  Workspace ws(rom.Image);
  testing_support::writeText(ws.file("tiny.z64"), "0123456789abcdef");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = c.Args;
    for (std::string& a : args) {
      if (a == "R") a = ws.rom();
      if (a == "T") a = ws.file("tiny.z64");
    }
    const auto plain = ws.command(args);
    args.push_back("--json");
    const auto asJson = ws.command(args);
    EXPECT_EQ(plain.exitCode, c.Status);
    EXPECT_EQ(asJson.exitCode, c.Status);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(asJson.err, plain.err);
    const json doc = json::parse(asJson.out);
    EXPECT_EQ(keysOf(doc), (std::set<std::string>{"format", "error"}));
    EXPECT_EQ(doc.at("format"), 2);
    EXPECT_EQ(keysOf(doc.at("error")), (std::set<std::string>{"kind", "message"}));
    EXPECT_EQ(doc.at("error").at("kind"), c.Kind);
    // The message is what the error lines say, without the pointer to --help.
    std::string said;
    for (const std::string& line : lines(plain.err)) {
      ASSERT_EQ(line.rfind("mapgrow: error: ", 0), 0u) << line;
      if (contains(line, "--help'")) continue;
      said += (said.empty() ? "" : "\n") + line.substr(16);
    }
    EXPECT_EQ(doc.at("error").at("message"), said);
    EXPECT_TRUE(ws.romBytes() == rom.Image);
  }
}

TEST(SubcommandJson, AnotherRunEditingTheRomIsBusy) {
  if (!testing_support::toolLauncher().empty()) GTEST_SKIP() << "the lock is taken by this Linux process";
  Workspace ws(sample().Image);
  const int held = open(ws.rom().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  testing_support::ProcessResult add, repair;
  std::thread a([&] { add = ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "1", "--json"}); });
  std::thread b([&] { repair = ws.command({"check", ws.rom(), "--fix-file-table", "--json"}); });
  a.join();
  b.join();
  close(held);
  for (const auto* run : {&add, &repair}) {
    const json doc = json::parse(run->out);
    EXPECT_EQ(doc.at("error").at("kind"), "busy");
    EXPECT_TRUE(contains(doc.at("error").at("message").get<std::string>(), "another run is editing this ROM"));
    EXPECT_TRUE(contains(run->err, "mapgrow: error: " + ws.rom() + ": another run is editing this ROM")) << run->err;
  }
  EXPECT_EQ(add.exitCode, 1);
  EXPECT_EQ(repair.exitCode, 2) << "the ROM could not be checked";
  EXPECT_TRUE(ws.romBytes() == sample().Image);
}

// ------------------------------------------------------------------ check

// The sample checked clean, and check without a ROM, are cases in tests/cli/
// (check_clean, usage_check_no_rom).
TEST(SubcommandJson, CheckExitsByWhetherItCouldCheck) {
  const romgen::Rom& rom = sample();
  Bytes damaged = rom.Image;
  romgen::put32(damaged, CRC1_OFF, romgen::get32(damaged, CRC1_OFF) ^ 1);
  struct Case {
    const char* Name;
    Bytes Image;
    std::vector<std::string> Args;  // after "check"; "R" the ROM
    int Status;
    const char* Out;  // a part of standard output
    const char* Err;  // a part of standard error
  };
  const std::vector<Case> cases = {
      {"clean, byte-swapped", inOrder(rom.Image, ImageByteOrder::Swapped16), {"R"}, 0, "clean: no findings\n", ""},
      {"a finding", damaged, {"R"}, 1, "checksum_words: ", ""},
      {"a missing file", rom.Image, {"missing.z64"}, 2, "", "mapgrow: error: missing.z64: No such file or directory\n"},
      {"a compressed image", e2e::compressedSample(), {"R"}, 0, "clean: no findings\n", ""},
      {"a compressed image, repaired",
       e2e::compressedSample(),
       {"R", "--fix-file-table"},
       1,
       "",
       "is compressed: the file table of its stored files is not repaired in place; decompress it first"},
      {"a malformed compressed image", malformedCompressedImage(), {"R"}, 1, "bad_stream: entry 1 (", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(c.Image);
    std::vector<std::string> args{"check"};
    for (const std::string& a : c.Args) args.push_back(a == "R" ? ws.rom() : a);
    const auto run = ws.command(args);
    EXPECT_EQ(run.exitCode, c.Status);
    EXPECT_TRUE(c.Out[0] == '\0' ? run.out.empty() : contains(run.out, c.Out)) << run.out;
    EXPECT_TRUE(c.Err[0] == '\0' ? run.err.empty() : contains(e2e::systemWordsAsPosix(run.err), c.Err)) << run.err;
    EXPECT_TRUE(ws.romBytes() == c.Image);
  }
  // A compressed image's repair: as JSON the error document.
  Workspace ws(e2e::compressedSample());
  const json doc = json::parse(ws.command({"check", ws.rom(), "--fix-file-table", "--json"}).out);
  EXPECT_EQ(doc.at("error").at("kind"), "refused");
}

// The stale entry an edit with --keep-file-table leaves is repaired as
// the fix would have made it, in the file's own byte order; a dry run
// prints the same repair and writes nothing.
TEST(SubcommandJson, CheckRepairsTheStaleFileTableEntry) {
  const romgen::Rom& rom = sample();
  const std::vector<std::string> edit{"--scene", "12", "--map", "0", "--actors", "1"};
  const Bytes stale = staleImage({edit});
  Workspace fixedWs(rom.Image);
  std::vector<std::string> args{"add", fixedWs.rom(), "--fix-file-table"};
  args.insert(args.end(), edit.begin(), edit.end());
  ASSERT_EQ(fixedWs.command(args).exitCode, 0);
  const Bytes fixed = fixedWs.romBytes();
  ASSERT_FALSE(stale == fixed);

  const romgen::MapLayout& old = rom.Scenes.at(12).Maps.at(0);
  const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * static_cast<uint32_t>(old.FileTableIndex);
  for (const ImageByteOrder order : {ImageByteOrder::BigEndian, ImageByteOrder::Swapped16}) {
    SCOPED_TRACE(byteOrderName(order));
    Workspace ws(inOrder(stale, order));
    const auto dry = ws.command({"check", ws.rom(), "--fix-file-table", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_TRUE(ws.romBytes() == inOrder(stale, order)) << "the dry run wrote";
    EXPECT_EQ(dry.out.rfind("dry run: nothing was written\n", 0), 0u) << dry.out;
    const json plan = json::parse(ws.command({"check", ws.rom(), "--fix-file-table", "--dry-run", "--json"}).out);
    EXPECT_EQ(plan.at("repair").at("entry").at("number"), old.FileTableIndex);
    EXPECT_EQ(plan.at("repair").at("entry").at("offset"), entry);
    ASSERT_EQ(plan.at("repair").at("writes").size(), 3u) << "the physical end stays 0";
    for (const json& w : plan.at("repair").at("writes")) {
      const uint32_t at = w.at("offset");
      EXPECT_EQ(w.at("old").get<uint32_t>(), romgen::get32(stale, at));
      EXPECT_EQ(w.at("new").get<uint32_t>(), romgen::get32(fixed, at));
      EXPECT_TRUE(contains(dry.out, "  at " + padded(at) + ":")) << dry.out;
    }
    EXPECT_EQ(plan.at("repair").at("unchanged_words")[0].at("offset"), entry + 12);
    EXPECT_EQ(plan.at("repair").at("checksum").at("new"),
              json::array({romgen::get32(fixed, CRC1_OFF), romgen::get32(fixed, CRC2_OFF)}));
    EXPECT_TRUE(plan.at("written").is_null());

    const auto done = ws.command({"check", ws.rom(), "--fix-file-table", "--json"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(json::parse(done.out).at("written"), ws.rom());
    EXPECT_TRUE(ws.romBytes() == inOrder(fixed, order)) << "not what the edit with the fix leaves";
    const auto after = ws.command({"check", ws.rom()});
    EXPECT_EQ(after.out, "clean: no findings\n");

    // Nothing left to repair: success, nothing written.
    const auto again = ws.command({"check", ws.rom(), "--fix-file-table"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "nothing to repair: every map in the map lists has a file table entry\n");
    EXPECT_EQ(json::parse(ws.command({"check", ws.rom(), "--fix-file-table", "--json"}).out),
              json::parse(R"({"format": 2, "dry_run": false, "repair": null, "written": null})"));
    EXPECT_TRUE(ws.romBytes() == inOrder(fixed, order));
  }
}

// Two maps without their entries: which stale entry is whose is not
// certain, so nothing is written and the reason is given.
TEST(SubcommandJson, CheckRefusesARepairItCannotPair) {
  const Bytes stale =
      staleImage({{"--scene", "12", "--map", "0", "--actors", "1"}, {"--scene", "40", "--map", "0", "--object", "9"}});
  Workspace ws(stale);
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> args{"check", ws.rom(), "--fix-file-table"};
    if (dryRun) args.push_back("--dry-run");
    const auto run = ws.command(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("mapgrow: error: " + ws.rom() +
                                ": the file table is not repaired: 2 maps have no file "
                                "table entry",
                            0),
              0u)
        << run.err;
    args.push_back("--json");
    const auto asJson = ws.command(args);
    EXPECT_EQ(asJson.exitCode, 1);
    EXPECT_EQ(json::parse(asJson.out).at("error").at("kind"), "refused");
    EXPECT_TRUE(ws.romBytes() == stale);
  }
}

}  // namespace
