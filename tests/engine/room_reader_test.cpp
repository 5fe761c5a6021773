// The readers of a map's mesh and a scene's collision, over hand-built bytes:
// each display-list command, each problem and each bound, and the floor rule.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "room_bytes.h"
#include "room_geometry.h"

namespace {

using roombytes::FileBytes;
using roombytes::kCall;
using roombytes::kEndList;
using roombytes::kJump;
using roombytes::kMapSegment;
using roombytes::loadWord;
using roombytes::slotsWord;
using roombytes::triangleWord;

// The layout of the mesh fixtures: a type 0 header at 0 naming entries at
// 0x10, lists from 0x100 on, vertices at 0x800 (four of them).
constexpr uint32_t kEntries = 0x10;
// Commands are 8 bytes, so list A holds 32 of them before it would run into list B at 0x200. The
// entries at 0x10 likewise have room for 30 of 8 bytes before 0x100; the largest mesh here has 17.
constexpr uint32_t kListA = 0x100;
constexpr uint32_t kListB = 0x200;
// Four vertices of 16 bytes end at 0x840. The file is 0x900 long, so the bytes from 0x840 on are
// free for lists, entries and loads placed against the file's end.
constexpr uint32_t kVertices = 0x800;

// A file with the header, one entry naming Opaque and Translucent, and four
// vertices.
FileBytes meshFile(uint32_t Opaque = kMapSegment | kListA, uint32_t Translucent = 0, uint32_t Entries = 1) {
  // Cases that need other offsets or more room change the returned file afterwards; the parameters
  // cover only the two list pointers and the entry count.
  FileBytes f(0x900);
  f.u8(0, 0);
  f.u8(1, static_cast<uint8_t>(Entries));
  f.u32(4, kMapSegment | kEntries);
  // The end pointer is derived from the count, so the two agree unless a case breaks one of them:
  // one entry gives 0x18, two give 0x20.
  f.u32(8, kMapSegment | (kEntries + 8 * Entries));
  // Every entry gets the same two pointers, so a mesh of 17 entries walks one list 17 times. The
  // cases for the whole-mesh bounds rely on that.
  for (uint32_t e = 0; e < Entries; ++e) {
    f.u32(kEntries + 8 * e, Opaque);
    // A translucent word of 0 names no list: cases that leave it at 0 expect neither a problem nor
    // an outside list for it.
    f.u32(kEntries + 8 * e + 4, Translucent);
  }
  // Vertex 0 is the one given a colour. Its X of 0 and vertex 3's of -50 differ, so the X of a
  // triangle's first corner is enough to tell the triangles of the order test apart.
  f.meshVertex(kVertices, 0, 0, 0, {10, 20, 30, 40});
  f.meshVertex(kVertices + 16, 100, 5, 0);
  f.meshVertex(kVertices + 32, 100, 10, 100);
  f.meshVertex(kVertices + 48, -50, -7, 100);
  return f;
}

// Commands at Off, one after the other.
void commands(FileBytes& F, uint32_t Off, const std::vector<std::pair<uint32_t, uint32_t>>& Words) {
  // Nothing is appended: a list ends only if the caller passes kEnd or a jump. Cases that run off
  // the file leave the end command out on purpose.
  for (const auto& [w0, w1] : Words) {
    F.command(Off, w0, w1);
    Off += 8;
  }
}

// The first argument is the number of vertices and the second the slot after the last one filled,
// so the first slot is the difference: (4, 4) fills slots 0 to 3, and (3, 32) fills 29 to 31.
const std::pair<uint32_t, uint32_t> kLoad4{loadWord(4, 4), kMapSegment | kVertices};
const std::pair<uint32_t, uint32_t> kTriangle{triangleWord(0, 1, 2), 0};
const std::pair<uint32_t, uint32_t> kEnd{kEndList, 0};

// Count problems, the first of them with First among its words.
void expectProblems(const GeometryProblems& Problems, uint64_t Count, const char* First) {
  // The total includes problems that were counted but not listed, so it can be larger than the
  // size of Listed.
  EXPECT_EQ(Problems.total(), Count);
  if (Count == 0) return;
  // The assertion guards the access to Listed[0]. On failure it leaves only this helper, and the
  // calling test goes on with its next check.
  ASSERT_FALSE(Problems.Listed.empty());
  EXPECT_NE(Problems.Listed[0].What.find(First), std::string::npos) << Problems.Listed[0].What;
}

// A picture mesh (type 1) of kind Kind whose one entry draws a triangle.
FileBytes pictureMesh(uint8_t Kind) {
  FileBytes f = meshFile();
  // Type 1 keeps its kind in byte 1, where type 0 keeps the entry count. Overwriting the count is
  // therefore harmless, and the mesh has a single entry whatever the kind is.
  f.u8(0, 1);
  f.u8(1, Kind);
  f.u32(4, kMapSegment | kEntries);
  commands(f, kListA, {kLoad4, kTriangle, kEnd});
  return f;
}

// One row of the mesh table. Problems is the full count while FirstProblem checks the words of the
// first alone, so the order in which the reader reports matters when a row expects several.
struct MeshCase {
  const char* Name;
  // A function instead of a finished file: the bytes are built inside the loop, under the trace
  // that names the row.
  std::function<FileBytes()> Build;
  size_t Triangles;
  uint64_t Problems;
  const char* FirstProblem;  // a part of the first problem's words ("" when none)
  // Lists in another segment are counted here and not as problems, because such a pointer is valid
  // but names data that is not in this file. The default lets rows without one stop early.
  uint64_t OutsideLists = 0;
  // Counts loads, not vertices: a load of two vertices from another segment adds 1.
  uint64_t OutsideVertices = 0;
};

TEST(RoomMesh, CommandsProblemsAndBounds) {
  const std::vector<MeshCase> cases = {
      {"a load and one triangle",
       [] {
         FileBytes f = meshFile();
         commands(f, kListA, {kLoad4, kTriangle, kEnd});
         return f;
       },
       1, 0, ""},
      {"two triangles (0x06) and a quad (0x07)",
       [] {
         FileBytes f = meshFile();
         // Both commands carry three slots in each of their two words, hence two triangles per
         // command and 2 + 2 = 4.
         commands(f, kListA,
                  {kLoad4, {0x06000000 | slotsWord(0, 1, 2), slotsWord(0, 2, 3)},
                   {0x07000000 | slotsWord(0, 1, 2), slotsWord(0, 2, 3)}, kEnd});
         return f;
       },
       4, 0, ""},
      {"other commands are passed over",
       [] {
         FileBytes f = meshFile();
         // The unknown commands stand before and after the load, so the row also shows that
         // passing over one leaves the filled slots alone.
         commands(f, kListA, {{0xE7000000, 0}, kLoad4, {0xFC123456, 0x789ABCDE}, kTriangle, kEnd});
         return f;
       },
       1, 0, ""},
      {"a call shares the caller's buffer and comes back",
       [] {
         FileBytes f = meshFile();
         // List B draws without a load of its own, which works only because the call shares the
         // slots. The triangle after the call proves the return: 1 in B and 1 in A.
         commands(f, kListA, {kLoad4, {kCall, kMapSegment | kListB}, kTriangle, kEnd});
         commands(f, kListB, {{triangleWord(0, 2, 3), 0}, kEnd});
         return f;
       },
       2, 0, ""},
      {"a jump does not come back",
       [] {
         FileBytes f = meshFile();
         // Had the jump come back, the two triangles after it would raise the count to 3.
         commands(f, kListA, {kLoad4, {kJump, kMapSegment | kListB}, kTriangle, kTriangle, kEnd});
         commands(f, kListB, {kTriangle, kEnd});
         return f;
       },
       1, 0, ""},
      {"a list command of another kind is not followed",
       [] {
         FileBytes f = meshFile();
         // The command is reported and stepped over. Followed as a call it would give two
         // triangles, and followed as a jump it would give one without a problem.
         commands(f, kListA, {kLoad4, {0xDE020000, kMapSegment | kListB}, kTriangle, kEnd});
         commands(f, kListB, {kTriangle, kEnd});
         return f;
       },
       1, 1, "kind 0x2"},
      {"a load of no vertex",
       [] {
         FileBytes f = meshFile();
         // The refused load fills nothing, so the triangle after it adds a second problem for its
         // empty slot.
         commands(f, kListA, {{loadWord(0, 3), kMapSegment | kVertices}, kTriangle, kEnd});
         return f;
       },
       0, 2, "load of 0"},
      {"a load ending past slot 32",
       [] {
         FileBytes f = meshFile();
         // Three vertices ending at 33 would fill slots 30 to 32, and the last slot is 31. No
         // triangle follows, so the bad load is the single problem.
         commands(f, kListA, {{loadWord(3, 33), kMapSegment | kVertices}, kEnd});
         return f;
       },
       0, 1, "ending at slot 33"},
      {"a load of more vertices than its end slot",
       [] {
         FileBytes f = meshFile();
         // The load would start at slot 2 - 4 = -2. A refused load leaves the slots as they were,
         // so the triangle still draws from the four vertices loaded before it.
         commands(f, kListA, {kLoad4, {loadWord(4, 2), kMapSegment | kVertices}, kTriangle, kEnd});
         return f;
       },
       1, 1, "load of 4 ending at slot 2"},
      {"a load into the top slots",
       [] {
         FileBytes f = meshFile();
         commands(f, kListA, {{loadWord(3, 32), kMapSegment | kVertices}, {triangleWord(29, 30, 31), 0}, kEnd});
         return f;
       },
       1, 0, ""},
      {"a triangle naming an empty slot",
       [] {
         FileBytes f = meshFile();
         // The load fills slots 0 to 2; slot 3 is the first one left empty.
         commands(f, kListA, {{loadWord(3, 3), kMapSegment | kVertices}, {triangleWord(0, 1, 3), 0}, kEnd});
         return f;
       },
       0, 1, "slot 3, which no load"},
      {"a triangle naming slot 32 or more",
       [] {
         FileBytes f = meshFile();
         // The word is spelled out by hand because its bytes hold twice the slot number: 0x40 is
         // slot 32, 2 is slot 1 and 4 is slot 2.
         commands(f, kListA, {kLoad4, {0x05000000 | (0x40 << 16) | (2 << 8) | 4, 0}, kEnd});
         return f;
       },
       0, 1, "slot 32, past"},
      {"a load from another segment counts and empties its slots",
       [] {
         FileBytes f = meshFile();
         // Slots 0 and 1 lose their old vertices, since the real ones are unknown: drawing from
         // them would use stale points. Slots 2 and 3 keep theirs, so the second triangle is still
         // drawn, even with slot 3 named twice.
         commands(f, kListA, {kLoad4, {loadWord(2, 2), 0x06000000}, kTriangle, {triangleWord(2, 3, 3), 0}, kEnd});
         return f;
       },
       1, 1, "slot 0, which no load", 0, 1},
      {"a load of vertices past the file's end empties its slots",
       [] {
         FileBytes f = meshFile();
         // Three vertices from 0x8F8 would end at 0x928, past 0x900. The load is one problem, and
         // the triangle over the emptied slots is the second.
         commands(f, kListA, {kLoad4, {loadWord(3, 3), kMapSegment | 0x8F8}, kTriangle, kEnd});
         return f;
       },
       0, 2, "run past the end"},
      {"an entry's list of another segment",
       [] { return meshFile(0x08000000 | kListA); }, 0, 0, "", 1},
      {"a call and a jump to another segment",
       [] {
         FileBytes f = meshFile();
         // Neither list can be followed, and the walk goes on with the next command after the jump
         // as well as after the call. That is why the triangle behind both is drawn.
         commands(f, kListA, {kLoad4, {kCall, 0x09000000}, {kJump, 0x0A000000}, kTriangle, kEnd});
         return f;
       },
       1, 0, "", 2},
      {"a list running past the file's end",
       [] {
         FileBytes f = meshFile(kMapSegment | 0x8F0);
         // The two commands fill 0x8F0 to 0x8FF, so the third would start at the file's end. What
         // was drawn before that point is kept.
         commands(f, 0x8F0, {kLoad4, kTriangle});
         return f;
       },
       1, 1, "runs past the end of the file"},
      {"a called list running past the end returns to its caller",
       [] {
         FileBytes f = meshFile();
         // The list at 0x8F8 has room for one command. Running out ends only the called list; the
         // caller's triangle is still drawn.
         commands(f, kListA, {kLoad4, {kCall, kMapSegment | 0x8F8}, kTriangle, kEnd});
         commands(f, 0x8F8, {{0xE7000000, 0}});
         return f;
       },
       1, 1, "runs past the end of the file"},
      {"a call reaching depth 11 is not followed",
       [] {
         FileBytes f = meshFile();
         commands(f, kListA, {kLoad4, {kCall, kMapSegment | (kListB)}, kTriangle, kEnd});
         // Lists at depth 1 to 11, each calling the next and drawing.
         for (uint32_t d = 1; d <= 11; ++d) {
           // List A is at depth 0 and the lists stand 0x20 apart, enough for their three commands.
           // The one at depth 10 cannot call depth 11 but still draws, so A and depths 1 to 10
           // give 11 triangles.
           commands(f, kListB + 0x20 * (d - 1), {{kCall, kMapSegment | (kListB + 0x20 * d)}, kTriangle, kEnd});
         }
         return f;
       },
       11, 1, "depth 11"},
      {"a list jumping back into itself ends at 65536 commands, and the next list is walked",
       [] {
         FileBytes f = meshFile(kMapSegment | kListA, kMapSegment | kListB);
         // Each round takes three commands: 21845 rounds make 65535, and command 65536 is one more
         // load. The list so draws 21845 triangles before it is cut, and list B adds the last one.
         commands(f, kListA, {kLoad4, kTriangle, {kJump, kMapSegment | kListA}});
         commands(f, kListB, {kLoad4, kTriangle, kEnd});
         return f;
       },
       21845 + 1, 1, "more than 65536 commands"},
      {"the mesh ends at 1048576 commands",
       [] {
         FileBytes f = meshFile(kMapSegment | kListA, 0, 17);
         // Sixteen lists of 65536 commands make exactly 1048576, so the seventeenth draws nothing.
         // The 17 problems are 16 cut lists and one for the mesh.
         commands(f, kListA, {kLoad4, kTriangle, {kJump, kMapSegment | kListA}});
         return f;
       },
       16 * 21845, 17, "more than 65536 commands"},
      {"the mesh ends at 1048576 triangles",
       [] {
         // Each list draws 98302 triangles before its command bound: the
         // eleventh reaches the mesh's bound.
         FileBytes f = meshFile(kMapSegment | kListA, 0, 11);
         const std::pair<uint32_t, uint32_t> pair{0x06000000 | slotsWord(0, 1, 2), slotsWord(0, 2, 3)};
         // The load stays outside the loop. After these 2 commands, 16383 rounds of 4 draw 98298
         // triangles and the last 2 commands draw 4, which makes 98302. Ten lists give 983020,
         // leaving 65556 for the eleventh.
         commands(f, kListA, {kLoad4, {kJump, kMapSegment | kListB}});
         commands(f, kListB, {pair, pair, pair, {kJump, kMapSegment | kListB}});
         return f;
       },
       1048576, 11, "more than 65536 commands"},
      {"slots are empty at the start of each list an entry names",
       [] {
         FileBytes f = meshFile(kMapSegment | kListA, kMapSegment | kListB);
         commands(f, kListA, {kLoad4, kTriangle, kEnd});
         // List B has no load. If the slots survived from list A, this triangle would be drawn and
         // the row would count two.
         commands(f, kListB, {kTriangle, kEnd});
         return f;
       },
       1, 1, "no load has filled"},
      {"a mesh type that is not drawn",
       [] {
         FileBytes f = meshFile();
         f.u8(0, 5);
         commands(f, kListA, {kLoad4, kTriangle, kEnd});
         return f;
       },
       0, 1, "type 5"},
      {"the entry count and pointers disagree: the count holds",
       [] {
         FileBytes f = meshFile();
         // The pointers now span 24 bytes, or three entries, against a count of 1. One entry is
         // read and the disagreement is reported.
         f.u32(8, kMapSegment | (kEntries + 24));
         commands(f, kListA, {kLoad4, kTriangle, kEnd});
         return f;
       },
       1, 1, "the count holds"},
      {"an entry list running past the file's end is read as far as it fits",
       [] {
         FileBytes f = meshFile();
         f.u8(1, 2);
         // The list starts 8 bytes before the file's end, so the first of its two entries fits and
         // the second does not. Count and pointers agree on 16 bytes, which keeps the overrun the
         // only problem.
         f.u32(4, kMapSegment | 0x8F8);
         f.u32(8, kMapSegment | 0x908);
         f.u32(0x8F8, kMapSegment | kListA);
         commands(f, kListA, {kLoad4, kTriangle, kEnd});
         return f;
       },
       1, 1, "entry list runs past"},
      {"a mesh header past the file's end",
       [] {
         FileBytes f = meshFile();
         // Eight bytes keep the type, the count and the entry pointer but cut the end pointer at
         // offset 8.
         f.Data.resize(8);
         return f;
       },
       0, 1, "mesh header runs past"},
      {"a picture mesh (type 1) draws its entry's lists", [] { return pictureMesh(2); }, 1, 0, ""},
      {"a picture mesh of another kind is still read", [] { return pictureMesh(3); }, 1, 1, "kind 3"},
      {"a culled mesh (type 2) has 16-byte entries",
       [] {
         FileBytes f = meshFile();
         f.u8(0, 2);
         // One entry of 16 bytes: 8 for the sphere, then the opaque and the translucent list. A
         // reader stepping by 8 would take the sphere for list pointers.
         f.u32(8, kMapSegment | (kEntries + 16));
         f.u32(kEntries, 0x00640064);  // the sphere: nothing the reader draws
         f.u32(kEntries + 4, 0x00000100);
         f.u32(kEntries + 8, kMapSegment | kListA);
         f.u32(kEntries + 12, 0);
         commands(f, kListA, {kLoad4, kTriangle, kEnd});
         return f;
       },
       1, 0, ""},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FileBytes file = c.Build();
    // The second argument is the offset of the mesh header in the file, 0 in these files.
    const MapMesh mesh = readMapMesh(file.Data, 0);
    EXPECT_EQ(mesh.Triangles.size(), c.Triangles);
    expectProblems(mesh.Problems, c.Problems, c.FirstProblem);
    EXPECT_EQ(mesh.OutsideLists, c.OutsideLists);
    EXPECT_EQ(mesh.OutsideVertices, c.OutsideVertices);
  }
}

TEST(RoomMesh, TrianglesInOrderWithTheirEntryColoursAndBounds) {
  FileBytes f = meshFile(kMapSegment | kListA, kMapSegment | kListB, 2);
  // An opaque word of 0 is no list either, so list A is walked once and the four triangles come
  // from three walks.
  f.u32(kEntries + 8, 0);  // entry 1: translucent list only
  // The second triangle starts at vertex 3, so its first corner has X -50 where the first triangle
  // has 0.
  commands(f, kListA, {kLoad4, kTriangle, {triangleWord(3, 2, 1), 0}, kEnd});
  commands(f, kListB, {kLoad4, {triangleWord(0, 1, 3), 0}, kEnd});
  const MapMesh mesh = readMapMesh(f.Data, 0);
  EXPECT_EQ(mesh.Type, 0);
  EXPECT_EQ(mesh.Entries, 2u);
  // The loop below indexes by the expected order, so the size has to hold before it runs.
  ASSERT_EQ(mesh.Triangles.size(), 4u);
  // entry 0 opaque (2), entry 0 translucent, entry 1 translucent
  const std::vector<std::tuple<uint32_t, bool, int16_t>> order = {
      {0, false, 0}, {0, false, -50}, {0, true, 0}, {1, true, 0}};
  for (size_t t = 0; t < order.size(); ++t) {
    EXPECT_EQ(mesh.Triangles[t].Entry, std::get<0>(order[t])) << t;
    EXPECT_EQ(mesh.Triangles[t].Translucent, std::get<1>(order[t])) << t;
    EXPECT_EQ(mesh.Triangles[t].Vertices[0].Position.X, std::get<2>(order[t])) << t;
  }
  EXPECT_EQ(mesh.Triangles[0].List, kListA);
  // Command is the file offset of the drawing command itself: the load takes the first 8 bytes of
  // the list.
  EXPECT_EQ(mesh.Triangles[0].Command, kListA + 8);
  EXPECT_EQ(mesh.Triangles[2].List, kListB);
  const std::array<uint8_t, 4> colour{10, 20, 30, 40};
  EXPECT_EQ(mesh.Triangles[0].Vertices[0].Colour, colour);
  EXPECT_EQ(mesh.Triangles[0].Vertices[2].Position, (Point3{100, 10, 100}));
  ASSERT_TRUE(mesh.Bounds.has_value());
  // Each side may come from a different vertex: the lowest X and Y belong to vertex 3, the lowest
  // Z to vertices 0 and 1.
  EXPECT_EQ(mesh.Bounds->Min, (Point3{-50, -7, 0}));
  EXPECT_EQ(mesh.Bounds->Max, (Point3{100, 10, 100}));
}

TEST(RoomMesh, ProblemsPastAThousandAreCounted) {
  FileBytes f = meshFile();
  // No load comes first, so each of the 1500 triangles is one problem. That is far below the 65536
  // commands at which the list itself would be cut.
  std::vector<std::pair<uint32_t, uint32_t>> list(1500, {triangleWord(0, 1, 2), 0});
  list.push_back(kEnd);
  // The file has to grow before the list is written: 1501 commands from 0x1000 end at 0x3EE8, far
  // past the first size of 0x900.
  f.Data.resize(0x4000);
  commands(f, 0x1000, list);
  f.u32(kEntries, kMapSegment | 0x1000);
  const MapMesh mesh = readMapMesh(f.Data, 0);
  EXPECT_EQ(mesh.Problems.Listed.size(), 1000u);
  EXPECT_EQ(mesh.Problems.Unlisted, 500u);
  // The thousand listed are the first ones in walking order; the later 500 are counted and their
  // words dropped.
  EXPECT_EQ(mesh.Problems.Listed[999].Offset, 0x1000u + 8 * 999);
  // With no triangle drawn there is no box, rather than one at the origin.
  EXPECT_FALSE(mesh.Bounds.has_value());
}

// ---- The collision ----

using roombytes::Collision;
using roombytes::encodeCollision;

// At is used twice, as the length of the padding and as the offset handed to the encoder, so that
// the pointers in the header match where the bytes land.
FileBytes sceneFile(const Collision& C, uint32_t At = 0x40) {
  FileBytes f(At);
  const std::vector<uint8_t> bytes = encodeCollision(At, C);
  f.Data.insert(f.Data.end(), bytes.begin(), bytes.end());
  return f;
}

Collision square() {
  Collision c;
  c.Vertices = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}, {0, 50, 0}};
  // The fourth number decides the kind, two values on each side of the two limits. The first two
  // polygons both lie flat at y = 0, yet the second is a wall: the shape plays no part.
  c.Polygons = {{0, 1, 2, 16384}, {0, 2, 3, 16383}, {0, 1, 4, -16384}, {0, 1, 4, -16383}};
  c.WaterBoxes = {{-10, 20, -30, 40, 50, 0x1234}};
  return c;
}

