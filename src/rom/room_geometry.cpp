/*
 * Decodes the drawn mesh of a map file and the collision of a scene file into plain structures,
 * then answers height questions from the collision. Faults in the bytes do not stop the program:
 * each reader notes them as problems in its result and returns what it could read. For a mesh, the
 * header gives entries, each entry gives an opaque and a translucent display list, and one walker
 * with shared limits turns those lists into triangles. For collision, vertices are read before
 * polygons because polygons copy their corners from them. The raw readers do no bounds test, so a
 * successful fits must come before each of them.
 */
#include "room_geometry.h"

#include <algorithm>
#include <utility>

#include "byte_order.h"
#include "text_format.h"

namespace {

constexpr uint8_t SCENE_FILE_SEGMENT = 0x02;
constexpr uint8_t MAP_FILE_SEGMENT = 0x03;
constexpr uint32_t OFFSET_BITS = 0xFFFFFF;
// The test is strict on both sides: 16384 is a floor and -16384 a ceiling, while 16383 and -16383
// are walls.
constexpr int16_t FLOOR_NORMAL_Y = 16383;  // above: a floor; below its negative: a ceiling

uint8_t segmentOf(uint32_t Pointer) { return static_cast<uint8_t>(Pointer >> 24); }

// Checked reads of a file: false when any byte lies past its end.
bool fits(std::span<const uint8_t> File, uint64_t Off, uint64_t Length) { return Off + Length <= File.size(); }
// Reads without a bounds test; the caller must have checked the range with fits.
uint16_t u16At(std::span<const uint8_t> File, uint32_t Off) { return loadBig16(File.data() + Off); }
int16_t s16At(std::span<const uint8_t> File, uint32_t Off) { return static_cast<int16_t>(u16At(File, Off)); }
uint32_t u32At(std::span<const uint8_t> File, uint32_t Off) { return loadBig32(File.data() + Off); }

// Needs six readable bytes at Off.
Point3 pointAt(std::span<const uint8_t> File, uint32_t Off) {
  return {s16At(File, Off), s16At(File, Off + 2), s16At(File, Off + 4)};
}

// Only widens the box, so it must be seeded with a real point first; starting from zeros would
// pull the origin into the bounds.
void grow(Box3& Box, const Point3& P) {
  Box.Min = {std::min(Box.Min.X, P.X), std::min(Box.Min.Y, P.Y), std::min(Box.Min.Z, P.Z)};
  Box.Max = {std::max(Box.Max.X, P.X), std::max(Box.Max.Y, P.Y), std::max(Box.Max.Z, P.Z)};
}

std::string segmentWords(uint32_t Pointer) {
  return "segment " + hexLower(segmentOf(Pointer)) + " (pointer " + hexLower(Pointer) + ")";
}

// ---- The mesh ----

// The walk of a mesh's display lists: the vertex buffer, the bounds on the
// commands and triangles, and where the walk stands.
class MeshWalk {
 public:
  // Keeps a view of the file and a reference to the mesh, so both must outlive the walk.
  MeshWalk(std::span<const uint8_t> File, MapMesh& Mesh) : file_(File), mesh_(Mesh) {}

  // Becomes true when a limit of the whole mesh is reached, not when a single list is cut off.
  bool ended() const { return ended_; }

