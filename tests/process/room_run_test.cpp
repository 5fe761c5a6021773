// `mapgrow room` end to end on an image with a room (room_fixture.h): the
// text, the JSON and the picture against their goldens, which mesh and
// collision each header uses, every byte order and a compressed image, the
// refusals, and hostile geometry.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "image_order.h"
#include "room_fixture.h"

namespace {

using e2e::golden;
using e2e::Workspace;
using testing_support::ProcessResult;
using testing_support::readText;
using Json = nlohmann::json;

// Each test writes an image into its own Workspace, runs the mapgrow program on it as a process,
// and judges the exit code, the two output streams and any file written. The fixture image is
// built once and shared read-only, so a test that needs other bytes copies it or builds its own.
// The first tests read a room through the room command. The later ones check that info, add, set,
// apply and check agree with the same floors and counts.
const std::vector<uint8_t>& roomImage() {
  static const std::vector<uint8_t> image = roomfixture::image();
  return image;
}

// Extra goes between the ROM path and --json, so it carries the scene, the map and any --header.
// The checks here don't stop the test: after a failed run the parse still happens, and it throws
// if the output is no JSON. Standard error must be empty, so even a warning on a successful run
// fails the caller.
Json roomJson(const Workspace& Ws, const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> args{"room", Ws.rom()};
  args.insert(args.end(), Extra.begin(), Extra.end());
  args.push_back("--json");
  const ProcessResult run = Ws.command(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return Json::parse(run.out);
}

// Collects the index stored in each polygon, not its place in the array, so a polygon left out
// shows as a missing number: map 0 gives 0 to 5 out of a count of 7.
std::vector<uint32_t> shownIndices(const Json& Room) {
  std::vector<uint32_t> indices;
  for (const Json& p : Room["collision"]["polygons"]) indices.push_back(p["index"]);
  return indices;
}

// The heights stay Json values because an actor over no floor has null there, which a vector of
// numbers could not hold.
std::vector<Json> floors(const Json& Room) {
  std::vector<Json> heights;
  for (const Json& a : Room["actors"]) heights.push_back(a["floor"]);
  return heights;
}

TEST(Room, TextJsonAndPictureOfAMap) {
  const Workspace ws(roomImage());
  const ProcessResult text = ws.command({"room", ws.rom(), "5", "0"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, golden("room_text.txt", text.out));

  // One run gives both results: the JSON on standard output and the picture in the file named
  // after --svg.
  const ProcessResult json = ws.command({"room", ws.rom(), "5", "0", "--json", "--svg", ws.file("room.svg")});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, golden("room_json.txt", json.out));
  const std::string svg = readText(ws.file("room.svg"));
  EXPECT_EQ(svg, golden("room.svg", svg));

  // The picture: one polygon element per shown polygon, with the world's
  // own x and z, each actor a group, the view box round what is shown
  // (x 0 to 2000, z 0 to 1000, a margin of 100) with a band of two lines of
  // 44 above it for the title and a column of 14 letters right of it for
  // the floors' legend, so that neither hides the room.
  EXPECT_NE(svg.find("viewBox=\"-100 -188 2816 1288\""), std::string::npos);
  // The points are x,z pairs without the height, so the sloping polygon 2 is drawn as its outline
  // seen from above.
  EXPECT_NE(svg.find("<polygon class=\"floor\" data-polygon=\"2\" points=\"1000,0 1000,1000 2000,1000\""),
            std::string::npos);
  EXPECT_NE(svg.find("<polygon class=\"wall\" data-polygon=\"4\""), std::string::npos);
  EXPECT_NE(svg.find("<polygon class=\"ceiling\" data-polygon=\"5\""), std::string::npos);
  // Polygon 6 belongs to the collision but is not shown for this map, so the picture must leave it
  // out just as the JSON list does.
  EXPECT_EQ(svg.find("data-polygon=\"6\""), std::string::npos);
  // Actor 2 stands at x 3000, z 3000, while the view box ends at z 1100 (-188 + 1288). It does not
  // stretch the view box, yet its group and title are still written.
  EXPECT_NE(svg.find("<g class=\"actor\" data-index=\"2\"><title>actor 2: number 0x0012"), std::string::npos);
  EXPECT_NE(svg.find("no floor</title>"), std::string::npos);
  // The same room gives the same picture.
  ASSERT_EQ(ws.command({"room", ws.rom(), "5", "0", "--svg", ws.file("again.svg")}).exitCode, 0);
  EXPECT_EQ(readText(ws.file("again.svg")), svg);
}

// The main header's result is the baseline. Each other header or map is told apart by numbers that
// differ from it: the triangle count, the polygon count and the floor heights.
TEST(Room, EachHeaderUsesItsMeshAndTheCollisionOfItsSlot) {
  const Workspace ws(roomImage());
  const Json main = roomJson(ws, {"5", "0"});
  EXPECT_EQ(main["mesh"]["type"], 0);
  EXPECT_EQ(main["mesh"]["triangles"].size(), 2u);
  // The mesh ends at x 1000, but the shown polygons below include number 2, which reaches x 2000.
  // A polygon therefore need not lie wholly inside these bounds to be shown.
  EXPECT_EQ(main["mesh"]["bounds"], Json::parse(R"({"min": [0, 0, 0], "max": [1000, 0, 1000]})"));
  EXPECT_EQ(main["mesh"]["triangles"][0]["vertices"][0], Json::parse("[0, 0, 0, 200, 180, 120, 255]"));
  // polygon_count is the size of the whole collision, 7, while the polygons array holds just the
  // six that are shown.
  EXPECT_EQ(main["collision"]["polygon_count"], 7);
  EXPECT_EQ(shownIndices(main), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(main["collision"]["polygons"][2]["kind"], "floor");
  EXPECT_EQ(main["collision"]["polygons"][4]["kind"], "wall");
  EXPECT_EQ(main["collision"]["polygons"][5]["kind"], "ceiling");
  // Both sides are compared as parsed values, so the spacing and key order of the expected text
  // don't matter.
  EXPECT_EQ(main["collision"]["water_boxes"],
            Json::parse(R"([{"index": 0, "x": 100, "z": 600, "x_length": 300, "z_length": 300, "y": 20,
                             "properties": 261}])"));
  // One entry per actor, in list order: the flat part at 0, the ramp at 250, and null for the
  // actor at (3000, 3000).
  EXPECT_EQ(floors(main), (std::vector<Json>{0, 250, nullptr}));
  EXPECT_EQ(main["problems"], Json::array());

  // Alternate header 0 (slot 0): no mesh of its own, and the scene has no
  // collision in slot 0: the main header's mesh and the main collision.
  const Json alt0 = roomJson(ws, {"5", "0", "--header", "0"});
  EXPECT_EQ(alt0["header"]["slot"], 0);
  EXPECT_EQ(alt0["mesh"]["triangles"], main["mesh"]["triangles"]);
  EXPECT_EQ(alt0["collision"]["polygon_count"], 7);
  // This header lists a single actor, so its own actor list is in use even though the mesh and
  // collision come from the main header.
  EXPECT_EQ(floors(alt0), (std::vector<Json>{0}));

  // Alternate header 1 (slot 1): its own mesh, and the alternate scene
  // header of slot 1's collision.
  const Json alt1 = roomJson(ws, {"5", "0", "--header", "1"});
  // One triangle instead of two, and below it 2 polygons instead of 7, show that neither part fell
  // back to the main header's.
  EXPECT_EQ(alt1["mesh"]["triangles"].size(), 1u);
  EXPECT_EQ(alt1["collision"]["polygon_count"], 2);
  EXPECT_EQ(floors(alt1), (std::vector<Json>{300, 300}));

  // Map 1 has no mesh: every polygon is shown.
  const Json map1 = roomJson(ws, {"5", "1"});
  EXPECT_EQ(map1["mesh"]["type"], nullptr);
  EXPECT_EQ(map1["mesh"]["bounds"], nullptr);
  // Index 6, hidden on map 0, appears here: without a mesh there are no bounds to choose polygons
  // by.
  EXPECT_EQ(shownIndices(map1), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));

  // A scene without a collision.
  const Json bare = roomJson(ws, {"12", "0"});
  EXPECT_EQ(bare["collision"]["present"], false);
  // Expects null for each actor, however many the scene has. The parentheses matter: braces would
  // make a list of two values, the count and null.
  EXPECT_EQ(floors(bare), std::vector<Json>(bare["actors"].size(), nullptr));
}

TEST(Room, EveryByteOrderAndACompressedImageGiveTheSameRoom) {
  const Workspace ws(roomImage());
  const Json expected = roomJson(ws, {"5", "0"});
  // Both names deduce to const char* and both functions must have the same pointer type, because
  // the braced list needs its two pairs to be of one type.
  for (const auto& [name, reorder] : {std::pair{"byte-swapped", &swapHalves}, std::pair{"little-endian", &reverseWords}}) {
    // A copy, since reorder changes the bytes in place and roomImage() hands out the one image the
    // other tests share.
    std::vector<uint8_t> image = roomImage();
    reorder(image.data(), image.size());
    const Workspace other(image);
    // The whole JSON is compared, so nothing in it may depend on the file's path or on the byte
    // order it was stored in.
    EXPECT_EQ(roomJson(other, {"5", "0"}), expected) << name;
  }
  const ProcessResult compressed =
      ws.command({"compress", ws.rom(), "--entries", "0-112", "--output", ws.file("compressed.z64")});
  ASSERT_EQ(compressed.exitCode, 0) << compressed.err;
  // Runs the command directly because roomJson reads the workspace's own ROM, and the compressed
  // image is a second file beside it.
  const ProcessResult room = ws.command({"room", ws.file("compressed.z64"), "5", "0", "--json"});
  ASSERT_EQ(room.exitCode, 0) << room.err;
  EXPECT_EQ(Json::parse(room.out), expected);
}

// Status 1 goes with a map or header the image does not have, status 2 with a command line that
// can't be used. The "R" in the arguments becomes the ROM's path, as the message expected for
// --svg shows.
TEST(Room, Refusals) {
  const Workspace ws(roomImage());
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  } cases[] = {
      {{"room", "R", "5", "2"}, 1, "mapgrow: error: map 2 of scene 5: maps are numbered 0 to 1\n"},
      {{"room", "R", "5", "0", "--header", "2"}, 1, "header"},
      {{"room", "R", "5"}, 2, "MAP is required"},
      {{"room", "R", "5", "0", "--svg", "R"}, 2, "--svg \"" + ws.rom() + "\" is the ROM itself"},
  };
  const std::vector<uint8_t> before = ws.romBytes();
  for (const auto& c : cases) {
    const ProcessResult run = ws.command(e2e::expand(ws, c.Args));
    EXPECT_EQ(run.exitCode, c.Status) << c.Args[3];
    EXPECT_NE(run.err.find(c.Err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // One comparison after the loop covers all the cases, among them the one that names the ROM as
  // the picture to write.
  EXPECT_EQ(ws.romBytes(), before);
}

TEST(Room, HostileGeometryGivesProblemsNotACrash) {
  // The main mesh's list jumps back into itself, and the collision's polygon
  // list names vertices past its count.
  romgen::RomSpec plan = roomfixture::plan();
  // A reference into the plan, so the blob replaced below is what romgen::build places in the
  // image.
  romgen::MapSpec& map = plan.Scenes[roomfixture::kScene].Maps[0];
  // A mesh with one entry. The words at 4 and 8 give the entry's start and end, 12 and 20 bytes
  // into the blob. The entry's first word points at byte 20, where the single command jumps to its
  // own address, so following the list never reaches an end.
  roombytes::FileBytes loop;
  loop.u8(0, 0);
  loop.u8(1, 1);
  loop.u32(4, roombytes::kMapSegment | (roomfixture::kMeshMain + 12));
  loop.u32(8, roombytes::kMapSegment | (roomfixture::kMeshMain + 20));
  loop.u32(12, roombytes::kMapSegment | (roomfixture::kMeshMain + 20));
  loop.command(20, roombytes::kJump, roombytes::kMapSegment | (roomfixture::kMeshMain + 20));
  map.Blobs[roomfixture::kMeshMain] = loop.Data;
  roombytes::Collision broken = roomfixture::collisionA();
  // Every polygon gets the bad vertex, not just one, so none can be shown and each brings a
  // problem of its own.
  for (roombytes::Polygon& p : broken.Polygons) p.C = 4000;
  plan.Scenes[roomfixture::kScene].Blobs[roomfixture::kCollisionA] =
      roombytes::encodeCollision(roomfixture::kCollisionA, broken);
  const Workspace ws(romgen::build(plan).Image);
  const Json room = roomJson(ws, {"5", "0"});
  // One problem for the looping list and one for each of the 7 polygons make 8. The assertion
  // stops the test here if the array is shorter, before the elements are indexed.
  ASSERT_EQ(room["problems"].size(), 8u);
  EXPECT_EQ(room["problems"][0]["in"], "mesh");
  EXPECT_EQ(room["problems"][0]["offset"], roomfixture::kMeshMain + 20);
  EXPECT_EQ(room["problems"][1]["in"], "collision");
  // Broken parts are left out of the result and the command still succeeds: roomJson has already
  // required exit code 0 and an empty standard error.
  EXPECT_EQ(room["mesh"]["triangles"], Json::array());
  EXPECT_EQ(room["collision"]["polygons"], Json::array());
  const ProcessResult text = ws.command({"room", ws.rom(), "5", "0"});
  EXPECT_EQ(text.exitCode, 0);
  // The blob starts at 0x400, so the jump 20 bytes in is at 0x414. The limit on commands read is
  // what ends the loop.
  EXPECT_NE(text.out.find("problems: 8\n  mesh at 0x414: the display list at 0x414 reads more than 65536 commands"),
            std::string::npos)
      << text.out;
}

}  // namespace

namespace {

// The summary in info has to agree with the room command: 1 triangle and 2 polygons for alternate
// header 1, and 7 polygons for map 1, which has no mesh.
TEST(Room, InfoCountsTheRoom) {
  const Workspace ws(roomImage());
  const ProcessResult text = ws.command({"info", ws.rom(), "5", "0", "--header", "1"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("\nroom: mesh type 0, 1 triangle; 2 collision polygons shown; 0 problems"), std::string::npos)
      << text.out;
  const ProcessResult header = ws.command({"info", ws.rom(), "5", "1", "--json"});
  EXPECT_EQ(Json::parse(header.out)["geometry"],
            Json::parse(R"({"mesh_type": null, "triangles": 0, "collision_polygons": 7, "problems": 0})"));
  const ProcessResult all = ws.command({"info", ws.rom(), "--all", "--json"});
  const Json maps = Json::parse(all.out)["scenes"][5]["maps"];
  // collision_polygons counts the polygons shown, so map 0 gives 6 although its collision holds 7.
  EXPECT_EQ(maps[0]["geometry"],
            Json::parse(R"({"mesh_type": 0, "triangles": 2, "collision_polygons": 6, "problems": 0})"));
  EXPECT_EQ(maps[1]["geometry"]["collision_polygons"], 7);
}

}  // namespace

namespace {

// Rom is passed apart from Ws because the edits write their result to a new file. Ws only runs the
// command, and Place holds the scene, the map and any --header.
Json actorsOf(const Workspace& Ws, const std::string& Rom, const std::vector<std::string>& Place) {
  std::vector<std::string> args{"info", Rom};
  args.insert(args.end(), Place.begin(), Place.end());
  args.push_back("--json");
  const ProcessResult run = Ws.command(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return Json::parse(run.out)["actors"];
}

// The word "floor" in the y position is replaced by the height at that x and z. The ramp gives 250
// at x 1500 and 450 at x 1900, a rise of half a unit for each unit of x.
TEST(RoomFloor, AddSetAndPlansStandActorsOnTheFloor) {
  const Workspace ws(roomImage());
  // The point (1500, 500) lies exactly on polygon 2's edge from (1000, 0) to (2000, 1000), so this
  // also tries a point on a border.
  const ProcessResult dry = ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actor", "0x10,0,1500,floor,500",
                                        "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("edit:            add 1 actor to the main header of map 0 of scene 5; y 250 from the floor at "
                         "(1500, 500)\n"),
            std::string::npos)
      << dry.out;

  const ProcessResult add = ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actor", "0x10,0,1500,floor,500",
                                        "--actor", "0x11,0,20,-5,30", "--output", ws.file("added.z64")});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  EXPECT_NE(add.out.find("y 250 from the floor at (1500, 500)"), std::string::npos) << add.out;
  const Json added = actorsOf(ws, ws.file("added.z64"), {"5", "0"});
  // The map starts with three actors and new ones go at the end, so the added pair is at 3 and 4.
  ASSERT_EQ(added.size(), 5u);
  EXPECT_EQ(added[3]["y"], 250);
  EXPECT_EQ(added[4]["y"], -5);  // a number stays as given

  // Alternate header 1 stands on the collision of its slot: y 300.
  const ProcessResult set = ws.command({"set", ws.rom(), "--scene", "5", "--map", "0", "--header", "1", "--actor", "1",
                                        "--position", "700,floor,200", "--output", ws.file("set.z64")});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_NE(set.out.find("position (700, 300, 200); y 300 from the floor at (700, 200)"), std::string::npos) << set.out;
  // The edit went into alternate header 1's list, so the actors are read back with the same
  // --header.
  EXPECT_EQ(actorsOf(ws, ws.file("set.z64"), {"5", "0", "--header", "1"})[1]["y"], 300);

  testing_support::writeText(ws.file("plan.json"), R"({"edits": [
    {"add": {"scene": 5, "map": 0, "actors": [{"number": "0x10", "position": [1900, "floor", 100]}]}},
    {"set": {"scene": 5, "map": 0, "actor": 0, "position": [10, "floor", 990]}}]})");
  const ProcessResult plan = ws.command({"apply", ws.rom(), ws.file("plan.json"), "--output", ws.file("plan.z64")});
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  const Json planned = actorsOf(ws, ws.file("plan.z64"), {"5", "0"});
  // The set edit comes after the add but still reaches the old actor 0, since adding does not
  // renumber the actors already there.
  EXPECT_EQ(planned[0]["y"], 0);
  EXPECT_EQ(planned[0]["z"], 990);
  EXPECT_EQ(planned[3]["y"], 450);  // the ramp at x 1900
}