TEST(RoomCollision, ReadsVerticesPolygonsKindsAndWaterBoxes) {
  const FileBytes f = sceneFile(square());
  const SceneCollision c = readSceneCollision(f.Data, 0x40);
  EXPECT_TRUE(c.Present);
  EXPECT_EQ(c.Problems.total(), 0u);
  // The vertices span only 0 to 100, so a box of 1000 each way must come from the header and not
  // from the points.
  EXPECT_EQ(c.Bounds.Min, (Point3{-1000, -1000, -1000}));
  EXPECT_EQ(c.Bounds.Max, (Point3{1000, 1000, 1000}));
  EXPECT_EQ(c.VertexCount, 5u);
  ASSERT_EQ(c.Polygons.size(), 4u);
  // 16384 is a floor, 16383 a wall, -16384 a ceiling, -16383 a wall.
  EXPECT_EQ(c.Polygons[0].Kind, SurfaceKind::Floor);
  EXPECT_EQ(c.Polygons[1].Kind, SurfaceKind::Wall);
  EXPECT_EQ(c.Polygons[2].Kind, SurfaceKind::Ceiling);
  EXPECT_EQ(c.Polygons[3].Kind, SurfaceKind::Wall);
  // Polygons hold positions, not indices: the third corner of polygon 1 is vertex 3.
  EXPECT_EQ(c.Polygons[1].Vertices[2], (Point3{0, 0, 100}));
  ASSERT_EQ(c.WaterBoxes.size(), 1u);
  EXPECT_EQ(c.WaterBoxes[0].X, -10);
  EXPECT_EQ(c.WaterBoxes[0].Y, 20);
  EXPECT_EQ(c.WaterBoxes[0].Z, -30);
  EXPECT_EQ(c.WaterBoxes[0].XLength, 40);
  EXPECT_EQ(c.WaterBoxes[0].ZLength, 50);
  EXPECT_EQ(c.WaterBoxes[0].Properties, 0x1234u);
}