  // Walks the list Pointer that entry Entry names, with all it calls.
  void walkEntryList(uint32_t Entry, bool Translucent, uint32_t Pointer) {
    // A null pointer means the entry has no list of this kind, which is not a problem.
    if (Pointer == 0 || ended_) return;
    if (segmentOf(Pointer) != MAP_FILE_SEGMENT) {
      // A list in another segment lies in some other file, so it is counted and not reported as a
      // fault.
      ++mesh_.OutsideLists;
      return;
    }
    // Each top-level list starts with empty slots, so it cannot draw with vertices left by the one
    // before. Lists it calls share the slots with it.
    for (auto& slot : slots_) slot.reset();
    const uint32_t start = Pointer & OFFSET_BITS;
    struct Frame {
      uint32_t At;
      uint32_t List;
    };
    // At is the next command to read, and List is the start of the list it belongs to, kept for
    // messages and triangles.
    std::vector<Frame> frames{{start, start}};
    uint32_t listCommands = 0;
    while (!frames.empty() && !ended_) {
      // This reference dies when frames grows or shrinks, so the command's offset and list are
      // copied below, and the frame is not touched after a push or pop.
      Frame& frame = frames.back();
      if (!fits(file_, frame.At, DISPLAY_COMMAND_SIZE)) {
        addProblem(mesh_.Problems, frame.At,
                   "the display list at " + hexLower(frame.List) + " runs past the end of the file");
        // Only the list that ran out is given up; its caller goes on after the call.
        frames.pop_back();
        continue;
      }
      // Stops a list that jumps to itself or calls in circles. Exactly 65536 commands are allowed,
      // and the count includes those of called lists. Only this top-level list ends, so the next
      // one is still walked.
      if (listCommands == LIST_COMMANDS) {
        addProblem(mesh_.Problems, frame.At,
                   "the display list at " + hexLower(start) + " reads more than 65536 commands; the rest is not read");
        return;
      }
      // Counts over all lists of the mesh, since many entries could each stay below the limit for
      // one list. Setting ended_ also stops the caller's loop.
      if (commands_ == MESH_COMMANDS) {
        addProblem(mesh_.Problems, frame.At, "the mesh reads more than 1048576 commands; the rest is not read");
        ended_ = true;
        return;
      }
      ++listCommands;
      ++commands_;
      const uint32_t at = frame.At;
      const uint32_t w0 = u32At(file_, at);
      const uint32_t w1 = u32At(file_, at + 4);
      // Moved on before the command is carried out, so that a called list returns to the command
      // after the call. A jump overwrites it.
      frame.At += DISPLAY_COMMAND_SIZE;
      const uint32_t list = frame.List;
      switch (w0 >> 24) {
        case 0x01:
          load(at, w0, w1);
          break;
        case 0x05:
          draw(Entry, Translucent, list, at, w0);
          break;
        case 0x06:
        case 0x07:
          // These two codes draw two triangles, one from each word.
          draw(Entry, Translucent, list, at, w0);
          draw(Entry, Translucent, list, at, w1);
          break;
        case 0xDE: {
          // Kind 0 is a call that comes back, and kind 1 a jump that does not.
          const uint8_t kind = static_cast<uint8_t>(w0 >> 16);
          if (kind > 1) {
            addProblem(mesh_.Problems, at, "a list command of kind " + hexLower(kind) + " is not followed");
          } else if (segmentOf(w1) != MAP_FILE_SEGMENT) {
            ++mesh_.OutsideLists;
          } else if (kind == 1) {
            // A jump reuses the frame, so it adds no depth, and triangles after it are credited to
            // the list jumped to.
            frame.At = frame.List = w1 & OFFSET_BITS;  // a jump: no return
          } else if (frames.size() > MAX_CALL_DEPTH) {
            addProblem(mesh_.Problems, at,
                       "a call to " + hexLower(w1 & OFFSET_BITS) + " would reach depth " +
                           std::to_string(frames.size()) + " and is not followed");
          } else {
            frames.push_back({w1 & OFFSET_BITS, w1 & OFFSET_BITS});
          }
          break;
        }
        case 0xDF:
          // Ending the top-level list empties frames and so ends the walk.
          frames.pop_back();
          break;
        // Other commands have no effect on the triangles, but they still count towards the limits.
        default:
          break;
      }
    }
  }

