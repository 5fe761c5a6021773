// The builder's room geometry: meshes and collisions encoded byte for byte
// as rooms hold them, the floor height rule on hand-computed points, and the
// sample's rooms read back the way a reader of the format reads them.

#include "room_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../bench/bench_rom.h"
#include "rom_layout.h"
#include "synthetic_rom.h"

namespace {

using Image = std::vector<uint8_t>;
using romgen::get16;
using romgen::get32;
using romgen::get8;
using romgen::MeshVertex;
using romgen::Point;

// The 16 bits are taken as two's complement, so the bytes FF CE read as -50 and not as 65486.
int16_t s16(const Image& Bytes, uint32_t Off) { return static_cast<int16_t>(get16(Bytes, Off)); }

// Coordinates come in as int so that tests can pass expressions such as 10 * t; the casts are
// needed because braces refuse a narrowing int. Texture coordinates are not set here, and the byte
// tests expect them to be encoded as zero.
MeshVertex vertex(int X, int Y, int Z, uint8_t R = 0x10, uint8_t G = 0x20, uint8_t B = 0x30, uint8_t A = 0xFF) {
  return {{static_cast<int16_t>(X), static_cast<int16_t>(Y), static_cast<int16_t>(Z)}, {R, G, B, A}};
}

// A mesh placed in a file of its own at At, the bytes before it zero.
Image placed(const Image& Blob, uint32_t At) {
  // The padding makes an index into the result equal to the offset inside a pointer. That holds
  // when the blob was encoded for the same At: with At = 0x40 the pointer 0x03000050 names
  // file[0x50], the first byte after the 16-byte header.
  Image file(At, 0);
  file.insert(file.end(), Blob.begin(), Blob.end());
  return file;
}

// --- Reading a mesh back, as the display-list subset defines it -------------

struct DrawnTriangle {
  // Index of the mesh entry whose list drew the triangle; for a type 2 mesh it also selects the
  // sphere in ReadMesh::Spheres.
  size_t Entry = 0;
  bool Translucent = false;
  // Copies taken when the triangle is drawn, so a later load into the same slots does not change
  // them.
  std::array<MeshVertex, 3> Corners;
};

// What readMesh gathers from one mesh. Triangles stand in drawing order: entry by entry, the
// opaque list before the translucent one.
struct ReadMesh {
  uint8_t Type = 0;
  // Stays empty for type 0, so check Type before indexing it by entry.
  std::vector<std::array<int16_t, 4>> Spheres;  // type 2: centre and radius of each entry
  std::vector<DrawnTriangle> Triangles;
  int Calls = 0;  // 0xDE commands followed
};

// A vertex takes 16 bytes: position in bytes 0 to 5, the flag word at 6, texture coordinates at 8
// and 10, colour in 12 to 15. A flag word other than zero fails the test but the vertex is still
// returned.
MeshVertex readVertex(const Image& File, uint32_t Off) {
  MeshVertex v;
  v.At = {s16(File, Off), s16(File, Off + 2), s16(File, Off + 4)};
  EXPECT_EQ(get16(File, Off + 6), 0u) << "flag word at 0x" << std::hex << Off;
  v.S = s16(File, Off + 8);
  v.T = s16(File, Off + 10);
  for (uint32_t k = 0; k < 4; ++k) v.Rgba[k] = get8(File, Off + 12 + k);
  return v;
}

// The top byte of a pointer is a segment number, and 3 stands for the map file itself: 0x03000058
// gives offset 0x58. A wrong segment is recorded as a failure and the low 24 bits are returned all
// the same, because a function that returns a value cannot use ASSERT.
uint32_t mapOffset(uint32_t Pointer) {
  EXPECT_EQ(Pointer >> 24, 0x03u) << "pointer 0x" << std::hex << Pointer;
  return Pointer & 0xFFFFFF;
}

// Runs one display list and appends what it draws to Out. Slots is shared by reference, so
// vertices loaded by a called list stay loaded for its caller and the reverse. Draw goes by value
// and carries the entry and the translucency down into calls. The return type must be void for
// ASSERT, and a failed ASSERT leaves just this level of the recursion.
void walkList(const Image& File, uint32_t List, std::array<std::optional<MeshVertex>, 32>& Slots,
              DrawnTriangle Draw, ReadMesh& Out, int Depth) {
  // Depths 0 to 10 pass. The limit ends a list that calls itself, which would otherwise recurse
  // until the stack is gone.
  ASSERT_LT(Depth, 11);
  // The loop has no end condition of its own: it stops at the 0xDF command or when the check below
  // fails. Commands are 8 bytes each.
  for (uint32_t at = List;; at += 8) {
    ASSERT_LE(at + 8, File.size()) << "a list runs past the file";
    const uint32_t w0 = get32(File, at);
    const uint32_t w1 = get32(File, at + 4);
    // Each of the three low bytes holds a slot number times two, so 0x06000204 draws slots 0, 1
    // and 2. The top byte is ignored, which lets the same lambda read either word of a
    // two-triangle command. An ASSERT in here returns from the lambda alone, before the push, so a
    // triangle with a missing corner is not recorded.
    const auto triangle = [&](uint32_t word) {
      const uint32_t slots[3] = {(word >> 16 & 0xFF) / 2, (word >> 8 & 0xFF) / 2, (word & 0xFF) / 2};
      for (int k = 0; k < 3; ++k) {
        // A byte halved can reach 127, far past the 32 slots, so this must come before the array
        // is indexed.
        ASSERT_LT(slots[k], 32u);
        ASSERT_TRUE(Slots[slots[k]].has_value()) << "slot " << slots[k] << " never loaded";
        Draw.Corners[k] = *Slots[slots[k]];
      }
      Out.Triangles.push_back(Draw);
    };
    switch (w0 >> 24) {
      // A vertex load names its count and the slot just past the last one it fills. The word
      // 0x01004008 has count 4 and end 4, so it fills slots 0 to 3; count 2 with end 32 would fill
      // 30 and 31.
      case 0x01: {
        const uint32_t n = (w0 >> 12) & 0xFF;
        const uint32_t end = (w0 >> 1) & 0x7F;
        // With n <= end the unsigned end - n below cannot wrap, and with end <= 32 the last slot
        // written is at most 31.
        ASSERT_TRUE(n > 0 && end <= 32 && n <= end) << "load of " << n << " to " << end;
        const uint32_t from = mapOffset(w1);
        for (uint32_t v = 0; v < n; ++v) Slots[end - n + v] = readVertex(File, from + 16 * v);
        break;
      }
      case 0x05:
        triangle(w0);
        break;
      case 0x06:
      // Both codes carry two triangles, one in each word, and are read alike.
      case 0x07:
        triangle(w0);
        triangle(w1);
        break;
      case 0xDE:
        // Bits 16 to 23 tell a call, which comes back to the next command, from a branch, which
        // does not. The walk resumes after the called list, so a branch would be read wrongly.
        ASSERT_EQ(w0 >> 16 & 0xFF, 0u) << "only calls are made";
        ++Out.Calls;
        walkList(File, mapOffset(w1), Slots, Draw, Out, Depth + 1);
        break;
      case 0xDF:
        // In a called list this goes back to the caller, which carries on with the command after
        // its 0xDE.
        return;
      // Commands that neither load nor draw, such as the 0xE7 pipe sync, are stepped over.
      default:
        break;
    }
  }
}

// Follows the header to the entries and each entry to its lists, collecting triangles with their
// entry and translucency. Problems show up as test failures and not in the return value, so
// callers check the number of triangles before indexing them.
ReadMesh readMesh(const Image& File, uint32_t Mesh) {
  ReadMesh out;
  out.Type = get8(File, Mesh);
  const uint32_t count = get8(File, Mesh + 1);
  const uint32_t first = mapOffset(get32(File, Mesh + 4));
  const uint32_t past = mapOffset(get32(File, Mesh + 8));
  // An entry is two 4-byte list pointers; type 2 puts a sphere of four 16-bit numbers in front,
  // which makes 16 bytes.
  const uint32_t size = out.Type == 2 ? 16 : 8;
  EXPECT_TRUE(out.Type == 0 || out.Type == 2);
  EXPECT_EQ(past - first, count * size) << "the entry count and the two pointers agree";
  for (uint32_t e = 0; e < count; ++e) {
    uint32_t at = first + size * e;
    if (out.Type == 2) {
      out.Spheres.push_back({s16(File, at), s16(File, at + 2), s16(File, at + 4), s16(File, at + 6)});
      // Stepping over the sphere puts the two list pointers at the same place for both types.
      at += 8;
    }
    for (uint32_t which = 0; which < 2; ++which) {
      const uint32_t list = get32(File, at + 4 * which);
      // A zero pointer means that the entry has no such list. It must be skipped before mapOffset,
      // which would report segment 0 as an error.
      if (list == 0) continue;
      // Each list starts with empty slots, so a list that leans on vertices loaded by an earlier
      // list fails in walkList.
      std::array<std::optional<MeshVertex>, 32> slots{};
      DrawnTriangle draw;
      draw.Entry = e;
      draw.Translucent = which == 1;
      walkList(File, mapOffset(list), slots, draw, out, 0);
    }
  }
  return out;
}

// --- Reading a collision back ------------------------------------------------

enum class Kind { Floor, Wall, Ceiling };

// A polygon with its vertex indices already resolved to points. A test that needs the indices has
// to read them from the file again.
struct ReadPolygon {
  uint16_t Surface;
  std::array<Point, 3> Corners;
  // The unit normal times 0x7FFF, then the plane's distance term: for a level floor at y = 10 it
  // is (0, 0x7FFF, 0, -10).
  std::array<int16_t, 4> Normal;
  Kind Is;
};

struct ReadCollision {
  // Minimum x, y, z, then maximum x, y, z.
  std::array<int16_t, 6> Bounds;
  std::vector<Point> Vertices;
  std::vector<ReadPolygon> Polygons;
  std::vector<romgen::WaterBoxSpec> Water;
};

// As mapOffset does for maps, but for segment 2, the scene file, which holds the collision.
uint32_t sceneOffset(uint32_t Pointer) {
  EXPECT_EQ(Pointer >> 24, 0x02u) << "pointer 0x" << std::hex << Pointer;
  return Pointer & 0xFFFFFF;
}

// Reads the header at At and then the vertex, polygon and water box tables it points to. Vertices
// must be read before polygons, since polygon corners are looked up in them. The surface type and
// camera pointers, at 28 and 32, are not followed here.
ReadCollision readCollision(const Image& File, uint32_t At) {
  ReadCollision out;
  for (uint32_t k = 0; k < 6; ++k) out.Bounds[k] = s16(File, At + 2 * k);
  const uint32_t vertexCount = get16(File, At + 12);
  const uint32_t polygonCount = get16(File, At + 20);
  const uint32_t waterCount = get16(File, At + 36);
  // A table's pointer is read just when its count is not zero, so an empty table may leave any
  // value there.
  if (vertexCount != 0) {
    const uint32_t vertices = sceneOffset(get32(File, At + 16));
    for (uint32_t v = 0; v < vertexCount; ++v) {
      out.Vertices.push_back({s16(File, vertices + 6 * v), s16(File, vertices + 6 * v + 2),
                              s16(File, vertices + 6 * v + 4)});
    }
  }
  if (polygonCount != 0) {
    const uint32_t polygons = sceneOffset(get32(File, At + 24));
    for (uint32_t p = 0; p < polygonCount; ++p) {
      const uint32_t at = polygons + 16 * p;
      ReadPolygon polygon{};
      polygon.Surface = get16(File, at);
      for (uint32_t k = 0; k < 3; ++k) {
        // The low 13 bits are the vertex index; the top three are dropped, as they are not part of
        // the number.
        const uint32_t index = get16(File, at + 2 + 2 * k) & 0x1FFF;
        EXPECT_LT(index, vertexCount);
        // EXPECT lets the test run on after a bad index, so this guard is what prevents a read
        // past the vertices.
        if (index < vertexCount) polygon.Corners[k] = out.Vertices[index];
      }
      for (uint32_t k = 0; k < 4; ++k) polygon.Normal[k] = s16(File, at + 8 + 2 * k);
      // 16383 is about half of 0x7FFF, the cosine of 60 degrees, so slopes up to about that angle
      // count as floors. A slope y = x has a normal y of 23170 and is a floor; y = 2x has about
      // 14654 and is a wall.
      polygon.Is = polygon.Normal[1] > 16383 ? Kind::Floor : polygon.Normal[1] < -16383 ? Kind::Ceiling : Kind::Wall;
      out.Polygons.push_back(polygon);
    }
  }
  if (waterCount != 0) {
    const uint32_t water = sceneOffset(get32(File, At + 40));
    for (uint32_t w = 0; w < waterCount; ++w) {
      const uint32_t at = water + 16 * w;
      // Five 16-bit numbers fill bytes 0 to 9; bytes 10 and 11 are skipped, so that the 32-bit
      // properties start at 12.
      out.Water.push_back({s16(File, at), s16(File, at + 2), s16(File, at + 4), s16(File, at + 6), s16(File, at + 8),
                           get32(File, at + 12)});
    }
  }
  return out;
}

// --- The mesh encoder, byte for byte -----------------------------------------

TEST(MeshEncoding, PlainMeshHeaderEntryListAndVerticesByteForByte) {
  // A quad as two triangles sharing an edge: four distinct vertices.
  const MeshVertex a = vertex(0, 5, 0, 1, 2, 3, 4), b = vertex(100, 5, 0), c = vertex(100, 5, 100),
                   d = vertex(-7, -8, 300, 0xAA, 0xBB, 0xCC, 0x80);
  romgen::MeshSpec mesh;
  mesh.Entries.resize(1);
  // Corners a and c occur in both triangles and must be stored once: the load below counts four
  // vertices, not six.
  mesh.Entries[0].Opaque.Triangles = {{a, b, c}, {a, c, d}};
  const uint32_t at = 0x40;
  const Image file = placed(romgen::encodeMesh(mesh, at), at);

  // Header: type 0, one entry, first and past pointers.
  EXPECT_EQ(get8(file, at), 0u);
  EXPECT_EQ(get8(file, at + 1), 1u);
  EXPECT_EQ(get32(file, at + 4), 0x03000000u | (at + 16));
  // Type 0 entries take 8 bytes, so with the mesh at 0x40 the entry runs from 0x50 to 0x58.
  EXPECT_EQ(get32(file, at + 8), 0x03000000u | (at + 24));
  // The entry: the opaque list right after the entries, no translucent one.
  const uint32_t list = at + 24;
  EXPECT_EQ(get32(file, at + 16), 0x03000000u | list);
  EXPECT_EQ(get32(file, at + 20), 0u);
  // Pipe sync, one load of four vertices into slots 0..3, two triangles in
  // one 0x06 command, the end.
  EXPECT_EQ(get32(file, list), 0xE7000000u);
  // The word is 0x01004008: count 4 in bits 12 to 19, end slot 4 shifted left by one.
  EXPECT_EQ(get32(file, list + 8), 0x01000000u | 4u << 12 | 4u << 1);
  const uint32_t vertices = get32(file, list + 12) & 0xFFFFFF;
  EXPECT_EQ(get32(file, list + 12) >> 24, 0x03u);
  // Slots are written doubled: a, b, c in slots 0, 1, 2 give 0, 2, 4, and a, c, d in slots 0, 2, 3
  // give 0, 4, 6 in the second word.
  EXPECT_EQ(get32(file, list + 16), 0x06000000u | 0u << 16 | 2u << 8 | 4u);
  EXPECT_EQ(get32(file, list + 20), 0u << 16 | 4u << 8 | 6u);
  EXPECT_EQ(get32(file, list + 24), 0xDF000000u);
  EXPECT_EQ(get32(file, list + 28), 0u);
  // The first and the last vertex: position, flag, texture, colour.
  const Image first(file.begin() + vertices, file.begin() + vertices + 16);
  EXPECT_EQ(first, (Image{0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
  const Image last(file.begin() + vertices + 48, file.begin() + vertices + 64);
  // Vertex d lies three records of 16 bytes in. Its -7, -8 and 300 become FFF9, FFF8 and 012C.
  EXPECT_EQ(last, (Image{0xFF, 0xF9, 0xFF, 0xF8, 0x01, 0x2C, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0x80}));
  EXPECT_EQ(file.size() % 16, 0u);
}

TEST(MeshEncoding, CulledEntriesCallsAndOddCountsByteForByte) {
  const MeshVertex a = vertex(0, 0, 0), b = vertex(10, 0, 0), c = vertex(10, 0, 10);
  romgen::MeshSpec mesh;
  mesh.Type = 2;
  mesh.Entries.resize(2);
  mesh.Entries[0].Centre = {-5, 6, 7};
  mesh.Entries[0].Radius = 300;
  mesh.Entries[0].Opaque = {{{a, b, c}}, true};  // drawn through a call
  // The corners are those of entry 0 in reverse, so the read-back below also shows that corner
  // order is kept and that the entries are not mixed up.
  mesh.Entries[1].Translucent.Triangles = {{c, b, a}};
  const uint32_t at = 0x100;
  const Image file = placed(romgen::encodeMesh(mesh, at), at);
  EXPECT_EQ(get8(file, at), 2u);
  EXPECT_EQ(get8(file, at + 1), 2u);
  EXPECT_EQ(get32(file, at + 8) - get32(file, at + 4), 32u) << "two 16-byte entries";
  const uint32_t entries = at + 16;
  EXPECT_EQ(s16(file, entries), -5);
  EXPECT_EQ(s16(file, entries + 2), 6);
  EXPECT_EQ(s16(file, entries + 4), 7);
  EXPECT_EQ(s16(file, entries + 6), 300);
  // Entry 0's opaque list only calls the list that draws, then ends.
  const uint32_t caller = get32(file, entries + 8) & 0xFFFFFF;
  EXPECT_EQ(get32(file, caller), 0xDE000000u);
  const uint32_t called = get32(file, caller + 4) & 0xFFFFFF;
  EXPECT_EQ(get32(file, caller + 8), 0xDF000000u);
  EXPECT_EQ(get32(file, called), 0xE7000000u);
  // Three vertices into slots 0 to 2, which makes 0x01003006.
  EXPECT_EQ(get32(file, called + 8), 0x01000000u | 3u << 12 | 3u << 1);
  EXPECT_EQ(get32(file, called + 16), 0x05000000u | 0u << 16 | 2u << 8 | 4u) << "one triangle: 0x05";
  EXPECT_EQ(get32(file, called + 24), 0xDF000000u);
  EXPECT_EQ(get32(file, entries + 12), 0u) << "no translucent list";
  // Entry 1: no opaque list, a translucent one.
  EXPECT_EQ(get32(file, entries + 16 + 8), 0u);
  EXPECT_NE(get32(file, entries + 16 + 12), 0u);

  // The bytes above fix the layout; this second pass follows the pointers, the call included, and
  // checks what ends up drawn.
  const ReadMesh read = readMesh(file, at);
  EXPECT_EQ(read.Calls, 1);
  ASSERT_EQ(read.Triangles.size(), 2u);
  EXPECT_EQ(read.Triangles[0].Corners, (std::array<MeshVertex, 3>{a, b, c}));
  EXPECT_FALSE(read.Triangles[0].Translucent);
  EXPECT_EQ(read.Triangles[1].Corners, (std::array<MeshVertex, 3>{c, b, a}));
  EXPECT_TRUE(read.Triangles[1].Translucent);
  EXPECT_EQ(read.Triangles[1].Entry, 1u);
}

TEST(MeshEncoding, ManyVerticesAreLoadedInBatchesOfAtMost32AndReadBackInOrder) {
  // A strip of 40 triangles over 42 distinct vertices, then triangles that
  // reuse the first ones (after the buffer has moved on).
  std::vector<romgen::MeshTriangle> triangles;
  for (int t = 0; t < 40; ++t) {
    triangles.push_back({vertex(10 * t, 0, 0, static_cast<uint8_t>(t)), vertex(10 * t + 10, 0, 0),
                         vertex(10 * t, 0, t % 2 == 0 ? 10 : -10)});
  }
  // These two come after the strip, so an encoder that took their old slots as still loaded would
  // draw other corners, and the comparison at the end would show it.
  triangles.push_back(triangles[0]);
  triangles.push_back(triangles[1]);
  romgen::MeshSpec mesh;
  mesh.Entries.resize(1);
  mesh.Entries[0].Opaque.Triangles = triangles;
  const uint32_t at = 0x20;
  const Image file = placed(romgen::encodeMesh(mesh, at), at);

  uint32_t loads = 0;
  const uint32_t list = get32(file, at + 16) & 0xFFFFFF;
  // Looks at the op byte of each command in the entry's own list without following calls. It
  // relies on the encoder having written the 0xDF that stops it.
  for (uint32_t cmd = list; get8(file, cmd) != 0xDF; cmd += 8) {
    if (get8(file, cmd) != 0x01) continue;
    ++loads;
    EXPECT_LE((get32(file, cmd) >> 12) & 0xFF, 32u);
  }
  EXPECT_GE(loads, 3u);
  const ReadMesh read = readMesh(file, at);
  // The sizes must agree before the loop indexes both vectors by the same t.
  ASSERT_EQ(read.Triangles.size(), triangles.size());
  for (size_t t = 0; t < triangles.size(); ++t) EXPECT_EQ(read.Triangles[t].Corners, triangles[t]) << t;
}

// --- The collision encoder, byte for byte ------------------------------------

TEST(CollisionEncoding, HeaderVerticesPolygonsAndWaterBoxesByteForByte) {
  romgen::CollisionSpec collision;
  // The last vertex belongs to no polygon, yet it supplies the minimum x and z and the maximum y,
  // so the bounds must be taken over the vertex list and not over the polygons.
  collision.Vertices = {{0, 10, 0}, {0, 10, 100}, {100, 10, 0}, {0, 200, 0}, {-50, 300, -60}};
  // The first number of each polygon is its surface type, the braces hold vertex indices. For the
  // first one, (0, 0, 100) x (100, 0, 0) = (0, 10000, 0), which points up; swapping two indices
  // flips the sign.
  collision.Polygons = {
      {0, {0, 1, 2}},  // floor at y = 10: (B - A) x (C - A) points up
      {1, {0, 2, 3}},  // wall in the plane z = 0
      {2, {0, 2, 1}},  // the floor's triangle the other way round: a ceiling
  };
  collision.WaterBoxes = {{-10, 40, 20, 300, 400, 0x12345678u}};
  const uint32_t at = 0x30;
  const Image file = placed(romgen::encodeCollision(collision, at), at);

  const Image bounds(file.begin() + at, file.begin() + at + 12);
  EXPECT_EQ(bounds, (Image{0xFF, 0xCE, 0, 10, 0xFF, 0xC4, 0, 100, 1, 0x2C, 0, 100})) << "min -50 10 -60, max 100 300 100";
  EXPECT_EQ(get16(file, at + 12), 5u);
  EXPECT_EQ(get16(file, at + 20), 3u);
  EXPECT_EQ(get16(file, at + 36), 1u);
  EXPECT_EQ(get32(file, at + 32), 0u) << "no camera data";
  const uint32_t vertices = get32(file, at + 16) & 0xFFFFFF;
  const uint32_t polygons = get32(file, at + 24) & 0xFFFFFF;
  const uint32_t surfaces = get32(file, at + 28) & 0xFFFFFF;
  const uint32_t water = get32(file, at + 40) & 0xFFFFFF;
  // The offsets above were masked to 24 bits, so the segment of the four pointers is checked here.
  for (uint32_t off : {16u, 24u, 28u, 40u}) EXPECT_EQ(get32(file, at + off) >> 24, 0x02u);
  EXPECT_EQ(vertices, at + 48);
  // A vertex takes 6 bytes, so the fifth starts at 24.
  const Image last(file.begin() + vertices + 24, file.begin() + vertices + 30);
  EXPECT_EQ(last, (Image{0xFF, 0xCE, 0x01, 0x2C, 0xFF, 0xC4}));
  // Three polygons of 16 bytes make 48, and three surface types of 8 bytes make the 24 below. Both
  // checks are lower bounds, which leaves room for padding between tables.
  EXPECT_GE(surfaces, polygons + 48);
  EXPECT_GE(water, surfaces + 24) << "three surface types";

  // Floor: surface 0, vertices 0 1 2, normal (0, 0x7FFF, 0), distance -10.
  const Image floor(file.begin() + polygons, file.begin() + polygons + 16);
  // The distance is minus the dot product of normal and a corner: -(1 * 10) = -10, stored as FFF6.
  EXPECT_EQ(floor, (Image{0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0x7F, 0xFF, 0, 0, 0xFF, 0xF6}));
  // Wall: normal along z, y 0; the plane z = 0 through the origin.
  EXPECT_EQ(s16(file, polygons + 16 + 8), 0);
  EXPECT_EQ(s16(file, polygons + 16 + 10), 0);
  // Either side of the wall is accepted; the distance is 0 both ways because the plane passes
  // through the origin.
  EXPECT_EQ(std::abs(s16(file, polygons + 16 + 12)), 0x7FFF);
  EXPECT_EQ(s16(file, polygons + 16 + 14), 0);
  // Ceiling: normal straight down, distance +10.
  EXPECT_EQ(get16(file, polygons + 32), 2u);
  EXPECT_EQ(s16(file, polygons + 32 + 10), -0x7FFF);
  EXPECT_EQ(s16(file, polygons + 32 + 14), 10);

  const Image box(file.begin() + water, file.begin() + water + 16);
  // The two zero bytes after 400 (0x0190) fill the gap before the 32-bit properties.
  EXPECT_EQ(box, (Image{0xFF, 0xF6, 0, 40, 0, 20, 0x01, 0x2C, 0x01, 0x90, 0, 0, 0x12, 0x34, 0x56, 0x78}));
}

TEST(CollisionEncoding, SlopedNormalIsTheUnitVectorTimes0x7FFF) {
  // The plane y = x: the normal (-1, 1, 0) / sqrt 2.
  romgen::CollisionSpec collision;
  collision.Vertices = {{0, 0, 0}, {0, 0, 100}, {100, 100, 0}};
  collision.Polygons = {{0, {0, 1, 2}}};
  const std::array<int16_t, 4> normal = romgen::polygonNormal(collision, collision.Polygons[0]);
  // 32767 / sqrt 2 is 23169.77, so the components are rounded to the nearest integer; cutting off
  // the fraction would give 23169.
  EXPECT_EQ(normal, (std::array<int16_t, 4>{-23170, 23170, 0, 0}));
}

// --- The floor height rule ---------------------------------------------------

struct FloorCase {
  const char* Name;
  std::vector<Point> Vertices;
  std::vector<std::array<uint16_t, 3>> Polygons;
  int16_t X, Z;
  // Empty when no floor lies over or under the point.
  std::optional<int32_t> Height;
};

TEST(FloorHeight, HandComputedPoints) {
  // The level triangle (0,0) (0,100) (100,0) in x-z at y = 100.
  const std::vector<Point> level = {{0, 100, 0}, {0, 100, 100}, {100, 100, 0}};
  // The plane y = x / 2 over (0,0) (0,10) (10,0); and y = -x / 2.
  const std::vector<Point> half = {{0, 0, 0}, {0, 0, 10}, {10, 5, 0}};
  // Together with half this fixes the rounding on both sides of zero: 0.5 becomes 1 and -0.5
  // becomes -1, where rounding halves up would give 0 for the second.
  const std::vector<Point> minusHalf = {{0, 0, 0}, {0, 0, 10}, {10, -5, 0}};
  // Two floors over the same square, at 0 and 50, and a ceiling at 600.
  const std::vector<Point> stacked = {{0, 0, 0}, {0, 0, 100}, {100, 0, 0}, {0, 50, 0}, {0, 50, 100}, {100, 50, 0},
                                      {0, 600, 0}, {0, 600, 100}, {100, 600, 0}};
  // The plane y = x over the whole range, whose cross products need 64 bits.
  const std::vector<Point> wide = {{-30000, -30000, -30000}, {-30000, -30000, 30000}, {30000, 30000, -30000}};
  // A slope steeper than 60 degrees (y = 2x): its stored normal makes it a wall.
  const std::vector<Point> steep = {{0, 0, 0}, {0, 0, 100}, {100, 200, 0}};
  // A vertical polygon whose x-z shadow is the segment z = 0.
  const std::vector<Point> vertical = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
  // The long edge of the level triangle is x + z = 100: (50, 50) is on it and counts, (51, 50) is
  // just past it. In the wide case the sides are 60000 long, so one product reaches 3,600,000,000,
  // more than a signed 32-bit integer holds.
  const std::vector<FloorCase> cases = {
      {"inside", level, {{0, 1, 2}}, 10, 10, 100},
      {"on an edge", level, {{0, 1, 2}}, 50, 50, 100},
      {"on a corner", level, {{0, 1, 2}}, 100, 0, 100},
      {"just outside the long edge", level, {{0, 1, 2}}, 51, 50, std::nullopt},
      {"outside", level, {{0, 1, 2}}, -1, 0, std::nullopt},
      {"wound the other way round (a ceiling) holds nothing", level, {{0, 2, 1}}, 10, 10, std::nullopt},
      {"half up rounds away from zero", half, {{0, 1, 2}}, 1, 1, 1},
      {"one and a half up", half, {{0, 1, 2}}, 3, 1, 2},
      {"a whole value", half, {{0, 1, 2}}, 2, 1, 1},
      {"half down rounds away from zero", minusHalf, {{0, 1, 2}}, 1, 1, -1},
      {"one and a half down", minusHalf, {{0, 1, 2}}, 3, 1, -2},
      {"two floors: the higher, listed second", stacked, {{0, 1, 2}, {3, 4, 5}}, 20, 20, 50},
      {"two floors: the higher, listed first", stacked, {{3, 4, 5}, {0, 1, 2}}, 20, 20, 50},
      {"a ceiling above does not count", stacked, {{0, 1, 2}, {6, 8, 7}}, 20, 20, 0},
      {"64-bit products", wide, {{0, 1, 2}}, 12345, -20000, 12345},
      {"64-bit products at a far corner", wide, {{0, 1, 2}}, -30000, 30000, -30000},
      {"too steep: a wall", steep, {{0, 1, 2}}, 10, 10, std::nullopt},
      {"a vertical polygon holds nothing", vertical, {{0, 1, 2}}, 50, 0, std::nullopt},
  };
  for (const FloorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    romgen::CollisionSpec collision;
    collision.Vertices = c.Vertices;
    // Surface type 0 goes to each polygon, walls and ceilings too, so the expected heights have to
    // come from the geometry.
    for (const auto& p : c.Polygons) collision.Polygons.push_back({0, p});
    EXPECT_EQ(romgen::floorHeight(collision, c.X, c.Z), c.Height);
  }
}

// --- The sample's rooms ------------------------------------------------------

Image fileOf(const Image& Rom, uint32_t Start, uint32_t End) { return Image(Rom.begin() + Start, Rom.begin() + End); }

// The pointer of the first command with Code in the header at Header, or
// nothing before the end command.
std::optional<uint32_t> commandPointer(const Image& File, uint32_t Header, uint8_t Code) {
  // The bound keeps the 4-byte read at offset 4 inside the file, and also ends the search when a
  // header has no end command.
  for (uint32_t at = Header; at + 8 <= File.size(); at += 8) {
    if (get8(File, at) == Code) return get32(File, at + 4);
    if (get8(File, at) == CMD_END) break;
  }
  return std::nullopt;
}

using Corners = std::tuple<int, int, int, int, int, int, int, int, int>;

// A tuple gives the ordering that std::multiset needs. Corner order is part of the key, so the
// same triangle wound the other way, or started at another corner, counts as different.
Corners cornersOf(const std::array<Point, 3>& P) {
  return {P[0].X, P[0].Y, P[0].Z, P[1].X, P[1].Y, P[1].Z, P[2].X, P[2].Y, P[2].Z};
}

// Only positions are kept, since a collision has no colours or texture coordinates to compare.
Corners cornersOf(const std::array<MeshVertex, 3>& V) { return cornersOf({V[0].At, V[1].At, V[2].At}); }

TEST(SampleRooms, EveryMapDrawsItsPartOfTheScenesCollisionInVertexColours) {
  const romgen::Rom rom = romgen::build(romgen::sampleSpec());
  std::set<uint8_t> types;
  int calls = 0, meshesAfterLists = 0, listsAfterMeshes = 0;
  std::set<Kind> kinds;
  size_t waterBoxes = 0;
  for (const auto& [number, scene] : romgen::sampleSpec().Scenes) {
    SCOPED_TRACE("scene " + std::to_string(number));
    const romgen::SceneLayout& at = rom.Scenes.at(number);
    const Image sceneFile = fileOf(rom.Image, at.Start, at.End);
    const std::optional<uint32_t> collisionPointer = commandPointer(sceneFile, 0, 0x03);
    ASSERT_TRUE(collisionPointer.has_value()) << "a scene with maps has a collision";
    EXPECT_EQ(*collisionPointer, 0x02000000u | at.Collision);
    const ReadCollision collision = readCollision(sceneFile, sceneOffset(*collisionPointer));
    // A multiset, so a triangle drawn twice but present once in the collision does not pass as
    // equal.
    std::multiset<Corners> polygons;
    for (const ReadPolygon& polygon : collision.Polygons) {
      polygons.insert(cornersOf(polygon.Corners));
      kinds.insert(polygon.Is);
      // The sample's numbering: 0 for floors, 1 for walls, 2 for ceilings, with the kind taken
      // from the stored normal.
      EXPECT_EQ(polygon.Surface, polygon.Is == Kind::Floor ? 0 : polygon.Is == Kind::Wall ? 1 : 2);
    }
    waterBoxes += collision.Water.size();
    // The bounds hold every vertex.
    for (const Point& p : collision.Vertices) {
      EXPECT_TRUE(collision.Bounds[0] <= p.X && p.X <= collision.Bounds[3] && collision.Bounds[1] <= p.Y &&
                  p.Y <= collision.Bounds[4] && collision.Bounds[2] <= p.Z && p.Z <= collision.Bounds[5]);
    }

    // Declared outside the map loop because the collision covers the whole scene: each map
    // contributes its share, and the comparison comes after the last one.
    std::multiset<Corners> drawnOpaque;
    for (size_t m = 0; m < at.Maps.size(); ++m) {
      SCOPED_TRACE("map " + std::to_string(m));
      const romgen::MapLayout& map = at.Maps[m];
      const Image mapFile = fileOf(rom.Image, map.Start, map.End);
      const std::optional<uint32_t> meshPointer = commandPointer(mapFile, 0, 0x0A);
      ASSERT_TRUE(meshPointer.has_value()) << "every map has a mesh";
      EXPECT_EQ(*meshPointer, 0x03000000u | map.Mesh);
      const ReadMesh mesh = readMesh(mapFile, mapOffset(*meshPointer));
      ASSERT_FALSE(mesh.Triangles.empty());
      types.insert(mesh.Type);
      calls += mesh.Calls;
      (map.Mesh > map.Main.ActorList ? meshesAfterLists : listsAfterMeshes) += 1;
      std::set<romgen::Colour> colours;
      for (const DrawnTriangle& t : mesh.Triangles) {
        for (const MeshVertex& v : t.Corners) colours.insert(v.Rgba);
        // Translucent triangles are left out of the comparison, as they need not have a collision
        // polygon.
        if (!t.Translucent) drawnOpaque.insert(cornersOf(t.Corners));
      }
      EXPECT_GE(colours.size(), 2u) << "vertex colours vary";
      // A culled mesh's spheres hold their entry's vertices.
      for (const DrawnTriangle& t : mesh.Triangles) {
        // The type is the same for the whole mesh, so the first triangle decides. Type 0 has no
        // spheres, and at() would throw.
        if (mesh.Type != 2) break;
        const auto& sphere = mesh.Spheres.at(t.Entry);
        for (const MeshVertex& v : t.Corners) {
          const double dx = v.At.X - sphere[0], dy = v.At.Y - sphere[1], dz = v.At.Z - sphere[2];
          // Squares are compared to avoid a root. In double they are exact here, whereas three
          // squared 16-bit differences can exceed a 32-bit integer.
          EXPECT_LE(dx * dx + dy * dy + dz * dz, static_cast<double>(sphere[3]) * sphere[3]);
        }
      }
    }
    EXPECT_EQ(drawnOpaque, polygons) << "the maps' opaque triangles are the scene's collision";
  }
  // This and the checks below make sure that the sample still contains each variant; without them
  // the loops above could pass without meeting a culled mesh, a call or a ceiling.
  EXPECT_EQ(types, (std::set<uint8_t>{0, 2}));
  EXPECT_GE(calls, 1) << "one map draws through a called list";
  EXPECT_GE(meshesAfterLists, 1);
  EXPECT_GE(listsAfterMeshes, 1);
  EXPECT_EQ(kinds, (std::set<Kind>{Kind::Floor, Kind::Wall, Kind::Ceiling}));
  EXPECT_GE(waterBoxes, 1u);
  // The last map in the image keeps its lists last, for the tail re-layout.
  const romgen::MapLayout& last = rom.Scenes.at(40).Maps.back();
  EXPECT_EQ(last.End, rom.DataEnd);
  EXPECT_LT(last.Mesh, last.Main.ActorList);
}

TEST(SampleRooms, EveryActorStandsOnItsFloorButOne) {
  const romgen::RomSpec plan = romgen::sampleSpec();
  const romgen::Rom rom = romgen::build(plan);
  int overNone = 0;
  size_t actors = 0;
  for (const auto& [number, scene] : plan.Scenes) {
    const romgen::SceneLayout& at = rom.Scenes.at(number);
    // The floor from the collision as the image holds it.
    const Image sceneFile = fileOf(rom.Image, at.Start, at.End);
    const ReadCollision read = readCollision(sceneFile, at.Collision);
    romgen::CollisionSpec collision;
    collision.Vertices = read.Vertices;
    // CollisionSpec wants vertex indices while ReadPolygon keeps points, so the three index words
    // are read from the file again, with the same 13-bit mask.
    for (size_t p = 0; p < read.Polygons.size(); ++p) {
      const uint32_t polygons = get32(sceneFile, at.Collision + 24) & 0xFFFFFF;
      collision.Polygons.push_back({read.Polygons[p].Surface,
                                    {static_cast<uint16_t>(get16(sceneFile, polygons + 16 * p + 2) & 0x1FFF),
                                     static_cast<uint16_t>(get16(sceneFile, polygons + 16 * p + 4) & 0x1FFF),
                                     static_cast<uint16_t>(get16(sceneFile, polygons + 16 * p + 6) & 0x1FFF)}});
    }
    for (size_t m = 0; m < at.Maps.size(); ++m) {
      const romgen::MapLayout& map = at.Maps[m];
      // The main header comes first, so h == 0 below means the main header. The pointers refer
      // into rom, which outlives them.
      std::vector<const romgen::HeaderLayout*> headers{&map.Main};
      for (const romgen::HeaderLayout& alt : map.Alternates) headers.push_back(&alt);
      for (size_t h = 0; h < headers.size(); ++h) {
        if (!headers[h]->HasActorCommand) continue;
        // Offsets in the layout are relative to the map file, hence map.Start is added. The
        // command holds the actor count in byte 1 and the list pointer in bytes 4 to 7.
        const uint32_t command = map.Start + headers[h]->ActorCommand;
        const uint32_t count = get8(rom.Image, command + 1);
        const uint32_t list = map.Start + (get32(rom.Image, command + 4) & 0xFFFFFF);
        for (uint32_t a = 0; a < count; ++a) {
          SCOPED_TRACE("scene " + std::to_string(number) + " map " + std::to_string(m) + " header " +
                       std::to_string(h) + " actor " + std::to_string(a));
          ++actors;
          // An actor record is 16 bytes, with x, y and z at 2, 4 and 6.
          const auto x = static_cast<int16_t>(get16(rom.Image, list + 16 * a + 2));
          const auto y = static_cast<int16_t>(get16(rom.Image, list + 16 * a + 4));
          const auto z = static_cast<int16_t>(get16(rom.Image, list + 16 * a + 6));
          const std::optional<int32_t> floor = romgen::floorHeight(collision, x, z);
          const bool theOne = number == romgen::kSampleActorOverNoFloor.Scene &&
                              static_cast<int>(m) == romgen::kSampleActorOverNoFloor.Map && h == 0 &&
                              a == romgen::kSampleActorOverNoFloor.Index;
          if (theOne) {
            EXPECT_FALSE(floor.has_value());
            ++overNone;
          } else {
            // Comparing optionals makes a missing floor a normal failure, where reading the value
            // of an empty one would be an error.
            EXPECT_EQ(floor, std::optional<int32_t>(y)) << "at " << x << ", " << z;
          }
          if (number == 5 && m == 0) {
            // With x = 100 the height must be 614. The check is separate from the floor check,
            // which would still pass if ramp and actors moved together.
            EXPECT_EQ(y, x + 514) << "the ramp's actors keep their places";
          }
        }
      }
    }
  }
  // Also fails if the constant names an actor that the loops do not reach.
  EXPECT_EQ(overNone, 1);
  // Guards against the loops passing because they found few actors or none.
  EXPECT_GE(actors, 20u);
}

TEST(SampleRooms, FileTableBeginsAsACartridgesAndEveryFileIsAligned) {
  const romgen::Rom rom = romgen::build(romgen::sampleSpec());
  const Image& image = rom.Image;
  // The second argument is a byte offset inside the entry: 0 for the start, 4 for the end, 8 for
  // the physical start.
  const auto entry = [&](uint32_t e, uint32_t word) { return get32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * e + word); };
  EXPECT_EQ(std::make_pair(entry(0, 0), entry(0, 4)), std::make_pair(0u, 0x1060u));
  EXPECT_EQ(std::make_pair(entry(1, 0), entry(1, 4)), std::make_pair(0x1060u, FILE_TABLE_OFF));
  EXPECT_EQ(std::make_pair(entry(2, 0), entry(2, 4)),
            std::make_pair(FILE_TABLE_OFF, FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT));
  // Every entry in use: 16-byte aligned start, physical start = virtual, no
  // two overlap; the code after the boot code is filled, not zero.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    // An end of 0 marks an unused entry.
    if (entry(e, 4) == 0) continue;
    SCOPED_TRACE("entry " + std::to_string(e));
    EXPECT_EQ(entry(e, 0) % 16, 0u);
    EXPECT_EQ(entry(e, 8), entry(e, 0));
    ranges.emplace_back(entry(e, 0), entry(e, 4));
  }
  // Once the ranges are sorted by start, comparing neighbours is enough to rule out overlap; gaps
  // between files are allowed. It also puts the last file at the back for the DataEnd check.
  std::sort(ranges.begin(), ranges.end());
  for (size_t r = 1; r < ranges.size(); ++r) EXPECT_LE(ranges[r - 1].second, ranges[r].first);
  EXPECT_EQ(ranges.back().second, rom.DataEnd) << "up to the end of the last file";
  EXPECT_TRUE(std::none_of(image.begin() + 0x1060, image.begin() + FILE_TABLE_OFF, [](uint8_t b) { return b == 0; }));
  // Entries 0 to 2 are the three checked at the top of this test.
  EXPECT_EQ(rom.Scenes.at(0).FileTableIndex, 3) << "the files follow from entry 3, the scenes first";
}

TEST(BenchRooms, TheBigMapDraws20000TrianglesOverACollisionOf20000Polygons) {
  const romgen::Rom rom = romgen::build(benchrom::roomsSpec());
  const romgen::SceneLayout& scene = rom.Scenes.at(benchrom::kScene);
  const romgen::MapLayout& map = scene.Maps.at(benchrom::kMap);
  // The layout's offsets are used directly here; that the header commands point to them is tested
  // on the sample rooms.
  const ReadMesh mesh = readMesh(fileOf(rom.Image, map.Start, map.End), map.Mesh);
  const ReadCollision collision = readCollision(fileOf(rom.Image, scene.Start, scene.End), scene.Collision);
  ASSERT_EQ(mesh.Triangles.size(), benchrom::kRoomTriangles);
  ASSERT_EQ(collision.Polygons.size(), benchrom::kRoomTriangles);
  // Counts alone could match with different triangles, so the corners are compared as well,
  // without regard to drawing order.
  std::multiset<Corners> drawn, polygons;
  for (const DrawnTriangle& t : mesh.Triangles) drawn.insert(cornersOf(t.Corners));
  for (const ReadPolygon& p : collision.Polygons) polygons.insert(cornersOf(p.Corners));
  EXPECT_EQ(drawn, polygons);
  // The rest of the image is the benchmark image's: the other maps as they were.
  const romgen::Rom plain = romgen::build(benchrom::benchSpec());
  const romgen::MapLayout& other = plain.Scenes.at(40).Maps.at(1);
  const romgen::MapLayout& same = rom.Scenes.at(40).Maps.at(1);
  // Each file is found through its own image's layout, so it may lie at different offsets in the
  // two. Giving both ends makes std::equal compare the lengths too.
  EXPECT_TRUE(std::equal(plain.Image.begin() + other.Start, plain.Image.begin() + other.End,
                         rom.Image.begin() + same.Start, rom.Image.begin() + same.End));
}

}  // namespace