// One row of the collision table. The three sizes count what was kept after bad elements were
// stepped over, not what the header announces.
struct CollisionCase {
  const char* Name;
  std::function<FileBytes()> Build;
  size_t Vertices, Polygons, WaterBoxes;
  uint64_t Problems;
  const char* FirstProblem;
};

TEST(RoomCollision, ProblemsAndBounds) {
  const std::vector<CollisionCase> cases = {
      {"flag bits of A and B and the top bits of C are not indices",
       [] {
         Collision c = square();
         // Without the flag bits the three words are the indices 0, 1 and 2. Taken whole, 0xE000
         // would be far above the five vertices and the polygon would be lost.
         c.Polygons = {{0xE000, 0x2001, 0x4002}};
         return sceneFile(c);
       },
       5, 1, 1, 0, ""},
      {"an index not below the vertex count steps the polygon over",
       [] {
         Collision c = square();
         // With five vertices, 5 is the first index out of range. Only that polygon is dropped,
         // and the good one after it is kept.
         c.Polygons = {{0, 1, 5}, {0, 1, 2}};
         return sceneFile(c);
       },
       5, 1, 1, 1, "names vertex 5 of 5"},
      {"a negative water box length",
       [] {
         Collision c = square();
         // A length of -1 on either axis drops the box, while a length of 0 is allowed, so one of
         // three remains.
         c.WaterBoxes = {{0, 0, 0, -1, 5}, {0, 0, 0, 5, -1}, {0, 0, 0, 0, 0}};
         return sceneFile(c);
       },
       5, 4, 1, 2, "negative length"},
      {"a polygon list past the file's end is read as far as it fits",
       [] {
         Collision c = square();
         c.WaterBoxes.clear();
         FileBytes f = sceneFile(c);
         // With the water boxes gone the polygons end the file. Cutting 20 bytes reaches into two
         // of the four, and the two whole ones are read.
         f.Data.resize(f.Data.size() - 20);
         return f;
       },
       5, 2, 0, 1, "polygon list of 4 runs past"},
      {"a vertex list past the file's end: polygons naming the missing vertices are stepped over",
       [] {
         Collision c = square();
         c.Polygons.clear();
         c.WaterBoxes.clear();
         c.Vertices.resize(3);
         FileBytes f = sceneFile(c);
         // The count in the header goes from 3 to 7 while the file ends after the third vertex, so
         // the three that fit are kept.
         f.u16(0x40 + 12, 7);
         return f;
       },
       3, 0, 0, 1, "vertex list of 7 runs past"},
      {"a list of another segment is not read",
       [] {
         FileBytes f = sceneFile(square());
         // The polygon pointer now names segment 3. Only that list is lost; the vertices and the
         // water box are still read.
         f.u32(0x40 + 24, 0x03000100);
         return f;
       },
       5, 0, 1, 1, "names segment 0x3"},
      {"a collision header past the file's end",
       [] {
         FileBytes f = sceneFile(square());
         // A header that is not whole gives nothing at all, not even the lists its first bytes
         // name.
         f.Data.resize(0x40 + 43);
         return f;
       },
       0, 0, 0, 1, "collision header runs past"},
  };
  for (const CollisionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FileBytes file = c.Build();
    const SceneCollision collision = readSceneCollision(file.Data, 0x40);
    EXPECT_EQ(collision.Vertices.size(), c.Vertices);
    EXPECT_EQ(collision.Polygons.size(), c.Polygons);
    EXPECT_EQ(collision.WaterBoxes.size(), c.WaterBoxes);
    expectProblems(collision.Problems, c.Problems, c.FirstProblem);
  }
}