 private:
  // Fills slots end - count up to end - 1. W0 = 0x01004008 gives count 4 and end 4, so slots 0 to
  // 3.
  void load(uint32_t At, uint32_t W0, uint32_t W1) {
    const uint32_t count = (W0 >> 12) & 0xFF;
    const uint32_t end = (W0 >> 1) & 0x7F;
    // The test count > end keeps the subtraction below from wrapping. A load refused here leaves
    // the slots as they were.
    if (count == 0 || end > VERTEX_SLOTS || count > end) {
      addProblem(mesh_.Problems, At,
                 "a vertex load of " + std::to_string(count) + " ending at slot " + std::to_string(end) +
                     " does not fit the 32 slots");
      return;
    }
    const uint32_t first = end - count;
    const uint32_t off = W1 & OFFSET_BITS;
    const bool outside = segmentOf(W1) != MAP_FILE_SEGMENT;
    if (outside) ++mesh_.OutsideVertices;
    if (outside || !fits(file_, off, uint64_t{count} * MESH_VERTEX_SIZE)) {
      if (!outside) {
        addProblem(mesh_.Problems, At,
                   "the " + std::to_string(count) + " vertices at " + hexLower(off) + " run past the end of the file");
      }
      // The slots this load would have filled are emptied; otherwise later triangles would be
      // drawn with stale vertices from an earlier load.
      for (uint32_t slot = first; slot < end; ++slot) slots_[slot].reset();
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t v = off + i * MESH_VERTEX_SIZE;
      MeshVertex vertex;
      vertex.Position = pointAt(file_, v);
      // The position takes bytes 0 to 5 and the colour bytes 12 to 15; the bytes between are not
      // used.
      for (uint32_t c = 0; c < 4; ++c) vertex.Colour[c] = file_[v + 12 + c];
      slots_[first + i] = vertex;
    }
  }

  // One triangle from the slot bytes at bits 16, 8 and 0 of Word.
  void draw(uint32_t Entry, bool Translucent, uint32_t List, uint32_t At, uint32_t Word) {
    // After the first triangle of a pair reaches the limit, this keeps the second from reporting
    // it again.
    if (ended_) return;
    MeshTriangle triangle{Entry, Translucent, List, At, {}};
    for (uint32_t corner = 0; corner < 3; ++corner) {
      // Each byte holds twice the slot number: 0x05000204 has bytes 0, 2 and 4 and so names slots
      // 0, 1 and 2.
      const uint32_t slot = ((Word >> (16 - 8 * corner)) & 0xFF) / 2;
      if (slot >= VERTEX_SLOTS || !slots_[slot]) {
        addProblem(mesh_.Problems, At,
                   "a triangle names slot " + std::to_string(slot) +
                       (slot >= VERTEX_SLOTS ? ", past the 32 slots" : ", which no load has filled"));
        // One bad corner drops the whole triangle, and only the first bad corner is reported.
        return;
      }
      // The vertex is copied, because a later load may refill the slot.
      triangle.Vertices[corner] = *slots_[slot];
    }
    if (mesh_.Triangles.size() == MESH_TRIANGLES) {
      addProblem(mesh_.Problems, At, "the mesh draws more than 1048576 triangles; the rest is not read");
      ended_ = true;
      return;
    }
    mesh_.Triangles.push_back(triangle);
  }

