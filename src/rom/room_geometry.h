// A room's geometry: a scene's collision and a map's mesh, read from the
// bytes of their files, and the floor height at a point of the collision.
// Bytes in, plain records out: nothing here opens a file or prints.
//
// The bytes are untrusted. Every read stays inside the file; every count,
// depth and walk is bounded (see the constants); a structure that breaks a
// rule is a problem (what, where) that the reader steps over, and the rest
// of the room is still read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The bounds of the readers.
constexpr uint32_t LISTED_PROBLEMS = 1000;           // then one line of how many more
constexpr uint32_t VERTEX_SLOTS = 32;                // a display list's vertex buffer
constexpr uint32_t MAX_CALL_DEPTH = 10;              // a call to depth 11 is not followed
constexpr uint32_t LIST_COMMANDS = 65536;            // per list a mesh entry names, calls included
constexpr uint32_t MESH_COMMANDS = 1048576;          // the whole mesh
constexpr uint32_t MESH_TRIANGLES = 1048576;         // the whole mesh
constexpr uint32_t COLLISION_HEADER_SIZE = 44;
constexpr uint32_t COLLISION_VERTEX_SIZE = 6;
constexpr uint32_t COLLISION_POLYGON_SIZE = 16;
constexpr uint32_t WATER_BOX_SIZE = 16;
constexpr uint32_t MESH_VERTEX_SIZE = 16;
constexpr uint32_t DISPLAY_COMMAND_SIZE = 8;
constexpr uint8_t CMD_COLLISION = 0x03;
constexpr uint8_t CMD_MESH = 0x0A;

// One problem: what it is and the file offset (in the scene or map file)
// where it was found.
struct GeometryProblem {
  uint32_t Offset = 0;
  std::string What;
};

// Problems in the order found: the first LISTED_PROBLEMS kept, the rest
// only counted.
struct GeometryProblems {
  std::vector<GeometryProblem> Listed;
  uint64_t Unlisted = 0;
  uint64_t total() const { return Listed.size() + Unlisted; }
};
void addProblem(GeometryProblems& Problems, uint32_t Offset, std::string What);

struct Point3 {
  int16_t X = 0;
  int16_t Y = 0;
  int16_t Z = 0;
  bool operator==(const Point3&) const = default;
};

// The smallest box holding some points.
struct Box3 {
  Point3 Min;
  Point3 Max;
  bool operator==(const Box3&) const = default;
};

// ---- The map's mesh ----

struct MeshVertex {
  Point3 Position;
  std::array<uint8_t, 4> Colour{};  // r, g, b, a
  bool operator==(const MeshVertex&) const = default;
};

struct MeshTriangle {
  uint32_t Entry = 0;        // the mesh entry it came from
  bool Translucent = false;  // from the entry's translucent list
  uint32_t List = 0;         // file offset of the list holding its command
  uint32_t Command = 0;      // file offset of that command
  std::array<MeshVertex, 3> Vertices;
};

struct MapMesh {
  bool Present = false;  // false: no mesh header was named
  uint8_t Type = 0;      // the header's first byte, as read
  uint32_t Entries = 0;  // the entries read
  std::vector<MeshTriangle> Triangles;  // entry by entry, opaque list first, command order
  std::optional<Box3> Bounds;           // none without a triangle
  // Commands naming a list or vertices of another segment (not followed).
  uint64_t OutsideLists = 0;
  uint64_t OutsideVertices = 0;
  GeometryProblems Problems;
};

// Reads the mesh whose header lies at file offset HeaderOff of the map file
// File (segment 0x03 pointers name offsets in it).
MapMesh readMapMesh(std::span<const uint8_t> File, uint32_t HeaderOff);

// ---- The scene's collision ----

enum class SurfaceKind { Floor, Wall, Ceiling };

struct CollisionPolygon {
  uint32_t Index = 0;    // its place in the polygon list
  uint16_t Surface = 0;  // surface type index
  std::array<uint16_t, 3> VertexIndex{};
  std::array<Point3, 3> Vertices;
  std::array<int16_t, 3> Normal{};
  int16_t Distance = 0;
  SurfaceKind Kind = SurfaceKind::Wall;
};

struct WaterBox {
  uint32_t Index = 0;
  int16_t X = 0;
  int16_t Y = 0;  // the surface
  int16_t Z = 0;
  int16_t XLength = 0;
  int16_t ZLength = 0;
  uint32_t Properties = 0;
};

struct SceneCollision {
  bool Present = false;  // false: no collision header was named
  Box3 Bounds;           // as the header states them
  uint32_t VertexCount = 0;   // as the header states them
  uint32_t PolygonCount = 0;
  uint32_t WaterBoxCount = 0;
  std::vector<Point3> Vertices;             // those read
  std::vector<CollisionPolygon> Polygons;   // those read whose vertices exist
  std::vector<WaterBox> WaterBoxes;         // those read that are drawn
  GeometryProblems Problems;
};

// Reads the collision whose header lies at file offset HeaderOff of the scene
// file File (segment 0x02 pointers name offsets in it).
SceneCollision readSceneCollision(std::span<const uint8_t> File, uint32_t HeaderOff);

// The kind of a polygon by its stored normal's y.
SurfaceKind surfaceKind(int16_t NormalY);
const char* surfaceKindName(SurfaceKind Kind);  // "floor", "wall", "ceiling"

// The polygons a map's picture shows: those whose own x-z box overlaps
// Bounds (touching included), or all of them without Bounds.
std::vector<const CollisionPolygon*> shownPolygons(const SceneCollision& Collision, const std::optional<Box3>& Bounds);

// ---- Standing on the floor ----

// The height at (X, Z) of the plane through Polygon's three vertices, when
// the polygon's x-z projection holds the point (edges and corners
// included); none when it does not, or the projection has no area. Exact
// integer arithmetic, the quotient rounded half away from zero.
std::optional<int32_t> heightOn(const CollisionPolygon& Polygon, int16_t X, int16_t Z);

// The highest height among the floors of Collision that hold (X, Z); none
// when no floor does.
std::optional<int32_t> floorHeight(const SceneCollision& Collision, int16_t X, int16_t Z);
