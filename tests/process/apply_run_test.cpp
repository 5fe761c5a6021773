// `mapgrow apply`: plans of several edits over the sample ROM, checked as a
// whole before anything is written, made in one write; the same edits run
// one by one give the same image when they place every map alike; gap
// placement reuses what earlier edits freed; patches of a plan rebuild the
// edited image. Malformed plans and invalid edits, which write nothing, are
// cases in tests/cli/ (plan_*).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../bench/bench_rom.h"
#include "bps_by_hand.h"
#include "e2e_support.h"
#include "rom_layout.h"

namespace {

using e2e::sample;
using e2e::Workspace;
using Json = nlohmann::json;

// One edit, as a subcommand's arguments (after the ROM) and as the plan's
// JSON.
struct Edit {
  std::vector<std::string> Args;
  Json Plan;
  int Scene, Map;
};

Edit addActor(int Scene, int Map, int Header, const std::string& Number) {
  return {{"add", "--scene", std::to_string(Scene), "--map", std::to_string(Map), "--header", std::to_string(Header),
           "--actor", Number},
          Json{{"add", {{"scene", Scene}, {"map", Map}, {"header", Header}, {"actors", {{{"number", Number}}}}}}},
          Scene,
          Map};
}
Edit addObject(int Scene, int Map, int Header, const std::string& Number) {
  return {{"add", "--scene", std::to_string(Scene), "--map", std::to_string(Map), "--header", std::to_string(Header),
           "--object", Number},
          Json{{"add", {{"scene", Scene}, {"map", Map}, {"header", Header}, {"objects", {Number}}}}},
          Scene,
          Map};
}
Edit removeActor(int Scene, int Map, int Header, int Index) {
  return {{"remove", "--scene", std::to_string(Scene), "--map", std::to_string(Map), "--header", std::to_string(Header),
           "--actor", std::to_string(Index)},
          Json{{"remove", {{"scene", Scene}, {"map", Map}, {"header", Header}, {"actors", {Index}}}}},
          Scene,
          Map};
}
Edit setPosition(int Scene, int Map, int Header, int Index, int X) {
  return {
      {"set", "--scene", std::to_string(Scene), "--map", std::to_string(Map), "--header", std::to_string(Header),
       "--actor", std::to_string(Index), "--position", std::to_string(X) + ",0,0"},
      Json{{"set", {{"scene", Scene}, {"map", Map}, {"header", Header}, {"actor", Index}, {"position", {X, 0, 0}}}}},
      Scene,
      Map};
}

Json planOf(const std::vector<Edit>& Edits) {
  Json plan{{"edits", Json::array()}};
  for (const Edit& e : Edits) plan["edits"].push_back(e.Plan);
  return plan;
}

// Every header's lists of a map, as info reads them.
Json mapLists(const Workspace& Ws, int Scene, int Map) {
  Json lists = Json::array();
  const auto scene = Ws.command({"info", Ws.rom(), std::to_string(Scene), "--json"});
  const Json maps = Json::parse(scene.out)["maps"];
  const Json& alternates = maps[static_cast<size_t>(Map)]["alternate_headers"];
  for (int h = -1; h < static_cast<int>(alternates.size()); ++h) {
    const auto r = Ws.command(
        {"info", Ws.rom(), std::to_string(Scene), std::to_string(Map), "--header", std::to_string(h), "--json"});
    const Json info = Json::parse(r.out);
    lists.push_back(Json{{"actors", info["actors"]}, {"objects", info["objects"]}});
  }
  return lists;
}

struct PlanCase {
  const char* Name;
  std::vector<Edit> Edits;
};

std::vector<PlanCase> planCases() {
  return {
      {"one edit per map", {addActor(5, 0, -1, "0x10"), removeActor(5, 1, -1, 2), setPosition(40, 1, -1, 0, 100)}},
      {"one map several times, in several headers",
       {addActor(5, 0, -1, "0x31"), removeActor(5, 0, -1, 0), setPosition(5, 0, 0, 1, -7), addObject(5, 0, 1, "0x44"),
        addActor(5, 0, -1, "0x32")}},
      {"maps interleaved",
       {addActor(5, 1, -1, "0x33"), addActor(12, 0, -1, "0x34"), removeActor(5, 1, -1, 5), addObject(12, 0, -1, "0x45"),
        setPosition(5, 2, -1, 0, 9)}},
  };
}

TEST(ApplyPlans, AppliedAsAWholeEqualsTheEditsOneByOne) {
  for (const PlanCase& c : planCases()) {
    SCOPED_TRACE(c.Name);
    Workspace whole(sample().Image), single(sample().Image);
    testing_support::writeText(whole.file("plan.json"), planOf(c.Edits).dump());
    const auto applied = whole.command({"apply", whole.rom(), "plan.json", "--place", "end", "--json"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    const Json report = Json::parse(applied.out);
    std::set<std::pair<int, int>> maps;
    for (const Edit& e : c.Edits) {
      maps.insert({e.Scene, e.Map});
      std::vector<std::string> args = e.Args;
      args.insert(args.begin() + 1, single.rom());
      args.insert(args.end(), {"--place", "end"});
      const auto r = single.command(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // One record per map, in the order the plan first names them.
    ASSERT_EQ(report["maps"].size(), maps.size());
    size_t edits = 0;
    for (const Json& map : report["maps"]) edits += map["edits"].size();
    EXPECT_EQ(edits, c.Edits.size());

    // Each map's place, after the plan and after the edits one by one.
    bool samePlaces = true;
    for (const auto& [scene, map] : maps) {
      const auto a = whole.command({"info", whole.rom(), std::to_string(scene), "--json"});
      const auto b = single.command({"info", single.rom(), std::to_string(scene), "--json"});
      const Json ma = Json::parse(a.out)["maps"][static_cast<size_t>(map)];
      const Json mb = Json::parse(b.out)["maps"][static_cast<size_t>(map)];
      samePlaces = samePlaces && ma["start"] == mb["start"] && ma["end"] == mb["end"];
      EXPECT_EQ(mapLists(whole, scene, map), mapLists(single, scene, map)) << "map " << map << " of scene " << scene;
    }
    if (samePlaces) {
      EXPECT_TRUE(whole.romBytes() == single.romBytes()) << "same places, different images";
    }
    EXPECT_EQ(whole.command({"check", whole.rom()}).exitCode, 0);
    EXPECT_EQ(single.command({"check", single.rom()}).exitCode, 0);

    // The dry run names what the run did, and wrote nothing.
    Workspace dry(sample().Image);
    testing_support::writeText(dry.file("plan.json"), planOf(c.Edits).dump());
    const auto planned = dry.command({"apply", dry.rom(), "plan.json", "--place", "end", "--json", "--dry-run"});
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_TRUE(dry.romBytes() == sample().Image);
    Json plannedMaps = Json::parse(planned.out)["maps"], madeMaps = report["maps"];
    EXPECT_EQ(plannedMaps, madeMaps);
  }
}

// Gap placement: a map that moves takes the smallest free range that holds
// it, such as one an earlier edit freed; every map written is 16-byte
// aligned and a multiple of 16 long.
TEST(GapPlacement, AnEditTakesTheSpaceAnEarlierEditFreed) {
  Workspace ws(sample().Image);
  const auto scene = [&] { return Json::parse(ws.command({"info", ws.rom(), "5", "--json"}).out)["maps"]; };
  const Json before = scene();
  // Map 0 grows and moves, freeing its old range.
  ASSERT_EQ(ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "4"}).exitCode, 0);
  const Json middle = scene();
  ASSERT_NE(middle[0]["start"], before[0]["start"]);
  // Map 1 grows by one entry: it fits where map 0 was.
  const auto moved = ws.command({"add", ws.rom(), "--scene", "5", "--map", "1", "--actors", "1", "--json"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  const Json map = Json::parse(moved.out)["new_map"];
  EXPECT_EQ(map["start"], before[0]["start"]);
  for (const Json& m : {map, Json::parse(ws.command({"info", ws.rom(), "5", "--json"}).out)["maps"][0]}) {
    EXPECT_EQ(m["start"].get<uint64_t>() % 16, 0u);
    EXPECT_EQ((m["end"].get<uint64_t>() - m["start"].get<uint64_t>()) % 16, 0u);
  }
  EXPECT_EQ(ws.command({"check", ws.rom()}).exitCode, 0);
}

// With little room at the end of the image, --grow adds whole MiB.
TEST(GapPlacement, GrowAddsWholeMebibytesWhenNothingFits) {
  romgen::RomSpec layout = romgen::classicSampleSpec();
  layout.FreeTail = 0x40;
  const romgen::Rom rom = romgen::build(layout);
  Workspace ws(rom.Image);
  const std::vector<std::string> add{"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "200"};
  const auto refused = ws.command(add);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("the largest free range is"), std::string::npos) << refused.err;
  EXPECT_TRUE(ws.romBytes() == rom.Image);

  std::vector<std::string> grow = add;
  grow.push_back("--grow");
  const auto grown = ws.command(grow);
  ASSERT_EQ(grown.exitCode, 0) << grown.err;
  const std::vector<uint8_t> image = ws.romBytes();
  EXPECT_EQ(image.size() % 0x100000, 0u);
  EXPECT_GT(image.size(), rom.Image.size());
  EXPECT_LE(image.size() - rom.Image.size(), 0x100000u);
  EXPECT_EQ(ws.command({"check", ws.rom()}).exitCode, 0);
}

// The patch of a plan rebuilds, with the tool and with an applier of its
// own, the image the plan writes; the README's example plan makes a patch
// under 1 KiB.
TEST(ApplyPatches, APatchOfAPlanRebuildsTheEditedImage) {
  std::vector<PlanCase> cases = planCases();
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(sample().Image);
    testing_support::writeText(ws.file("plan.json"), planOf(c.Edits).dump());
    const auto patched = ws.command({"apply", ws.rom(), "plan.json", "--patch", "edits.bps"});
    ASSERT_EQ(patched.exitCode, 0) << patched.err;
    EXPECT_TRUE(ws.romBytes() == sample().Image) << "--patch wrote the ROM";
    const auto written = ws.command({"apply", ws.rom(), "plan.json", "--output", "edited.z64"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const std::vector<uint8_t> edited = romgen::loadImage(ws.file("edited.z64"));
    const std::vector<uint8_t> patch = romgen::loadImage(ws.file("edits.bps"));
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(bps_by_hand::apply(sample().Image, patch, rebuilt));
    EXPECT_TRUE(rebuilt == edited);
    ASSERT_EQ(ws.command({"patch", ws.rom(), "edits.bps", "--output", "by_tool.z64"}).exitCode, 0);
    EXPECT_TRUE(romgen::loadImage(ws.file("by_tool.z64")) == edited);
  }
  Workspace ws(sample().Image);
  std::filesystem::copy_file(MAPGROW_GOLDEN_DIR "/../../examples/sample_plan.json", ws.file("plan.json"));
  ASSERT_EQ(ws.command({"apply", ws.rom(), "plan.json", "--patch", "edits.bps"}).exitCode, 0);
  EXPECT_LT(std::filesystem::file_size(ws.file("edits.bps")), 1024u);
}

// The size of a patch without its metadata: the bytes an empty metadata text
// would leave.
uint64_t sizeWithoutMetadata(const std::vector<uint8_t>& Patch) {
  size_t at = 4;
  uint64_t number = 0;
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(bps_by_hand::getNumber(Patch, at, Patch.size() - 12, number));
  std::vector<uint8_t> sizeOfMetadata, sizeOfNone;
  bps_by_hand::putNumber(sizeOfMetadata, number);
  bps_by_hand::putNumber(sizeOfNone, 0);
  return Patch.size() - number - sizeOfMetadata.size() + sizeOfNone.size();
}

// The plan of the benchmark image (bench/run writes the same): five edits on
// each of its twenty maps.
Json benchPlan() {
  Json edits = Json::array();
  const std::pair<int, int> maps[] = {{5, 0}, {5, 1}, {5, 2},  {5, 3},  {40, 0}, {40, 1}, {6, 0},
                                      {6, 1}, {6, 2}, {6, 3},  {6, 4},  {6, 5},  {6, 6},  {6, 7},
                                      {6, 8}, {6, 9}, {6, 10}, {6, 11}, {6, 12}, {6, 13}};
  for (const auto& [scene, map] : maps) {
    const std::string object = "0x7" + std::to_string(map) + std::to_string(scene);
    edits.push_back({{"add",
                      {{"scene", scene},
                       {"map", map},
                       {"actors", {{{"number", "0x77"}, {"position", {1, 2, 3}}}}},
                       {"objects", {object}}}}});
    edits.push_back({{"set", {{"scene", scene}, {"map", map}, {"actor", 0}, {"position", {0, 100, 0}}}}});
    edits.push_back({{"remove", {{"scene", scene}, {"map", map}, {"actors", {1}}}}});
    edits.push_back({{"set", {{"scene", scene}, {"map", map}, {"actor", 2}, {"variable", "0xBEEF"}}}});
    edits.push_back({{"add", {{"scene", scene}, {"map", map}, {"placeholders", 2}}}});
  }
  return Json{{"edits", edits}};
}

// An add and a set on each of the sample's six maps (bench/run writes the
// same).
Json sixMapPlan() {
  Json edits = Json::array();
  for (const auto& [scene, map] : {std::pair{5, 0}, {5, 1}, {5, 2}, {12, 0}, {40, 0}, {40, 1}}) {
    edits.push_back({{"add",
                      {{"scene", scene},
                       {"map", map},
                       {"actors", {{{"number", "0x77"}, {"position", {1, 2, 3}}}}},
                       {"objects", {"0x44"}}}}});
    edits.push_back({{"set", {{"scene", scene}, {"map", map}, {"actor", 0}, {"position", {0, 100, 0}}}}});
  }
  return Json{{"edits", edits}};
}

const std::vector<uint8_t>& benchImage() {
  static const std::vector<uint8_t> image = romgen::build(benchrom::benchSpec()).Image;
  return image;
}

// The patches of three edits are no larger, without their metadata, than the
// best the field's patchers make of the same edits: the moved map copied from
// its old bytes, the lists that moved inside it copied from where they were,
// runs repeated from the target. Each still rebuilds the image the edit
// writes.
TEST(ApplyPatches, PatchesAreAsSmallAsTheFieldsBest) {
  struct Row {
    const char* Name;
    const std::vector<uint8_t>* Image;
    Json Plan;  // null: the add below
    uint64_t Largest;
  };
  const Row rows[] = {
      {"add of 3 placeholders and object 0x44 to map 0 of scene 5", &sample().Image, nullptr, 138},
      {"an add and a set on each of the sample's six maps", &sample().Image, sixMapPlan(), 343},
      {"the 100-edit plan of the benchmark image", &benchImage(), benchPlan(), 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Workspace ws(*row.Image);
    std::vector<std::string> edit{"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "3", "--object", "0x44"};
    if (!row.Plan.is_null()) {
      testing_support::writeText(ws.file("plan.json"), row.Plan.dump());
      edit = {"apply", ws.rom(), "plan.json"};
    }
    std::vector<std::string> patched = edit, written = edit;
    patched.insert(patched.end(), {"--patch", "edit.bps"});
    written.insert(written.end(), {"--output", "edited.z64"});
    const auto made = ws.command(patched);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(ws.command(written).exitCode, 0);
    const std::vector<uint8_t> patch = romgen::loadImage(ws.file("edit.bps"));
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(bps_by_hand::apply(*row.Image, patch, rebuilt));
    EXPECT_TRUE(rebuilt == romgen::loadImage(ws.file("edited.z64")));
    EXPECT_LE(sizeWithoutMetadata(patch), row.Largest);
  }
}

}  // namespace