TEST(RoomCollision, ShownPolygonsOverlapTheMapsBoundsTouchingIncluded) {
  Collision c;
  c.Vertices = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {11, 0, 0}, {20, 0, 0}, {11, 0, 10}, {10, 0, 10}};
  // Along x, polygon 0 covers 0 to 10, polygon 1 covers 11 to 20 and polygon 2 covers 10 to 20.
  c.Polygons = {{0, 1, 2}, {3, 4, 5}, {1, 4, 6}};
  const FileBytes f = sceneFile(c);
  const SceneCollision collision = readSceneCollision(f.Data, 0x40);
  const auto indices = [&](const std::optional<Box3>& Bounds) {
    std::vector<uint32_t> shown;
    for (const CollisionPolygon* p : shownPolygons(collision, Bounds)) shown.push_back(p->Index);
    return shown;
  };
  EXPECT_EQ(indices(Box3{{-5, 0, -5}, {10, 0, 10}}), (std::vector<uint32_t>{0, 2}));  // 2 touches at x = 10
  // Polygons 1 and 2 overlap this box along x, but their z ends at 10 and the box starts at 11:
  // one separated axis is enough to hide a polygon.
  EXPECT_EQ(indices(Box3{{11, 0, 11}, {30, 0, 30}}), (std::vector<uint32_t>{}));
  // A map without bounds hides nothing.
  EXPECT_EQ(indices(std::nullopt), (std::vector<uint32_t>{0, 1, 2}));
}