TEST(RoomFloor, NoFloorThereIsARefusalThatWritesNothing) {
  const Workspace ws(roomImage());
  const std::vector<uint8_t> before = ws.romBytes();
  // Status 1 means the point was looked up and no floor found. Status 2 means "floor" stood in
  // place of x or z, where only a number is accepted. The point (1500, 500) has a floor under the
  // main header but none in the collision of alternate header 1.
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  } cases[] = {
      {{"add", "R", "--scene", "5", "--map", "0", "--actor", "0x10,0,3000,floor,500"}, 1,
       "mapgrow: error: no floor at (3000, 500) for the main header of map 0 of scene 5: no floor polygon of the "
       "scene's collision holds that point; mapgrow room ROM 5 0 shows the floors\n"},
      {{"set", "R", "--scene", "5", "--map", "0", "--header", "1", "--actor", "0", "--position", "1500,floor,500"}, 1,
       "no floor at (1500, 500) for alternate header 1 of map 0 of scene 5"},
      {{"add", "R", "--scene", "12", "--map", "0", "--actor", "0x10,0,0,floor,0"}, 1,
       "for the main header of map 0 of scene 12: the scene has no collision; mapgrow room ROM 12 0 shows the floors"},
      {{"add", "R", "--scene", "5", "--map", "0", "--actor", "0x10,0,floor,0,0"}, 2,
       "X \"floor\" is not a decimal number"},
      {{"set", "R", "--scene", "5", "--map", "0", "--actor", "0", "--position", "0,0,floor"}, 2, "\"floor\""},
  };
  for (const auto& c : cases) {
    const ProcessResult run = ws.command(e2e::expand(ws, c.Args));
    EXPECT_EQ(run.exitCode, c.Status) << c.Args.back();
    EXPECT_NE(run.err.find(c.Err), std::string::npos) << run.err;
  }
  // The first actor is fine and the second, at x -50, is off the floor. The edit fails as a whole,
  // and the path names the second actor, counted from 0.
  testing_support::writeText(ws.file("plan.json"), R"({"edits": [
    {"add": {"scene": 5, "map": 0, "actors": [{"number": "0x10", "position": [0, 0, 0]},
                                              {"number": "0x10", "position": [-50, "floor", 0]}]}}]})");
  const ProcessResult plan = ws.command({"apply", ws.rom(), ws.file("plan.json"), "--json"});
  EXPECT_EQ(plan.exitCode, 1);
  // With --json the error is an object on standard output, so the parse works although the command
  // failed.
  const Json error = Json::parse(plan.out)["error"];
  EXPECT_EQ(error["path"], "edits[0].add.actors[1].position");
  EXPECT_NE(error["message"].get<std::string>().find("no floor at (-50, 0)"), std::string::npos) << error;
  EXPECT_EQ(ws.romBytes(), before);
  EXPECT_FALSE(testing_support::fileExists(ws.file("out.z64")));
}