  std::span<const uint8_t> file_;
  MapMesh& mesh_;
  // An empty slot is one that no load has filled since the current top-level list began, or that a
  // failed load has cleared.
  std::array<std::optional<MeshVertex>, VERTEX_SLOTS> slots_;
  // Runs on across all lists, unlike the count inside walkEntryList.
  uint64_t commands_ = 0;
  bool ended_ = false;
};

// The entries of a plain (0) or culled (2) mesh header, as (opaque,
// translucent) list pointers.
std::vector<std::pair<uint32_t, uint32_t>> readEntries(std::span<const uint8_t> File, uint32_t HeaderOff,
                                                       MapMesh& Mesh) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  // A type 2 entry has eight more bytes ahead of its two pointers, which are not read here.
  const uint32_t entrySize = Mesh.Type == 2 ? 16 : 8;
  const uint32_t listsAt = Mesh.Type == 2 ? 8 : 0;  // the two pointers' place in an entry
  if (!fits(File, HeaderOff, 12)) {
    addProblem(Mesh.Problems, HeaderOff, "the mesh header runs past the end of the file");
    return entries;
  }
  const uint32_t count = File[HeaderOff + 1];
  const uint32_t first = u32At(File, HeaderOff + 4);
  const uint32_t past = u32At(File, HeaderOff + 8);
  // The signed 64-bit difference lets an end pointer below the first one show up as a mismatch.
  // Three entries must span 24 bytes in type 0 and 48 in type 2.
  if (int64_t{past} - int64_t{first} != int64_t{count} * entrySize) {
    addProblem(Mesh.Problems, HeaderOff,
               "the entry count " + std::to_string(count) + " and the entry pointers " + hexLower(first) + " to " +
                   hexLower(past) + " disagree; the count holds");
  }
  if (count == 0) return entries;
  if (segmentOf(first) != MAP_FILE_SEGMENT) {
    ++Mesh.OutsideLists;
    // The entries themselves lie in another file, so none of the mesh's lists can be found.
    return entries;
  }
  const uint32_t off = first & OFFSET_BITS;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = uint64_t{off} + uint64_t{i} * entrySize;
    if (!fits(File, at, entrySize)) {
      addProblem(Mesh.Problems, static_cast<uint32_t>(at), "the mesh's entry list runs past the end of the file");
      // The entries read so far are kept and still drawn.
      break;
    }
    const uint32_t e = static_cast<uint32_t>(at) + listsAt;
    entries.emplace_back(u32At(File, e), u32At(File, e + 4));
  }
  return entries;
}

// ---- The collision ----

// Where a list of the collision header may be read: its offset and how many
// of its Count entries of Size bytes lie inside the file (a problem when not
// all, or when the pointer names another segment: then none).
uint32_t readableEntries(std::span<const uint8_t> File, uint32_t FieldOff, uint32_t Pointer, uint32_t Count,
                         uint32_t Size, const char* Name, SceneCollision& Collision) {
  if (Count == 0) return 0;
  if (segmentOf(Pointer) != SCENE_FILE_SEGMENT) {
    addProblem(Collision.Problems, FieldOff,
               std::string("the ") + Name + " list names " + segmentWords(Pointer) + ", not the scene file");
    return 0;
  }
  const uint64_t off = Pointer & OFFSET_BITS;
  // An offset past the end gives no room, which also avoids a wrapped subtraction. The division
  // counts whole entries only: 16 bytes left hold two entries of 6 bytes.
  const uint64_t room = off <= File.size() ? (File.size() - off) / Size : 0;
  if (room < Count) {
    // The problem is placed at the first entry that does not fit.
    addProblem(Collision.Problems, static_cast<uint32_t>(off + room * Size),
               std::string("the ") + Name + " list of " + std::to_string(Count) + " runs past the end of the file after " +
                   std::to_string(room));
    return static_cast<uint32_t>(room);
  }
  return Count;
}

}  // namespace

// Keeps the first LISTED_PROBLEMS problems and only counts the rest, so a badly damaged file
// cannot grow the list without bound.
void addProblem(GeometryProblems& Problems, uint32_t Offset, std::string What) {
  if (Problems.Listed.size() < LISTED_PROBLEMS) {
    Problems.Listed.push_back({Offset, std::move(What)});
  } else {
    ++Problems.Unlisted;
  }
}

