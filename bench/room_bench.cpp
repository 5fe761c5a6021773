// Micro-benchmarks of the room readers: a map's mesh of 20,000 triangles, a
// scene's collision of 20,000 polygons, and the floor height over that
// collision (as `room` takes it for each actor, and check --floors for every
// actor of a scene).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/room_bytes.h"
#include "room_geometry.h"

namespace {

constexpr int kSide = 100;  // a grid of kSide x kSide squares, two triangles each

// The grid's triangles, y rising along x.
std::vector<roombytes::Triangle> gridTriangles() {
  std::vector<roombytes::Triangle> triangles;
  for (int i = 0; i < kSide; ++i) {
    for (int j = 0; j < kSide; ++j) {
      const auto corner = [&](int di, int dj) {
        return roombytes::Vertex{static_cast<int16_t>(100 * (i + di)), static_cast<int16_t>(10 * (i + di)),
                                 static_cast<int16_t>(100 * (j + dj))};
      };
      triangles.push_back({{corner(0, 0), corner(0, 1), corner(1, 1)}});
      triangles.push_back({{corner(0, 0), corner(1, 1), corner(1, 0)}});
    }
  }
  return triangles;
}

const std::vector<uint8_t>& meshFile() {
  static const std::vector<uint8_t> file = roombytes::encodeMesh(0, gridTriangles());
  return file;
}

const std::vector<uint8_t>& collisionFile() {
  static const std::vector<uint8_t> file = [] {
    roombytes::Collision c;
    for (int i = 0; i <= kSide; ++i) {
      for (int j = 0; j <= kSide; ++j) {
        c.Vertices.push_back({static_cast<int16_t>(100 * i), static_cast<int16_t>(10 * i), static_cast<int16_t>(100 * j)});
      }
    }
    const auto at = [](int i, int j) { return static_cast<uint16_t>(i * (kSide + 1) + j); };
    for (int i = 0; i < kSide; ++i) {
      for (int j = 0; j < kSide; ++j) {
        c.Polygons.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
        c.Polygons.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
      }
    }
    return roombytes::encodeCollision(0, c);
  }();
  return file;
}

void BM_ReadMapMesh(benchmark::State& state) {
  const std::vector<uint8_t>& file = meshFile();
  for (auto _ : state) {
    MapMesh mesh = readMapMesh(file, 0);
    benchmark::DoNotOptimize(mesh.Triangles.data());
  }
  state.counters["triangles"] = static_cast<double>(readMapMesh(file, 0).Triangles.size());
}
BENCHMARK(BM_ReadMapMesh)->Unit(benchmark::kMillisecond);

void BM_ReadSceneCollision(benchmark::State& state) {
  const std::vector<uint8_t>& file = collisionFile();
  for (auto _ : state) {
    SceneCollision collision = readSceneCollision(file, 0);
    benchmark::DoNotOptimize(collision.Polygons.data());
  }
  state.counters["polygons"] = static_cast<double>(readSceneCollision(file, 0).Polygons.size());
}
BENCHMARK(BM_ReadSceneCollision)->Unit(benchmark::kMillisecond);

// One floor height, at a point in the middle of the grid.
void BM_FloorHeight(benchmark::State& state) {
  const SceneCollision collision = readSceneCollision(collisionFile(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(floorHeight(collision, 5050, 5020));
}
BENCHMARK(BM_FloorHeight)->Unit(benchmark::kMicrosecond);

}  // namespace
