// Room geometry for synthetic images: a map's mesh (its header, entries,
// display lists and vertices) and a scene's collision (vertices, polygons
// with their normals, water boxes), described as plain records and encoded
// as rooms hold them, plus the floor height at a point by the
// rule a reader of the collision applies. No real game data is involved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace romgen {

struct Point {
  int16_t X = 0;
  int16_t Y = 0;
  int16_t Z = 0;
  bool operator==(const Point&) const = default;
};

using Colour = std::array<uint8_t, 4>;  // r, g, b, a

struct MeshVertex {
  Point At;
  Colour Rgba{0xFF, 0xFF, 0xFF, 0xFF};
  int16_t S = 0;
  int16_t T = 0;
  bool operator==(const MeshVertex&) const = default;
};

using MeshTriangle = std::array<MeshVertex, 3>;

// A display list that draws its triangles: the vertices loaded (0x01) in
// batches of at most 32 distinct ones, each batch followed by its triangles
// two to a command (0x06, a last odd one 0x05), a pipe-sync command (0xE7,
// which a reader passes over) first and an end (0xDF) last. With
// ThroughCall the list itself only calls (0xDE, byte 1 = 0) a second list
// that holds all of that, and ends.
struct DisplayListSpec {
  std::vector<MeshTriangle> Triangles;
  bool ThroughCall = false;
};

struct MeshEntrySpec {
  DisplayListSpec Opaque;       // no triangles: the pointer is 0 ("none")
  DisplayListSpec Translucent;  // likewise
  // The bounding sphere of a type 2 (culled) mesh's entry.
  Point Centre;
  int16_t Radius = 0;
};

// Type 0 (plain, 8-byte entries) or 2 (culled, 16-byte entries).
struct MeshSpec {
  uint8_t Type = 0;
  std::vector<MeshEntrySpec> Entries;
};

struct CollisionPolygonSpec {
  uint16_t Surface = 0;
  std::array<uint16_t, 3> Vertices{};  // indices into the vertex list
};

struct WaterBoxSpec {
  int16_t XMin = 0;
  int16_t Y = 0;  // the surface's height
  int16_t ZMin = 0;
  int16_t XLength = 0;
  int16_t ZLength = 0;
  uint32_t Properties = 0;
};

struct CollisionSpec {
  std::vector<Point> Vertices;
  std::vector<CollisionPolygonSpec> Polygons;
  std::vector<WaterBoxSpec> WaterBoxes;
};

// The mesh as it lies in a map file at file offset At (16-byte aligned):
// the header, then the entries, then each list's commands and vertices;
// every pointer in segment 0x03.
std::vector<uint8_t> encodeMesh(const MeshSpec& Mesh, uint32_t At);

// The collision as it lies in a scene file at file offset At (16-byte
// aligned): the 44-byte header (its bounds those of the vertices), then the
// vertices, the polygons, one 8-byte surface type (zeros) per surface index
// the polygons use, and the water boxes; every pointer in segment 0x02, the
// camera data's 0. Each polygon's stored normal is the unit vector along
// (B - A) x (C - A) times 0x7FFF, its plane distance -(normal . A) / 0x7FFF,
// both rounded.
std::vector<uint8_t> encodeCollision(const CollisionSpec& Collision, uint32_t At);

// The normal as encodeCollision stores it, and the distance after it.
std::array<int16_t, 4> polygonNormal(const CollisionSpec& Collision, const CollisionPolygonSpec& Polygon);

// The floor height at (X, Z): the highest among the floor polygons (stored
// normal's y above 16383) whose x-z triangle holds the point, edges and
// corners included, of the height there of the plane through the three
// vertices, (A.y * n.y - N) / n.y rounded to the nearest integer, halves
// away from zero, in 64-bit integers throughout. None when no floor holds
// the point.
std::optional<int32_t> floorHeight(const CollisionSpec& Collision, int16_t X, int16_t Z);

}  // namespace romgen
