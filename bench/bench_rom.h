// The benchmark image: a 64 MiB synthetic ROM (no game data) with a full
// file table, actor and object table end words, two described scenes whose
// maps carry alternate headers, and a third of fourteen plain maps. The map the benchmarks grow (scene 5,
// map 0) sits near the end of the data but is not the last file, so the
// free-space finder scans every table and places the new map past the
// highest end instead of taking the map's own start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "rom_layout.h"
#include "synthetic_rom.h"

namespace benchrom {

constexpr uint32_t kImageSize = 64u << 20;
// A map file of this size makes the rebuild copy a realistic amount.
constexpr uint32_t kMapSize = 0x10000;
// The map the benchmarks grow.
constexpr int kScene = 5;
constexpr int kMap = 0;
// The maps of scene 6, which only the plan benchmark edits.
constexpr int kPlanMapsOfSceneSix = 14;

inline romgen::MapSpec benchMap(int Index, bool WithAlternates) {
  romgen::MapSpec map;
  for (int a = 0; a < 24 + Index; ++a) {
    map.Main.Actors.push_back(romgen::makeActor(static_cast<uint16_t>(0x0010 + a),
                                                static_cast<uint16_t>(0x0100 * Index + a), static_cast<uint8_t>(a)));
  }
  for (int o = 0; o < 6; ++o) map.Main.Objects.push_back(static_cast<uint16_t>(0x0003 + 16 * Index + o));
  if (WithAlternates) {
    for (int h = 0; h < 3; ++h) {
      romgen::MapHeaderSpec alt;
      for (int a = 0; a < 8 + h; ++a) {
        alt.Actors.push_back(romgen::makeActor(static_cast<uint16_t>(0x0040 + a), static_cast<uint16_t>(h),
                                               static_cast<uint8_t>(a + h)));
      }
      alt.Objects = {0x0003, static_cast<uint16_t>(0x0020 + h)};
      map.Alternates.push_back(alt);
    }
  }
  map.Size = kMapSize;
  return map;
}

inline romgen::RomSpec benchSpec() {
  romgen::RomSpec plan;
  romgen::SceneSpec five;
  five.AlternateHeaders = 3;
  for (int m = 0; m < 4; ++m) five.Maps.push_back(benchMap(m, m == 0));
  plan.Scenes[kScene] = five;
  romgen::SceneSpec forty;
  forty.AlternateHeaders = 2;
  forty.AlternatesShareMapList = true;
  for (int m = 0; m < 2; ++m) forty.Maps.push_back(benchMap(m, true));
  plan.Scenes[40] = forty;
  // Scene 6 gives the plan benchmark its twenty maps (4 + 2 + 14).
  romgen::SceneSpec six;
  for (int m = 0; m < kPlanMapsOfSceneSix; ++m) six.Maps.push_back(benchMap(m, false));
  plan.Scenes[6] = six;
  plan.Size = kImageSize;
  plan.FillFileTableTo = FILE_TABLE_COUNT;
  for (uint32_t a = 0; a < ACTOR_TABLE_COUNT; a += 7) plan.ActorTableEnds[a] = 0x00A00000 + 0x400 * a;
  for (uint32_t o = 0; o < OBJECT_TABLE_COUNT; o += 5) plan.ObjectTableEnds[o] = 0x00A80000 + 0x200 * o;
  return plan;
}

// The image with big rooms (make_bench_rom --rooms): the benchmark image
// whose scene 5 has a collision of kRoomTriangles polygons, a bumpy terrain
// of kRoomGrid x kRoomGrid vertices whose quads are split along one diagonal
// and then, until the count is reached, along the other as well, and whose
// map 0 draws the same triangles, kRoomTrianglesPerEntry to a mesh entry.
constexpr int kRoomGrid = 72;  // vertices a side: within the 13 bits of a polygon's vertex index
constexpr int kRoomSpacing = 400;
constexpr size_t kRoomTriangles = 20000;
constexpr size_t kRoomTrianglesPerEntry = 1000;

inline romgen::Point roomVertex(int I, int J) {
  const int half = (kRoomGrid - 1) * kRoomSpacing / 2;
  return {static_cast<int16_t>(I * kRoomSpacing - half), static_cast<int16_t>(40 * ((I * 7 + J * 13) % 11)),
          static_cast<int16_t>(J * kRoomSpacing - half)};
}

inline romgen::RomSpec roomsSpec() {
  romgen::RomSpec plan = benchSpec();
  romgen::CollisionSpec collision;
  for (int i = 0; i < kRoomGrid; ++i) {
    for (int j = 0; j < kRoomGrid; ++j) collision.Vertices.push_back(roomVertex(i, j));
  }
  const auto index = [](int I, int J) { return static_cast<uint16_t>(I * kRoomGrid + J); };
  // Wound so that a level quad's triangles face up: from a corner, first
  // along z, then along x.
  for (int pass = 0; pass < 2 && collision.Polygons.size() < kRoomTriangles; ++pass) {
    for (int i = 0; i + 1 < kRoomGrid && collision.Polygons.size() < kRoomTriangles; ++i) {
      for (int j = 0; j + 1 < kRoomGrid && collision.Polygons.size() < kRoomTriangles; ++j) {
        const uint16_t p00 = index(i, j), p01 = index(i, j + 1), p10 = index(i + 1, j), p11 = index(i + 1, j + 1);
        if (pass == 0) {
          collision.Polygons.push_back({0, {p00, p01, p11}});
          collision.Polygons.push_back({0, {p00, p11, p10}});
        } else {
          collision.Polygons.push_back({0, {p00, p01, p10}});
          if (collision.Polygons.size() < kRoomTriangles) collision.Polygons.push_back({0, {p01, p11, p10}});
        }
      }
    }
  }
  romgen::MeshSpec mesh;
  for (size_t p = 0; p < collision.Polygons.size(); ++p) {
    if (p % kRoomTrianglesPerEntry == 0) mesh.Entries.emplace_back();
    romgen::MeshTriangle triangle;
    for (size_t k = 0; k < 3; ++k) {
      const romgen::Point at = collision.Vertices[collision.Polygons[p].Vertices[k]];
      triangle[k] = {at, {static_cast<uint8_t>(0x40 + at.Y / 2), 0x90, static_cast<uint8_t>(0x40 + p % 64), 0xFF}};
    }
    mesh.Entries.back().Opaque.Triangles.push_back(triangle);
  }
  romgen::SceneSpec& scene = plan.Scenes.at(kScene);
  scene.HasCollision = true;
  scene.Collision = std::move(collision);
  romgen::MapSpec& map = scene.Maps.at(kMap);
  map.HasMesh = true;
  map.Mesh = std::move(mesh);
  return plan;
}

}  // namespace benchrom