// ---- The floor ----

CollisionPolygon floorPolygon(Point3 A, Point3 B, Point3 C, SurfaceKind Kind = SurfaceKind::Floor) {
  // Only the corners and the kind are set, which is all the height tests need.
  CollisionPolygon p;
  p.Vertices = {A, B, C};
  p.Kind = Kind;
  return p;
}

TEST(RoomFloor, HeightOnEdgesCornersAndInside) {
  // A ramp y = x + 514 over the triangle (0,0) (100,0) (0,100) in x-z.
  const CollisionPolygon ramp = floorPolygon({0, 514, 0}, {100, 614, 0}, {0, 514, 100});
  // The same triangle with its corners in the opposite turning direction. The answers must be
  // equal, so an inside test cannot rely on one sign.
  const CollisionPolygon reversed = floorPolygon({0, 514, 100}, {100, 614, 0}, {0, 514, 0});
  struct Point {
    int16_t X, Z;
    std::optional<int32_t> Height;
  };
  const std::vector<Point> points = {
      {0, 0, 514},   {100, 0, 614},  {0, 100, 514},  // corners
      {50, 0, 564},  {50, 50, 564},  {0, 30, 514},   // edges (the long one at (50, 50))
      {20, 20, 534}, {51, 50, std::nullopt},         // inside; just past the long edge
      {-1, 0, std::nullopt}, {0, -1, std::nullopt}, {101, 0, std::nullopt},
  };
  for (const Point& p : points) {
    // A point over an edge counts as inside. (50, 50) has x + z = 100 and gets 50 + 514 = 564,
    // while (51, 50) has 101 and gets no height.
    EXPECT_EQ(heightOn(ramp, p.X, p.Z), p.Height) << p.X << ", " << p.Z;
    EXPECT_EQ(heightOn(reversed, p.X, p.Z), p.Height) << "reversed " << p.X << ", " << p.Z;
  }
}

