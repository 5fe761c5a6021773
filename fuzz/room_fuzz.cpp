// Fuzz target: the readers of a map's mesh and a scene's collision over files
// of any content. The first input byte chooses the reader (bit 0: the mesh,
// else the collision), the next two the header's file offset; the rest is the
// file. Besides the sanitizers it checks the readers' bounds (at most 1000
// problems listed, at most 1048576 triangles), that the mesh's bounds hold
// every vertex it draws, that every polygon's vertices are the vertex list's,
// and that the floor rule gives a polygon's own corner height at its corners
// and a height between its lowest and highest corner inside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "room_geometry.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool inBox(const Box3& Box, const Point3& P) {
  return Box.Min.X <= P.X && P.X <= Box.Max.X && Box.Min.Y <= P.Y && P.Y <= Box.Max.Y && Box.Min.Z <= P.Z &&
         P.Z <= Box.Max.Z;
}

void checkMesh(std::span<const uint8_t> File, uint32_t HeaderOff) {
  const MapMesh mesh = readMapMesh(File, HeaderOff);
  check(mesh.Problems.Listed.size() <= LISTED_PROBLEMS);
  check(mesh.Problems.Unlisted == 0 || mesh.Problems.Listed.size() == LISTED_PROBLEMS);
  check(mesh.Triangles.size() <= MESH_TRIANGLES);
  check(mesh.Bounds.has_value() == !mesh.Triangles.empty());
  for (const MeshTriangle& triangle : mesh.Triangles) {
    check(triangle.Command + DISPLAY_COMMAND_SIZE <= File.size());
    for (const MeshVertex& vertex : triangle.Vertices) check(inBox(*mesh.Bounds, vertex.Position));
  }
}

void checkCollision(std::span<const uint8_t> File, uint32_t HeaderOff) {
  const SceneCollision collision = readSceneCollision(File, HeaderOff);
  check(collision.Problems.Listed.size() <= LISTED_PROBLEMS);
  check(collision.Vertices.size() <= collision.VertexCount);
  check(collision.Polygons.size() <= collision.PolygonCount);
  for (const CollisionPolygon& polygon : collision.Polygons) {
    int16_t low = polygon.Vertices[0].Y, high = low;
    for (uint32_t c = 0; c < 3; ++c) {
      check(polygon.VertexIndex[c] < collision.Vertices.size());
      check(collision.Vertices[polygon.VertexIndex[c]] == polygon.Vertices[c]);
      low = std::min(low, polygon.Vertices[c].Y);
      high = std::max(high, polygon.Vertices[c].Y);
    }
    check(polygon.Kind == surfaceKind(polygon.Normal[1]));
    const Point3& a = polygon.Vertices[0];
    const auto corner = heightOn(polygon, a.X, a.Z);
    check(!corner || *corner == a.Y);
    // The middle of the corners (rounded towards the first corner).
    const int16_t x = static_cast<int16_t>((int32_t{a.X} + polygon.Vertices[1].X + polygon.Vertices[2].X) / 3);
    const int16_t z = static_cast<int16_t>((int32_t{a.Z} + polygon.Vertices[1].Z + polygon.Vertices[2].Z) / 3);
    const auto inside = heightOn(polygon, x, z);
    check(!inside || (low <= *inside && *inside <= high));
  }
  if (!collision.Vertices.empty()) {
    const Point3& v = collision.Vertices.front();
    const auto floor = floorHeight(collision, v.X, v.Z);
    check(!floor || (*floor >= -32768 && *floor <= 32767));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t form = data[0];
  const uint32_t header = static_cast<uint32_t>(data[1]) << 8 | data[2];
  const std::span<const uint8_t> file(data + 3, size - 3);
  if (form & 1) {
    checkMesh(file, header);
  } else {
    checkCollision(file, header);
  }
  return 0;
}
