/*
 * Turns mesh and collision specs into big-endian bytes meant to lie at file offset At, and
 * computes the floor height of a collision at a point. Both encoders fill a Blob: they reserve
 * sections in turn, keep offsets relative to the blob, and add At when a segment pointer is
 * written. Meshes pass through appendList and appendDrawing, which split triangles into vertex
 * batches and emit display list commands. encodeCollision and floorHeight both take normals from
 * polygonNormal, so the stored normal and the floor test agree. A spec that fails a check ends the
 * process through geometryBug.
 */
#include "room_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "byte_order.h"

namespace romgen {

namespace {

// Segment pointers are formed by OR-ing a file offset into these, which equals adding only while
// the offset stays below 0x01000000.
constexpr uint32_t kMapSegment = 0x03000000u;
constexpr uint32_t kSceneSegment = 0x02000000u;
// The most vertices one batch may hold. A triangle adds at most three, so a fresh batch has room
// for it.
constexpr uint32_t kVertexSlots = 32;
constexpr uint32_t kMeshVertexSize = 16;
constexpr uint32_t kListCommandSize = 8;

// Does not return: callers carry on after the call as if the value had passed their check.
void geometryBug(const char* what, uint32_t value) {
  std::fprintf(stderr, "romgen: %s: 0x%x\n", what, value);
  std::abort();
}

// Rounds up to a multiple of to, which must not be zero: align(13, 8) is 16, align(16, 8) stays
// 16.
uint32_t align(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

// Bytes appended section by section; offsets are relative to the blob.
struct Blob {
  std::vector<uint8_t> bytes;
  // Padding and the new section are zero-filled, so fields that are not written later read as
  // zero. Growing may move the storage: keep the returned offset, not a pointer into bytes.
  uint32_t reserve(uint32_t size, uint32_t alignment = 8) {
    const uint32_t off = align(static_cast<uint32_t>(bytes.size()), alignment);
    bytes.resize(off + size, 0);
    return off;
  }
  // The put functions overwrite bytes already reserved; they neither grow the blob nor check the
  // offset.
  void put16(uint32_t off, uint16_t value) { storeBig16(bytes.data() + off, value); }
  void put32(uint32_t off, uint32_t value) { storeBig32(bytes.data() + off, value); }
  void putS16(uint32_t off, int16_t value) { put16(off, static_cast<uint16_t>(value)); }
};

uint32_t slotByte(uint32_t slot) { return slot * 2; }

// Appends the list's commands and its vertex batches; returns the offset of
// its first command. Base is the blob's file offset.
uint32_t appendDrawing(Blob& blob, const std::vector<MeshTriangle>& triangles, uint32_t base) {
  struct Batch {
    std::vector<MeshVertex> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;  // slots
  };
  std::vector<Batch> batches(1);
  for (const MeshTriangle& triangle : triangles) {
    Batch* batch = &batches.back();
    // Finds the slots t would take in b without changing b, and returns the vertices b still
    // lacks. The caller can thus drop the result when the batch would overflow. A corner repeated
    // within the triangle is added once.
    auto slotsFor = [](const Batch& b, const MeshTriangle& t, std::array<uint32_t, 3>& slots) {
      std::vector<MeshVertex> added;
      for (size_t k = 0; k < 3; ++k) {
        auto found = std::find(b.vertices.begin(), b.vertices.end(), t[k]);
        if (found != b.vertices.end()) {
          slots[k] = static_cast<uint32_t>(found - b.vertices.begin());
          continue;
        }
        auto again = std::find(added.begin(), added.end(), t[k]);
        if (again == added.end()) {
          added.push_back(t[k]);
          // push_back may have moved the storage, so the iterator is taken afresh.
          again = added.end() - 1;
        }
        slots[k] = static_cast<uint32_t>(b.vertices.size() + (again - added.begin()));
      }
      return added;
    };
    std::array<uint32_t, 3> slots{};
    std::vector<MeshVertex> added = slotsFor(*batch, triangle, slots);
    // Slots belong to one batch, so after opening a new one they are worked out again. Vertices
    // shared with the previous batch are stored a second time. The batch pointer is also renewed,
    // because emplace_back may move the batches.
    if (batch->vertices.size() + added.size() > kVertexSlots) {
      batches.emplace_back();
      batch = &batches.back();
      added = slotsFor(*batch, triangle, slots);
    }
    batch->vertices.insert(batch->vertices.end(), added.begin(), added.end());
    batch->triangles.push_back(slots);
  }
  uint32_t commands = 2;  // the pipe sync and the end
  for (const Batch& batch : batches) {
    if (batch.triangles.empty()) continue;
    // One vertex load, plus one command for each two triangles, rounded up: five triangles take 1
    // + 3 commands. The sum must match what is emitted below, or the commands would run into the
    // vertex data reserved after them.
    commands += 1 + static_cast<uint32_t>((batch.triangles.size() + 1) / 2);
  }
  // The whole command list is reserved before any vertices, so it stays contiguous while vertex
  // sections are appended behind it.
  const uint32_t list = blob.reserve(kListCommandSize * commands);
  uint32_t cmd = list;
  auto command = [&](uint32_t w0, uint32_t w1) {
    blob.put32(cmd, w0);
    blob.put32(cmd + 4, w1);
    cmd += kListCommandSize;
  };
  // One byte per corner, first corner highest: slots 0, 1, 2 give 0x000204.
  auto triangleWord = [](const std::array<uint32_t, 3>& slots) {
    return slotByte(slots[0]) << 16 | slotByte(slots[1]) << 8 | slotByte(slots[2]);
  };
  command(0xE7000000u, 0);
  for (const Batch& batch : batches) {
    if (batch.triangles.empty()) continue;
    const auto n = static_cast<uint32_t>(batch.vertices.size());
    const uint32_t vertices = blob.reserve(kMeshVertexSize * n);
    for (uint32_t v = 0; v < n; ++v) {
      const MeshVertex& vertex = batch.vertices[v];
      const uint32_t at = vertices + kMeshVertexSize * v;
      blob.putS16(at, vertex.At.X);
      blob.putS16(at + 2, vertex.At.Y);
      blob.putS16(at + 4, vertex.At.Z);
      blob.putS16(at + 8, vertex.S);
      blob.putS16(at + 10, vertex.T);
      std::copy(vertex.Rgba.begin(), vertex.Rgba.end(), blob.bytes.begin() + at + 12);
    }
    // n vertices into slots 0 .. n - 1: end = n.
    command(0x01000000u | n << 12 | n << 1, kMapSegment | (base + vertices));
    for (size_t t = 0; t < batch.triangles.size(); t += 2) {
      if (t + 1 < batch.triangles.size()) {
        command(0x06000000u | triangleWord(batch.triangles[t]), triangleWord(batch.triangles[t + 1]));
      } else {
        // An odd last triangle gets the single-triangle command.
        command(0x05000000u | triangleWord(batch.triangles[t]), 0);
      }
    }
  }
  command(0xDF000000u, 0);
  return list;
}

// The file offset of the display list that draws List's triangles, or 0
// when it has none.
uint32_t appendList(Blob& blob, const DisplayListSpec& list, uint32_t base) {
  // Zero cannot be mistaken for a real list, since in encodeMesh the header already fills the
  // start of the blob.
  if (list.Triangles.empty()) return 0;
  if (!list.ThroughCall) return base + appendDrawing(blob, list.Triangles, base);
  // A two-command list that calls the drawing list and then ends. It is reserved first, but filled
  // only once the called list's offset is known.
  const uint32_t caller = blob.reserve(kListCommandSize * 2);
  const uint32_t called = appendDrawing(blob, list.Triangles, base);
  blob.put32(caller, 0xDE000000u);
  blob.put32(caller + 4, kMapSegment | (base + called));
  blob.put32(caller + 8, 0xDF000000u);
  return base + caller;
}

// Coordinate differences reach 65535, so their products need more than 32 bits.
struct Vector64 {
  int64_t x, y, z;
};

// (B - A) x (C - A) of the polygon's vertices.
Vector64 planeNormal(const Point& a, const Point& b, const Point& c) {
  // The vertex order decides the normal's sign: swapping two corners turns a floor into a downward
  // face.
  const Vector64 u{int64_t{b.X} - a.X, int64_t{b.Y} - a.Y, int64_t{b.Z} - a.Z};
  const Vector64 v{int64_t{c.X} - a.X, int64_t{c.Y} - a.Y, int64_t{c.Z} - a.Z};
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

const Point& vertexOf(const CollisionSpec& collision, uint16_t index) {
  if (index >= collision.Vertices.size()) geometryBug("a polygon names no such vertex", index);
  return collision.Vertices[index];
}

// Sign of the x-z orientation of (p, q, r).
int64_t orientation(int64_t px, int64_t pz, int64_t qx, int64_t qz, int64_t rx, int64_t rz) {
  // Twice the signed area; zero means the three points lie on one line.
  return (qx - px) * (rz - pz) - (qz - pz) * (rx - px);
}

// Num / Den rounded to the nearest integer, halves away from zero.
int64_t roundedQuotient(int64_t num, int64_t den) {
  // Den must not be zero. Its sign is moved to num first, so that halves round away from zero on
  // both sides: 7 / 2 gives 4 and -7 / 2 gives -4.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  if (num >= 0) return (2 * num + den) / (2 * den);
  return -((-2 * num + den) / (2 * den));
}

}  // namespace

std::vector<uint8_t> encodeMesh(const MeshSpec& Mesh, uint32_t At) {
  if (Mesh.Type != 0 && Mesh.Type != 2) geometryBug("a mesh type the builder does not make", Mesh.Type);
  if (Mesh.Entries.size() > 0xFF) geometryBug("too many mesh entries", static_cast<uint32_t>(Mesh.Entries.size()));
  // Sections are aligned relative to the blob, so At must be a multiple of 16 for them to be
  // aligned in the file too.
  if (At % 16 != 0) geometryBug("a mesh off a 16-byte boundary", At);
  Blob blob;
  const uint32_t header = blob.reserve(12, 16);
  // Type 2 entries put a centre and radius, 8 bytes, before the two list pointers that both types
  // have.
  const uint32_t entrySize = Mesh.Type == 0 ? 8 : 16;
  const auto count = static_cast<uint32_t>(Mesh.Entries.size());
  const uint32_t entries = blob.reserve(entrySize * count);
  blob.bytes[header] = Mesh.Type;
  blob.bytes[header + 1] = static_cast<uint8_t>(count);
  blob.put32(header + 4, kMapSegment | (At + entries));
  // The end of the entries, one past the last; with no entries it equals the start.
  blob.put32(header + 8, kMapSegment | (At + entries + entrySize * count));
  for (uint32_t e = 0; e < count; ++e) {
    const MeshEntrySpec& entry = Mesh.Entries[e];
    const uint32_t opaque = appendList(blob, entry.Opaque, At);
    const uint32_t translucent = appendList(blob, entry.Translucent, At);
    uint32_t at = entries + entrySize * e;
    if (Mesh.Type == 2) {
      blob.putS16(at, entry.Centre.X);
      blob.putS16(at + 2, entry.Centre.Y);
      blob.putS16(at + 4, entry.Centre.Z);
      blob.putS16(at + 6, entry.Radius);
      at += 8;
    }
    // appendList has already added At, so only the segment is missing; an absent list stays a null
    // pointer.
    blob.put32(at, opaque == 0 ? 0 : kMapSegment | opaque);
    blob.put32(at + 4, translucent == 0 ? 0 : kMapSegment | translucent);
  }
  blob.bytes.resize(align(static_cast<uint32_t>(blob.bytes.size()), 16), 0);
  return blob.bytes;
}

std::array<int16_t, 4> polygonNormal(const CollisionSpec& Collision, const CollisionPolygonSpec& Polygon) {
  const Point& a = vertexOf(Collision, Polygon.Vertices[0]);
  const Point& b = vertexOf(Collision, Polygon.Vertices[1]);
  const Point& c = vertexOf(Collision, Polygon.Vertices[2]);
  const Vector64 n = planeNormal(a, b, c);
  // Summed in double because the squares can exceed 64 bits. Zero length means the corners
  // coincide or lie on one line.
  const double length =
      std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y + static_cast<double>(n.z) * n.z);
  if (length == 0) geometryBug("a polygon with no area", Polygon.Vertices[0]);
  // Scales a unit component to 0x7FFF: a level, upward polygon gets (0, 32767, 0).
  const auto unit = [&](int64_t v) { return static_cast<int16_t>(std::lround(v / length * 0x7FFF)); };
  const int16_t nx = unit(n.x), ny = unit(n.y), nz = unit(n.z);
  // Uses the rounded normal, so the distance fits the values stored beside it. A level floor at
  // height 50 gives -50. Far corners of a slanted plane can pass 16 bits, hence the clamp before
  // the cast.
  const double distance = -(static_cast<double>(nx) * a.X + static_cast<double>(ny) * a.Y +
                            static_cast<double>(nz) * a.Z) / 0x7FFF;
  return {nx, ny, nz, static_cast<int16_t>(std::lround(std::clamp(distance, -32768.0, 32767.0)))};
}

std::vector<uint8_t> encodeCollision(const CollisionSpec& Collision, uint32_t At) {
  if (At % 16 != 0) geometryBug("a collision off a 16-byte boundary", At);
  if (Collision.Vertices.size() > 0xFFFF || Collision.Polygons.size() > 0xFFFF ||
      Collision.WaterBoxes.size() > 0xFFFF) {
    geometryBug("a collision list too long for its count", 0xFFFF);
  }
  Blob blob;
  const uint32_t header = blob.reserve(44, 16);
  const auto vertexCount = static_cast<uint32_t>(Collision.Vertices.size());
  const uint32_t vertices = blob.reserve(6 * vertexCount);
  const auto polygonCount = static_cast<uint32_t>(Collision.Polygons.size());
  const uint32_t polygons = blob.reserve(16 * polygonCount);
  uint32_t surfaceCount = 0;
  for (const CollisionPolygonSpec& polygon : Collision.Polygons) {
    // The table must reach the highest surface number used: surfaces 0 and 3 need four records.
    // The records are left zero.
    surfaceCount = std::max(surfaceCount, uint32_t{polygon.Surface} + 1);
  }
  const uint32_t surfaces = blob.reserve(8 * surfaceCount);
  const auto waterCount = static_cast<uint32_t>(Collision.WaterBoxes.size());
  const uint32_t water = blob.reserve(16 * waterCount);

  // Starting from the opposite extremes lets the first vertex set both corners; without vertices
  // they would remain, so both are then set to zero.
  Point low{INT16_MAX, INT16_MAX, INT16_MAX};
  Point high{INT16_MIN, INT16_MIN, INT16_MIN};
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const Point& p = Collision.Vertices[v];
    low = {std::min(low.X, p.X), std::min(low.Y, p.Y), std::min(low.Z, p.Z)};
    high = {std::max(high.X, p.X), std::max(high.Y, p.Y), std::max(high.Z, p.Z)};
    blob.putS16(vertices + 6 * v, p.X);
    blob.putS16(vertices + 6 * v + 2, p.Y);
    blob.putS16(vertices + 6 * v + 4, p.Z);
  }
  if (vertexCount == 0) low = high = Point{};
  const Point bounds[2] = {low, high};
  for (uint32_t k = 0; k < 2; ++k) {
    blob.putS16(header + 6 * k, bounds[k].X);
    blob.putS16(header + 6 * k + 2, bounds[k].Y);
    blob.putS16(header + 6 * k + 4, bounds[k].Z);
  }
  blob.put16(header + 12, static_cast<uint16_t>(vertexCount));
  // Empty lists get a null pointer, although reserve still returned an offset for them.
  blob.put32(header + 16, vertexCount == 0 ? 0 : kSceneSegment | (At + vertices));
  blob.put16(header + 20, static_cast<uint16_t>(polygonCount));
  blob.put32(header + 24, polygonCount == 0 ? 0 : kSceneSegment | (At + polygons));
  blob.put32(header + 28, surfaceCount == 0 ? 0 : kSceneSegment | (At + surfaces));
  blob.put32(header + 32, 0);
  blob.put16(header + 36, static_cast<uint16_t>(waterCount));
  blob.put32(header + 40, waterCount == 0 ? 0 : kSceneSegment | (At + water));
  for (uint32_t p = 0; p < polygonCount; ++p) {
    const CollisionPolygonSpec& polygon = Collision.Polygons[p];
    const uint32_t at = polygons + 16 * p;
    blob.put16(at, polygon.Surface);
    for (uint32_t k = 0; k < 3; ++k) {
      // A collision may hold up to 65535 vertices, but polygons can name only the first 8192.
      if (polygon.Vertices[k] > 0x1FFF) geometryBug("a vertex index past 13 bits", polygon.Vertices[k]);
      blob.put16(at + 2 + 2 * k, polygon.Vertices[k]);
    }
    const std::array<int16_t, 4> normal = polygonNormal(Collision, polygon);
    for (uint32_t k = 0; k < 4; ++k) blob.putS16(at + 8 + 2 * k, normal[k]);
  }
  for (uint32_t w = 0; w < waterCount; ++w) {
    const WaterBoxSpec& box = Collision.WaterBoxes[w];
    const uint32_t at = water + 16 * w;
    blob.putS16(at, box.XMin);
    blob.putS16(at + 2, box.Y);
    blob.putS16(at + 4, box.ZMin);
    blob.putS16(at + 6, box.XLength);
    blob.putS16(at + 8, box.ZLength);
    blob.put32(at + 12, box.Properties);
  }
  blob.bytes.resize(align(static_cast<uint32_t>(blob.bytes.size()), 16), 0);
  return blob.bytes;
}

std::optional<int32_t> floorHeight(const CollisionSpec& Collision, int16_t X, int16_t Z) {
  std::optional<int64_t> best;
  for (const CollisionPolygonSpec& polygon : Collision.Polygons) {
    // The stored normal's y must be at least 16384, about half of 0x7FFF, so floors slope at most
    // about 60 degrees.
    if (polygonNormal(Collision, polygon)[1] <= 16383) continue;
    const Point& a = vertexOf(Collision, polygon.Vertices[0]);
    const Point& b = vertexOf(Collision, polygon.Vertices[1]);
    const Point& c = vertexOf(Collision, polygon.Vertices[2]);
    const Vector64 n = planeNormal(a, b, c);
    if (n.y == 0) continue;
    const int64_t o1 = orientation(a.X, a.Z, b.X, b.Z, X, Z);
    const int64_t o2 = orientation(b.X, b.Z, c.X, c.Z, X, Z);
    const int64_t o3 = orientation(c.X, c.Z, a.X, a.Z, X, Z);
    // Either winding is accepted, and zero counts as inside, so a point on a shared edge belongs
    // to both polygons.
    const bool inside = (o1 >= 0 && o2 >= 0 && o3 >= 0) || (o1 <= 0 && o2 <= 0 && o3 <= 0);
    if (!inside) continue;
    const int64_t nDot = n.x * (int64_t{X} - a.X) + n.z * (int64_t{Z} - a.Z);
    // Solves the plane for y from the exact integer normal, rounding once. Corners (0,0,0),
    // (0,0,10), (10,5,0) give the normal (-50, 100, 0); at X = 3, Z = 2 nDot is -150, and 150 /
    // 100 rounds to 2.
    const int64_t height = roundedQuotient(int64_t{a.Y} * n.y - nDot, n.y);
    // Where floors overlap the highest wins, whatever the query's own height.
    if (!best || height > *best) best = height;
  }
  if (!best) return std::nullopt;
  return static_cast<int32_t>(*best);
}

}  // namespace romgen