TEST(RoomFloor, HalvesRoundAwayFromZero) {
  // y = x / 2 over x from -2 to 2.
  const CollisionPolygon half = floorPolygon({-2, -1, 0}, {2, 1, 0}, {0, 0, 2});
  // The exact height is 0.5, and -0.5 for the next point. Rounding goes by magnitude, so a slope
  // gives mirrored heights on both sides of zero.
  EXPECT_EQ(heightOn(half, 1, 0), 1);
  EXPECT_EQ(heightOn(half, -1, 0), -1);
  EXPECT_EQ(heightOn(half, 0, 1), 0);
  // y = x / 3: a third rounds down, two thirds up.
  const CollisionPolygon third = floorPolygon({-3, -1, 0}, {3, 1, 0}, {0, 0, 3});
  EXPECT_EQ(heightOn(third, 1, 0), 0);
  EXPECT_EQ(heightOn(third, 2, 0), 1);
  EXPECT_EQ(heightOn(third, -2, 0), -1);
  // The extremes of s16 stay exact.
  const CollisionPolygon wide = floorPolygon({-32768, -32768, -32768}, {32767, 32767, -32768}, {-32768, 32767, 32767});
  // Corner differences reach 65535 here, and the product of two is 4294836225, too large for a
  // signed 32-bit number. The arithmetic needs a wider type to hit the corners exactly.
  EXPECT_EQ(heightOn(wide, -32768, -32768), -32768);
  EXPECT_EQ(heightOn(wide, 32767, -32768), 32767);
}