TEST(RoomFloor, CheckFloorsNamesEveryActorOverNoFloor) {
  const Workspace ws(roomImage());
  const ProcessResult text = ws.command({"check", ws.rom(), "--floors"});
  EXPECT_EQ(text.exitCode, 1);
  // The whole output is compared, so no other actor, whatever its header, map or scene, may be
  // reported.
  EXPECT_EQ(text.out,
            "no_floor: actor 2 of the main header of map 0 of scene 5 stands at (3000, 3000), over no floor of the "
            "scene's collision\n");
  const ProcessResult json = ws.command({"check", ws.rom(), "--floors", "--json"});
  const Json findings = Json::parse(json.out)["findings"];
  ASSERT_EQ(findings.size(), 1u);
  // Builds the plan again to learn where the map landed. The offset is counted from the start of
  // the image: the map's start, its actor list, then two entries of 16 bytes to reach actor 2.
  const romgen::Rom rom = romgen::build(roomfixture::plan());
  const romgen::MapLayout& map = rom.Scenes.at(5).Maps[0];
  EXPECT_EQ(findings[0]["offset"], map.Start + map.Main.ActorList + 2 * 16);
  EXPECT_EQ(findings[0]["kind"], "no_floor");
  // The main header is reported as header -1, since 0 is already the first alternate header.
  for (const auto& [key, value] : std::vector<std::pair<std::string, int>>{
           {"scene", 5}, {"map", 0}, {"header", -1}, {"index", 2}, {"x", 3000}, {"z", 3000}}) {
    EXPECT_EQ(findings[0][key], value) << key;
  }
  // Without --floors the floors are not judged; a scene without collision
  // gives no finding.
  EXPECT_EQ(ws.command({"check", ws.rom()}).exitCode, 0);
  const Workspace sample(e2e::sample().Image);
  const ProcessResult plain = sample.command({"check", sample.rom(), "--floors"});
  EXPECT_EQ(plain.exitCode, 0) << plain.out;
  // Judging floors and repairing the file table can't be asked for in one run, so the pair is
  // refused as a bad command line.
  const ProcessResult both = ws.command({"check", ws.rom(), "--floors", "--fix-file-table"});
  EXPECT_EQ(both.exitCode, 2);
}

}  // namespace