MapMesh readMapMesh(std::span<const uint8_t> File, uint32_t HeaderOff) {
  MapMesh mesh;
  mesh.Present = true;
  // Only the type byte is needed here; each type checks its own header length later.
  if (!fits(File, HeaderOff, 1)) {
    addProblem(mesh.Problems, HeaderOff, "the mesh header lies past the end of the file");
    return mesh;
  }
  mesh.Type = File[HeaderOff];
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  if (mesh.Type == 0 || mesh.Type == 2) {
    entries = readEntries(File, HeaderOff, mesh);
  } else if (mesh.Type == 1) {
    // A type 1 header leads to one entry through the pointer at byte 4, so 8 bytes are enough.
    if (!fits(File, HeaderOff, 8)) {
      addProblem(mesh.Problems, HeaderOff, "the mesh header runs past the end of the file");
      return mesh;
    }
    const uint8_t pictures = File[HeaderOff + 1];
    if (pictures != 1 && pictures != 2) {
      // Noted only: the entry is still read and drawn.
      addProblem(mesh.Problems, HeaderOff + 1, "a picture mesh of kind " + std::to_string(pictures) + ", not 1 or 2");
    }
    const uint32_t entry = u32At(File, HeaderOff + 4);
    if (segmentOf(entry) != MAP_FILE_SEGMENT) {
      ++mesh.OutsideLists;
    } else if (!fits(File, entry & OFFSET_BITS, 8)) {
      addProblem(mesh.Problems, entry & OFFSET_BITS, "the mesh's entry runs past the end of the file");
    } else {
      entries.emplace_back(u32At(File, entry & OFFSET_BITS), u32At(File, (entry & OFFSET_BITS) + 4));
    }
  } else {
    addProblem(mesh.Problems, HeaderOff, "a mesh of type " + std::to_string(mesh.Type) + ", which is not drawn");
    return mesh;
  }
  mesh.Entries = static_cast<uint32_t>(entries.size());
  // One walker serves all entries, so its command limit covers the whole mesh.
  MeshWalk walk(File, mesh);
  for (uint32_t e = 0; e < entries.size() && !walk.ended(); ++e) {
    walk.walkEntryList(e, false, entries[e].first);
    walk.walkEntryList(e, true, entries[e].second);
  }
  for (const MeshTriangle& triangle : mesh.Triangles) {
    for (const MeshVertex& vertex : triangle.Vertices) {
      // Seeded from the first drawn vertex. Bounds cover drawn triangles only, so vertices loaded
      // but not drawn do not widen them, and a mesh without triangles has none.
      if (!mesh.Bounds) mesh.Bounds = Box3{vertex.Position, vertex.Position};
      grow(*mesh.Bounds, vertex.Position);
    }
  }
  return mesh;
}

SurfaceKind surfaceKind(int16_t NormalY) {
  if (NormalY > FLOOR_NORMAL_Y) return SurfaceKind::Floor;
  if (NormalY < -FLOOR_NORMAL_Y) return SurfaceKind::Ceiling;
  return SurfaceKind::Wall;
}

const char* surfaceKindName(SurfaceKind Kind) {
  switch (Kind) {
    case SurfaceKind::Floor:
      return "floor";
    case SurfaceKind::Ceiling:
      return "ceiling";
    default:
      return "wall";
  }
}