TEST(RoomFloor, AVerticalPolygonHoldsNothing) {
  // Seen from above, the corners are (0, 0), (0, 0) and (100, 0): a line with no area. Points on
  // that line still get no height, since the slope would mean a division by zero.
  const CollisionPolygon vertical = floorPolygon({0, 0, 0}, {0, 100, 0}, {100, 0, 0});
  EXPECT_EQ(heightOn(vertical, 0, 0), std::nullopt);
  EXPECT_EQ(heightOn(vertical, 50, 0), std::nullopt);
}

TEST(RoomFloor, TheHighestFloorHoldingThePointCounts) {
  Collision c;
  c.Vertices = {{0, 0, 0},   {100, 0, 0},   {0, 0, 100},    // low floor
                {0, 200, 0}, {100, 200, 0}, {0, 200, 100},  // high floor
                {0, 500, 0}, {100, 500, 0}, {0, 500, 100}};  // the same shape higher, as a ceiling
  // Polygons without a fourth number are read as floors here. The ceiling has the same outline at
  // 500, so a search that ignored the kind would return 500.
  c.Polygons = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8, -0x7FFF}};
  const FileBytes f = sceneFile(c);
  const SceneCollision collision = readSceneCollision(f.Data, 0x40);
  EXPECT_EQ(floorHeight(collision, 10, 10), 200);
  // The point has x + z = 200, outside the outline shared by the three polygons, so there is no
  // floor and not a height of 0.
  EXPECT_EQ(floorHeight(collision, 100, 100), std::nullopt);
  // A floor polygon stored as a wall does not count, whatever its shape.
  c.Polygons = {{0, 1, 2}, {3, 4, 5, 0}};
  const FileBytes walls = sceneFile(c);
  // The upper polygon is now a wall, so the answer falls to the lower floor. Its 0 is a real
  // height, distinct from the missing value above.
  EXPECT_EQ(floorHeight(readSceneCollision(walls.Data, 0x40), 10, 10), 0);
}

}  // namespace
