/*
 * Reports one map of a ROM, with its mesh, collision, actors, the floor under each actor and the
 * problems met, as text or JSON, and can draw the room as an SVG. setUpRoom binds the command line
 * to a RoomRequest. runRoom checks the names table, the numbers and the --svg path before the ROM
 * is opened, then fills one RoomSubject inside withEdit, without a lock. The picture and the
 * report are both made from that record, the picture first, so a picture that cannot be written
 * ends the run without a report. For JSON, the two long lists are written as text into a document
 * that holds marks in their place.
 */
#include "room_command.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <optional>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line_numbers.h"
#include "image_buffer.h"
#include "input_file.h"
#include "names_option.h"
#include "rom_file.h"
#include "rom_info.h"
#include "room_picture.h"
#include "room_view.h"
#include "subcommand_output.h"
#include "json_output.h"
#include "option_numbers.h"
#include "report_text.h"

namespace {

// ------------------------------------------------------------- help

const char* const kRoomExamples =
    "The mesh is the map header's (or, without a 0x0A command, the main header's); the collision is\n"
    "the scene header's of the same slot (or the main scene header's). Polygons are shown when their\n"
    "x-z box overlaps the mesh's bounds; counts are of what could be read. An actor's floor is the\n"
    "highest floor polygon over its (x, z), whatever its y. Exit 0 when the map exists, problems or not.\n"
    "\n"
    "Examples:\n"
    "  mapgrow room game.z64 5 0                    the mesh, the collision, the actors' floors, problems\n"
    "  mapgrow room game.z64 5 0 --header 1 --json  the same for alternate header 1, as JSON\n"
    "  mapgrow room game.z64 5 0 --svg room.svg     and the room seen from above, for a browser\n";

Json pointJson(const Point3& P) { return Json::array({P.X, P.Y, P.Z}); }

Json boxJson(const Box3& Box) { return Json{{"min", pointJson(Box.Min)}, {"max", pointJson(Box.Max)}}; }

std::string pointText(const Point3& P) {
  return "(" + std::to_string(P.X) + ", " + std::to_string(P.Y) + ", " + std::to_string(P.Z) + ")";
}

// One is used for exactly 1, so a zero count reads "0 triangles".
std::string plural(uint64_t Count, const std::string& One, const std::string& Many) {
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// What `room` looks at: the chosen header, its actors, its room and the
// floor under each actor.
struct RoomSubject {
  int32_t Scene = 0;
  int32_t Map = 0;
  // -1 is the main header; 0 and up are the alternate ones.
  int32_t Header = -1;
  // Compared with Room.MeshHeader to tell whether the mesh was taken from another header than the
  // chosen one.
  uint32_t HeaderOff = 0;
  // Negative when the header has no slot: JSON then gives null, and the text leaves the slot out.
  int64_t Slot = -1;
  HeaderContents Contents;
  RoomGeometry Room;
  // Runs parallel to Contents.Actors, one element per actor in the same order: both report writers
  // index it with the actor's position, unchecked. An empty element means that no floor was found
  // there.
  std::vector<std::optional<int32_t>> Floors;
};

std::string titleOf(const RoomSubject& S) {
  return "scene " + std::to_string(S.Scene) + ", map " + std::to_string(S.Map) + ", " + headerName(S.Header);
}

// The triangles and the shown polygons, one element to a line, written
// straight into the document's text: a map can draw a million triangles,
// and a document tree of them all would cost many times the text. Marks
// (markText) stand for these lists in the tree until its text is made.
class ListWriter {
 public:
  // Depth is the nesting level of the line that holds the list's key, at two spaces a level. With
  // Depth 2, elements are indented by 6 spaces and the closing bracket by 4. Text is kept by
  // reference and must outlive the writer.
  ListWriter(std::string& Text, size_t Depth) : text_(Text), depth_(Depth) {}
  // Nothing is escaped here: a caller passes JSON syntax, or words without quotes or backslashes.
  void raw(std::string_view Part) { text_.append(Part); }
  void number(int64_t Value) {
    // The longest int64_t takes 20 characters (a sign and 19 digits), so the conversion cannot run
    // out of room and its error code needs no test.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, Value);
    text_.append(digits, end.ptr);
  }
  // Starts the next element on a line of its own.
  void next() {
    // The first element opens the bracket; each later one first ends its predecessor's line with a
    // comma, so no comma is left after the last element.
    text_ += count_++ == 0 ? "[\n" : ",\n";
    text_.append((depth_ + 1) * 2, ' ');
  }
  // Called once, after the last element. For an empty list next never ran and no bracket is open,
  // so both brackets are written here.
  void close() {
    if (count_ == 0) {
      text_ += "[]";
      return;
    }
    text_ += '\n';
    text_.append(depth_ * 2, ' ');
    text_ += ']';
  }

 private:
  std::string& text_;
  size_t depth_;
  size_t count_ = 0;
};

// Writes each triangle as one object on one line. A vertex is a flat array: x, y and z, followed
// by the components of its colour.
void writeTriangles(std::string& Text, const std::vector<MeshTriangle>& Triangles, size_t Depth) {
  ListWriter out(Text, Depth);
  for (const MeshTriangle& t : Triangles) {
    out.next();
    out.raw("{\"entry\": ");
    out.number(t.Entry);
    out.raw(t.Translucent ? ", \"translucent\": true, \"vertices\": [" : ", \"translucent\": false, \"vertices\": [");
    for (size_t v = 0; v < t.Vertices.size(); ++v) {
      const MeshVertex& vertex = t.Vertices[v];
      out.raw(v == 0 ? "[" : ", [");
      // The values are widened to one type so that a single loop can take them. Each coordinate is
      // followed by a comma, Z too, so the array is well formed only because a colour component
      // comes next.
      for (const int64_t value : {int64_t{vertex.Position.X}, int64_t{vertex.Position.Y}, int64_t{vertex.Position.Z}}) {
        out.number(value);
        out.raw(", ");
      }
      for (size_t c = 0; c < vertex.Colour.size(); ++c) {
        if (c > 0) out.raw(", ");
        out.number(vertex.Colour[c]);
      }
      out.raw("]");
    }
    out.raw("]}");
  }
  out.close();
}

// Shown holds positions in Collision.Polygons and is not range-checked, so both must come from the
// same read of the room. The index printed is the polygon's own Index field, not its position in
// Shown.
void writePolygons(std::string& Text, const SceneCollision& Collision, const std::vector<uint32_t>& Shown,
                   size_t Depth) {
  ListWriter out(Text, Depth);
  for (const uint32_t shown : Shown) {
    const CollisionPolygon& p = Collision.Polygons[shown];
    out.next();
    out.raw("{\"index\": ");
    out.number(p.Index);
    out.raw(", \"kind\": \"");
    out.raw(surfaceKindName(p.Kind));
    out.raw("\", \"surface\": ");
    out.number(p.Surface);
    out.raw(", \"vertices\": [");
    for (size_t v = 0; v < p.Vertices.size(); ++v) {
      out.raw(v == 0 ? "[" : ", [");
      out.number(p.Vertices[v].X);
      out.raw(", ");
      out.number(p.Vertices[v].Y);
      out.raw(", ");
      out.number(p.Vertices[v].Z);
      out.raw("]");
    }
    out.raw("]}");
  }
  out.close();
}

// The quotes are part of the mark, so replacing it removes the whole JSON string and leaves a bare
// list as the value. Name must match the text after "mapgrow:" in the placeholders that meshJson
// and collisionJson set.
std::string markText(const char* Name) { return std::string("\"mapgrow:") + Name + "\""; }

Json meshJson(const MapMesh& Mesh) {
  Json mesh;
  mesh["type"] = Mesh.Present ? Json(Mesh.Type) : Json(nullptr);
  mesh["entries"] = Mesh.Entries;
  mesh["triangles"] = "mapgrow:triangles";  // listed by roomJson
  mesh["bounds"] = Mesh.Bounds ? boxJson(*Mesh.Bounds) : Json(nullptr);
  // One total for JSON: 2 lists and 3 vertex loads give 5, where roomText prints the two counts
  // apart.
  mesh["outside"] = Mesh.OutsideLists + Mesh.OutsideVertices;
  return mesh;
}

Json collisionJson(const RoomGeometry& Room) {
  const SceneCollision& c = Room.Collision;
  Json collision;
  collision["present"] = c.Present;
  collision["vertex_count"] = c.Vertices.size();
  // Counts all the polygons read, while the "polygons" list holds just those shown for this map,
  // so the count can be larger than the list's length.
  collision["polygon_count"] = c.Polygons.size();
  collision["bounds"] = c.Present ? boxJson(c.Bounds) : Json(nullptr);
  collision["polygons"] = "mapgrow:polygons";  // listed by roomJson
  Json boxes = Json::array();
  for (const WaterBox& b : c.WaterBoxes) {
    boxes.push_back(Json{{"index", b.Index},
                         {"x", b.X},
                         {"z", b.Z},
                         {"x_length", b.XLength},
                         {"z_length", b.ZLength},
                         {"y", b.Y},
                         {"properties", b.Properties}});
  }
  collision["water_boxes"] = std::move(boxes);
  return collision;
}

// Null keeps "no floor" apart from a floor at height 0.
Json floorJson(const std::optional<int32_t>& Floor) { return Floor ? Json(*Floor) : Json(nullptr); }

// Builds the whole document as a tree except for the triangles and polygons, turns it into text,
// then copies that text around the two marks and writes the lists in their place.
std::string roomJson(const RoomSubject& S, const NameTable* Names, bool Degrees) {
  Json json;
  json["format"] = kJsonFormat;
  json["scene"] = S.Scene;
  json["map"] = S.Map;
  Json header = headerJson(S.Header, S.HeaderOff);
  header["slot"] = S.Slot < 0 ? Json(nullptr) : Json(S.Slot);
  json["header"] = std::move(header);
  json["mesh"] = meshJson(S.Room.Mesh);
  json["collision"] = collisionJson(S.Room);
  Json actors = Json::array();
  for (size_t k = 0; k < S.Contents.Actors.size(); ++k) {
    const ActorEntry& a = S.Contents.Actors[k];
    Json actor{{"index", k}, {"number", a.Number}};
    // Without a names table the key is left out; with one, a number the table does not name gets
    // null.
    if (Names != nullptr) {
      const std::string* name = nameOf(*Names, NameKind::Actor, a.Number);
      actor["name"] = name == nullptr ? Json(nullptr) : Json(*name);
    }
    actor.update(Json{{"x", a.X}, {"y", a.Y}, {"z", a.Z}, {"rx", a.RX}, {"ry", a.RY}, {"rz", a.RZ}});
    // The degrees are added beside the raw rotations, which keep their keys and values.
    if (Degrees) {
      actor.update(Json{{"rx_degrees", rotationDegrees(a.RX)},
                        {"ry_degrees", rotationDegrees(a.RY)},
                        {"rz_degrees", rotationDegrees(a.RZ)}});
    }
    actor.update(Json{{"variable", a.Variable}, {"floor", floorJson(S.Floors[k])}});
    actors.push_back(std::move(actor));
  }
  json["actors"] = std::move(actors);
  Json problems = Json::array();
  for (const RoomProblem& p : S.Room.Problems) {
    problems.push_back(Json{{"in", p.InMesh ? "mesh" : "collision"}, {"offset", p.Offset}, {"what", p.What}});
  }
  // The remainder is one extra element with null for its place, so the array's length is not the
  // problem count: 100 listed and 20 unlisted problems give 101 elements.
  if (S.Room.UnlistedProblems > 0) {
    problems.push_back(Json{{"in", nullptr},
                            {"offset", nullptr},
                            {"what", std::to_string(S.Room.UnlistedProblems) + " more problems are not listed"}});
  }
  json["problems"] = std::move(problems);
  // The document with its two lists written where their marks stand (the
  // first strings of their values: the mesh and the collision come before
  // any text read from a file), into one string sized for them.
  const std::string document = dumpJson(json);
  const std::string triangles = markText("triangles");
  const std::string polygons = markText("polygons");
  const size_t atTriangles = document.find(triangles);
  // The search starts at the triangles' mark, so the mesh must stay ahead of the collision in the
  // document. The arithmetic on the pieces below rests on both marks being found in that order.
  const size_t atPolygons = document.find(polygons, atTriangles);
  std::string text;
  // The longest element of each list, so that the text is never moved
  // while it grows (pages reserved and not written cost nothing).
  constexpr size_t kLongestTriangle = 210, kLongestPolygon = 160;
  // For 1,000,000 triangles this reserves 210,000,000 bytes for their list. An estimate that is
  // too small would cost a move of the text, not change the result.
  text.reserve(document.size() + S.Room.Mesh.Triangles.size() * kLongestTriangle +
               S.Room.Shown.size() * kLongestPolygon);
  text.append(document, 0, atTriangles);
  writeTriangles(text, S.Room.Mesh.Triangles, 2);
  // Copies what lies between the marks. The triangles' mark is 19 characters with its quotes, so
  // with marks at 300 and 700 this piece starts at 319 and is 381 characters long.
  text.append(document, atTriangles + triangles.size(), atPolygons - atTriangles - triangles.size());
  writePolygons(text, S.Room.Collision, S.Room.Shown, 2);
  text.append(document, atPolygons + polygons.size(), std::string::npos);
  return text;
}

std::string roomText(const RoomSubject& S, const LevelInfo& Level, const NameTable* Names, bool Degrees) {
  const MapMesh& mesh = S.Room.Mesh;
  const SceneCollision& c = S.Room.Collision;
  std::string text = "map " + std::to_string(S.Map) + " of scene " + std::to_string(S.Scene) + ": " +
                     hexUpper(Level.MapOff[0]) + "-" + hexUpper(Level.MapOff[1]) + "; " + headerName(S.Header);
  // The comma leads into the offset that follows: "...: slot 2, at file offset ..."; without a
  // slot the offset follows the header's name directly.
  if (S.Slot >= 0) text += ": slot " + std::to_string(S.Slot) + ",";
  text += " at file offset " + hexUpper(S.HeaderOff) + "\n\n";
  if (!mesh.Present) {
    text += "mesh: none (the map header has no 0x0A command)\n";
  } else {
    text += "mesh: type " + std::to_string(mesh.Type) + ", " + plural(mesh.Entries, "entry", "entries") + ", " +
            plural(mesh.Triangles.size(), "triangle", "triangles") +
            (S.Room.MeshHeader != S.HeaderOff ? " (the main header's)" : "") + "\n";
    text += "  bounds: " + (mesh.Bounds ? pointText(mesh.Bounds->Min) + " to " + pointText(mesh.Bounds->Max) : "none") +
            "\n";
    text += "  of other segments, not followed: " + plural(mesh.OutsideLists, "list", "lists") + ", " +
            plural(mesh.OutsideVertices, "vertex load", "vertex loads") + "\n";
  }
  if (!c.Present) {
    text += "collision: none (the scene header has no 0x03 command)\n";
  } else {
    // Indexed by the numeric value of the surface kind: 0 floor, 1 wall, 2 ceiling. A kind added
    // or reordered in the enum needs this array and the line below changed with it.
    uint64_t kinds[3] = {0, 0, 0};
    for (const CollisionPolygon& p : c.Polygons) ++kinds[static_cast<int>(p.Kind)];
    // The three kinds are counted over the whole collision and add up to the polygon count; the
    // shown number covers this map alone. A CollisionHeader of 0 stands for the main scene header
    // and adds no note.
    text += "collision: " + plural(c.Vertices.size(), "vertex", "vertices") + ", " +
            plural(c.Polygons.size(), "polygon", "polygons") + " (" + plural(kinds[0], "floor", "floors") + ", " +
            plural(kinds[1], "wall", "walls") + ", " + plural(kinds[2], "ceiling", "ceilings") + "), " +
            std::to_string(S.Room.Shown.size()) + " shown for this map, " +
            plural(c.WaterBoxes.size(), "water box", "water boxes") +
            (S.Room.CollisionHeader != 0 ? " (the alternate scene header's at file offset " +
                                               hexUpper(S.Room.CollisionHeader) + ")"
                                         : "") +
            "\n";
    text += "  bounds: " + pointText(c.Bounds.Min) + " to " + pointText(c.Bounds.Max) + "\n";
  }
  text += "\n";
  // A header without an actor list is told apart from one whose list is empty, which prints
  // "actors: 0".
  if (!S.Contents.HasList[kActorList]) {
    text += "actors: no actor list\n";
  } else {
    text += "actors: " + std::to_string(S.Contents.Actors.size()) + "\n";
    if (!S.Contents.Actors.empty()) {
      std::vector<std::vector<std::string>> rows{{"index", "number", "x", "y", "z", "ry", "floor"}};
      // The name column is added to the heading and to the rows under the same condition, so that
      // all rows have the same number of cells.
      if (Names != nullptr) rows[0].push_back("name");
      for (size_t k = 0; k < S.Contents.Actors.size(); ++k) {
        const ActorEntry& a = S.Contents.Actors[k];
        // The table shows ry alone of the three rotations, in degrees or raw; the JSON gives all
        // three.
        rows.push_back({std::to_string(k), hexPadded(a.Number, 4), std::to_string(a.X), std::to_string(a.Y),
                        std::to_string(a.Z), Degrees ? rotationDegreesText(a.RY) : std::to_string(a.RY),
                        S.Floors[k] ? std::to_string(*S.Floors[k]) : "no floor"});
        if (Names != nullptr) {
          const std::string* name = nameOf(*Names, NameKind::Actor, a.Number);
          rows.back().push_back(name == nullptr ? "-" : *name);
        }
      }
      text += formatTable(rows, 6);
    }
  }
  // The total comes from problemCount, not from the length of the list printed below it, which may
  // leave some out.
  text += "\nproblems: " + std::to_string(S.Room.problemCount()) + "\n";
  for (const RoomProblem& p : S.Room.Problems) {
    text += std::string("  ") + (p.InMesh ? "mesh" : "collision") + " at " + hexUpper(p.Offset) + ": " + p.What + "\n";
  }
  if (S.Room.UnlistedProblems > 0) {
    text += "  " + std::to_string(S.Room.UnlistedProblems) + " more problems are not listed\n";
  }
  return text;
}

// Writes the picture to Path. Empty when written; otherwise why not.
std::optional<Refusal> writePicture(const std::string& Svg, const std::string& Path) {
  // writeRomFile takes its bytes as a DynamicArray, so the text is copied into one; a null address
  // after setMEMBLOCK means that no memory was had.
  DynamicArray bytes(0);
  bytes.setMEMBLOCK(static_cast<unsigned>(Svg.size()));
  if (bytes.getAddress() == nullptr) return refusalOf(printableName(Path) + ": not enough memory to write the picture");
  std::copy(Svg.begin(), Svg.end(), bytes.getAddress());
  // Written as an output file: no ROM is loaded through this record.
  RomFileLock file;
  if (!writeRomFile(file, bytes, Path)) return refusalOf(romFileProblemLine(file.Problem));
  return std::nullopt;
}

}  // namespace

RunResult runRoom(const RoomRequest& Request, std::string& Out) {
  // With --json the error reporters are handed Out for the error; otherwise they get null.
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  NamesFile names;
  // Read before the other options are checked, because the --svg check below needs names.Path.
  if (const std::optional<Refusal> refusal = readNamesOption(Request.Names, "room", names)) {
    return reportError(*refusal, jsonError);
  }
  std::optional<Refusal> problem;
  AskedPlace asked;
  // The three reads share one problem, tested once after them, so asked is not used unless all the
  // numbers given could be read. An empty --header is skipped and leaves asked.Header at its
  // default.
  readPlaceNumber("SCENE", Request.Scene, asked.Scene, problem);
  readPlaceNumber("MAP", Request.Map, asked.Map, problem);
  if (!Request.Header.empty()) readPlaceNumber("--header", Request.Header, asked.Header, problem);
  if (problem) return numberError(*problem, "room", jsonError);
  // The picture never replaces the ROM or an input.
  for (const auto& [input, what] : {std::pair{Request.Rom, "the ROM"}, std::pair{names.Path, "the names table"}}) {
    if (const std::optional<Refusal> over = writesOverInput("--svg", Request.Svg, input, what)) {
      return usageError(*over, "room", jsonError);
    }
  }

  // The empty output path and false make this a run that looks: withEdit takes no lock, and a
  // rollback journal left beside the ROM is set to refuse the load.
  return withEdit(Request.Rom, "", false, [&](RomRun& Context) {
    StageLines stages;
    // Set before openRom, since openRom and the steps after it write their lines to Context.out();
    // here they gather in stages.
    Context.Out = &stages.Text;
    EditOutcome step = openRom(Context);
    // No place is passed on, because a failure to open the ROM does not concern the scene or map
    // asked for; the steps below pass asked.
    if (step != EditOutcome::Ok) return reportRefusal(Context, step, stages, nullptr, jsonError);
    MapEdit& edit = Context.edit();
    // Each step works on what the one before left in edit: the scene, then its map, then the
    // header. The chain stops at the first failure, and step keeps that outcome for the report.
    if ((step = findScene(Context.Image, Context.out(), edit, asked.Scene.Value)) != EditOutcome::Ok ||
        (step = pickMap(edit, asked.Map.Value)) != EditOutcome::Ok ||
        (step = scanHeaderByNumber(Context.Image, Context.out(), edit, asked.Header.Value)) != EditOutcome::Ok) {
      return reportRefusal(Context, step, stages, &asked, jsonError);
    }
    const Selection& choice = Context.edit().Choice;
    const LevelInfo& level = Context.edit().Level;
    RoomSubject subject;
    subject.Scene = choice.Scene;
    subject.Map = choice.Map;
    subject.Header = Context.edit().Header;
    subject.HeaderOff = choice.MapScanningOff;
    if (const std::optional<Refusal> unreadable = readHeaderContents(Context.Image, level, subject.Contents)) {
      stages.takeLines();
      Refusal refusal;
      // Gives a line such as "<header> of map 0 of scene 5: <reason>".
      refusal.Lines = {headerName(subject.Header) + " of map " + std::to_string(choice.Map) + " of scene " +
                       std::to_string(choice.Scene) + ": " + refusalText(*unreadable)};
      return reportError(refusal, jsonError);
    }
    subject.Slot = headerSlot(Context.Image, level.MapOff[0], level.MapOff[1], subject.Header);
    subject.Room = readHeaderRoom(Context.Image, level, subject.Header, subject.HeaderOff);
    for (const ActorEntry& a : subject.Contents.Actors) {
      // Adds one element per actor, in list order, which keeps Floors parallel to Actors. The
      // whole collision is searched, including polygons not shown for this map. The actor's y is
      // not passed, so an actor at y -500 below a floor at 0 still gets 0.
      subject.Floors.push_back(floorHeight(subject.Room.Collision, a.X, a.Z));
    }
    stages.takeLines();
    if (!Request.Svg.empty()) {
      RoomPictureSubject picture{titleOf(subject), subject.Contents.Actors, subject.Floors, namesOf(names)};
      if (const std::optional<Refusal> unwritten = writePicture(roomPicture(subject.Room, picture), Request.Svg)) {
        return reportError(*unwritten, jsonError);
      }
    }
    // Out receives the report here, after the last step that can refuse, so a failed run does not
    // leave part of a report in it.
    Out = Request.AsJson ? roomJson(subject, namesOf(names), Request.Degrees)
                         : roomText(subject, level, namesOf(names), Request.Degrees);
    return succeeded();
  });
}

// CLI11 stores the parsed values into Room's fields through references, so Room must outlive the
// parse. The positional arguments are matched in the order they are added: ROM, SCENE, MAP.
void setUpRoom(CLI::App& Command, RoomRequest& Room) {
  Command.add_option("ROM", Room.Rom, "The ROM image")->required()->type_name("FILE");
  // Taken as text and turned into a number in runRoom, so that a bad number is reported by this
  // command itself, with --json too. MAP and --header work the same way.
  Command.add_option("SCENE", Room.Scene, "The scene number")->required()->type_name("NUMBER");
  Command.add_option("MAP", Room.Map, "The map number")->required()->type_name("NUMBER");
  Command.add_option("--header", Room.Header, "The header of the map: -1 (default) main, 0 and up alternate")
      ->type_name("H");
  Command.add_flag("--json", Room.AsJson, "Print JSON instead of words");
  addNamesOption(Command, Room.Names);
  Command.add_flag("--degrees", Room.Degrees,
                   "Show rotations in degrees (with --json: rx_degrees, ry_degrees, rz_degrees too)");
  Command.add_option("--svg", Room.Svg, "Also draw the room seen from above into this SVG file")->type_name("FILE");
  Command.footer(std::string(kNumbersNote) + kRoomExamples);
}