SceneCollision readSceneCollision(std::span<const uint8_t> File, uint32_t HeaderOff) {
  SceneCollision collision;
  collision.Present = true;
  // This one check has to cover every fixed field read below, up to the word at byte 40.
  if (!fits(File, HeaderOff, COLLISION_HEADER_SIZE)) {
    addProblem(collision.Problems, HeaderOff, "the collision header runs past the end of the file");
    return collision;
  }
  // The bounds are taken as the header states them, not worked out from the vertices.
  collision.Bounds = {pointAt(File, HeaderOff), pointAt(File, HeaderOff + 6)};
  collision.VertexCount = u16At(File, HeaderOff + 12);
  collision.PolygonCount = u16At(File, HeaderOff + 20);
  collision.WaterBoxCount = u16At(File, HeaderOff + 36);

  const uint32_t vertexPointer = u32At(File, HeaderOff + 16);
  // VertexCount stays as the header gives it, while Vertices may be shorter when the list runs
  // past the end of the file.
  const uint32_t vertices = readableEntries(File, HeaderOff + 16, vertexPointer, collision.VertexCount,
                                            COLLISION_VERTEX_SIZE, "vertex", collision);
  collision.Vertices.reserve(vertices);
  for (uint32_t i = 0; i < vertices; ++i) {
    collision.Vertices.push_back(pointAt(File, (vertexPointer & OFFSET_BITS) + i * COLLISION_VERTEX_SIZE));
  }

  const uint32_t polygonPointer = u32At(File, HeaderOff + 24);
  const uint32_t polygons = readableEntries(File, HeaderOff + 24, polygonPointer, collision.PolygonCount,
                                            COLLISION_POLYGON_SIZE, "polygon", collision);
  collision.Polygons.reserve(polygons);
  for (uint32_t i = 0; i < polygons; ++i) {
    const uint32_t at = (polygonPointer & OFFSET_BITS) + i * COLLISION_POLYGON_SIZE;
    CollisionPolygon polygon;
    // The index is the polygon's place in the file. It can differ from its position in Polygons,
    // because faulty ones are left out.
    polygon.Index = i;
    polygon.Surface = u16At(File, at);
    bool known = true;
    for (uint32_t corner = 0; corner < 3 && known; ++corner) {
      // The low 13 bits are the index, so 0x2005 names vertex 5; the top three bits are dropped.
      const uint16_t index = u16At(File, at + 2 + 2 * corner) & 0x1FFF;
      polygon.VertexIndex[corner] = index;
      // The second test matters when the vertex list was cut short: an index below the stated
      // count may still have no vertex.
      if (index >= collision.VertexCount || index >= collision.Vertices.size()) {
        addProblem(collision.Problems, at,
                   "polygon " + std::to_string(i) + " names vertex " + std::to_string(index) + " of " +
                       std::to_string(collision.Vertices.size()));
        known = false;
      } else {
        polygon.Vertices[corner] = collision.Vertices[index];
      }
    }
    // The bad index was reported above, and the polygon is left out so that later code can rely on
    // all three corners.
    if (!known) continue;
    for (uint32_t c = 0; c < 3; ++c) polygon.Normal[c] = s16At(File, at + 8 + 2 * c);
    polygon.Distance = s16At(File, at + 14);
    // The kind follows the stored normal, while heightOn works out its own from the corners.
    polygon.Kind = surfaceKind(polygon.Normal[1]);
    collision.Polygons.push_back(polygon);
  }

  const uint32_t waterPointer = u32At(File, HeaderOff + 40);
  const uint32_t boxes = readableEntries(File, HeaderOff + 40, waterPointer, collision.WaterBoxCount, WATER_BOX_SIZE,
                                         "water box", collision);
  for (uint32_t i = 0; i < boxes; ++i) {
    const uint32_t at = (waterPointer & OFFSET_BITS) + i * WATER_BOX_SIZE;
    WaterBox box{i, s16At(File, at), s16At(File, at + 2), s16At(File, at + 4), s16At(File, at + 6),
                 s16At(File, at + 8), u32At(File, at + 12)};
    if (box.XLength < 0 || box.ZLength < 0) {
      addProblem(collision.Problems, at, "water box " + std::to_string(i) + " has a negative length");
      // A box with a negative length is left out; a length of 0 is kept.
      continue;
    }
    collision.WaterBoxes.push_back(box);
  }
  return collision;
}

// The pointers lead into Collision.Polygons, so they hold only while that vector lives unchanged.
// Without Bounds every polygon is returned.
std::vector<const CollisionPolygon*> shownPolygons(const SceneCollision& Collision,
                                                   const std::optional<Box3>& Bounds) {
  std::vector<const CollisionPolygon*> shown;
  for (const CollisionPolygon& polygon : Collision.Polygons) {
    if (Bounds) {
      // Compares the polygon's x-z box with Bounds and ignores height. Touching edges count as
      // shown, and a slanted polygon may be kept although only its box meets Bounds.
      int16_t minX = polygon.Vertices[0].X, maxX = minX, minZ = polygon.Vertices[0].Z, maxZ = minZ;
      for (const Point3& v : polygon.Vertices) {
        minX = std::min(minX, v.X);
        maxX = std::max(maxX, v.X);
        minZ = std::min(minZ, v.Z);
        maxZ = std::max(maxZ, v.Z);
      }
      if (minX > Bounds->Max.X || maxX < Bounds->Min.X || minZ > Bounds->Max.Z || maxZ < Bounds->Min.Z) continue;
    }
    shown.push_back(&polygon);
  }
  return shown;
}

std::optional<int32_t> heightOn(const CollisionPolygon& Polygon, int16_t X, int16_t Z) {
  const Point3& a = Polygon.Vertices[0];
  const Point3& b = Polygon.Vertices[1];
  const Point3& c = Polygon.Vertices[2];
  // Outside the triangle's x-z box it holds nothing: the quick answer for
  // nearly every polygon of a big room.
  if ((X < a.X && X < b.X && X < c.X) || (X > a.X && X > b.X && X > c.X) || (Z < a.Z && Z < b.Z && Z < c.Z) ||
      (Z > a.Z && Z > b.Z && Z > c.Z)) {
    return std::nullopt;
  }
  // Differences of 16-bit coordinates need 17 bits, and the products below multiply up to three
  // such values, so everything is kept in 64 bits.
  const int64_t ax = int64_t{b.X} - a.X, ay = int64_t{b.Y} - a.Y, az = int64_t{b.Z} - a.Z;
  const int64_t bx = int64_t{c.X} - a.X, by = int64_t{c.Y} - a.Y, bz = int64_t{c.Z} - a.Z;
  // The cross product of two edges is the plane's normal. Its y part is zero when the triangle has
  // no area seen from above, as a vertical one, and then no single height exists.
  const int64_t nx = ay * bz - az * by;
  const int64_t ny = az * bx - ax * bz;
  const int64_t nz = ax * by - ay * bx;
  if (ny == 0) return std::nullopt;
  // The point against each edge, in x-z: all on one side (or on the edge).
  const auto side = [&](const Point3& P, const Point3& Q) {
    return (int64_t{Q.X} - P.X) * (int64_t{Z} - P.Z) - (int64_t{Q.Z} - P.Z) * (int64_t{X} - P.X);
  };
  const int64_t s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
  // Corners may run either way round, so the signs need only agree. A zero means the point is on
  // an edge's line and rules nothing out.
  const bool someBelow = s1 < 0 || s2 < 0 || s3 < 0;
  const bool someAbove = s1 > 0 || s2 > 0 || s3 > 0;
  if (someBelow && someAbove) return std::nullopt;
  // Solves the plane for y: a.Y - (nx * (X - a.X) + nz * (Z - a.Z)) / ny, kept as a fraction until
  // the rounding.
  const int64_t n = nx * (int64_t{X} - a.X) + nz * (int64_t{Z} - a.Z);
  int64_t numerator = int64_t{a.Y} * ny - n;
  int64_t denominator = ny;
  // The rounding below needs a positive denominator, so both signs are turned.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  // Rounds to the nearest whole number, halves away from zero. Corners (0,0,0), (0,0,10) and
  // (10,5,0) at X 3, Z 2 give 150 / 100, so (300 + 100) / 200 = 2; -1.5 would give -2.
  const int64_t magnitude = ((numerator < 0 ? -numerator : numerator) * 2 + denominator) / (denominator * 2);
  return static_cast<int32_t>(numerator < 0 ? -magnitude : magnitude);
}

// Returns the highest floor at the point, with no regard to how high anything stands there, so an
// upper storey hides the floor beneath it. Empty when no floor polygon covers the point.
std::optional<int32_t> floorHeight(const SceneCollision& Collision, int16_t X, int16_t Z) {
  std::optional<int32_t> best;
  for (const CollisionPolygon& polygon : Collision.Polygons) {
    if (polygon.Kind != SurfaceKind::Floor) continue;
    const std::optional<int32_t> height = heightOn(polygon, X, Z);
    if (height && (!best || *height > *best)) best = height;
  }
  return best;
}
