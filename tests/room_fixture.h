// An image with a room: scene 5's main header names a collision (0x03) and
// its alternate scene header in slot 1 another; map 0's main header and its
// alternate header 1 each name a mesh (0x0A), its alternate header 0 none
// (it uses the main header's); map 1 has no mesh.
//
// Collision A (the main scene header's), in world units:
//   polygons 0, 1  a floor at y 0 over x 0..1000, z 0..1000;
//   polygons 2, 3  a ramp over x 1000..2000, z 0..1000, y = (x - 1000) / 2;
//   polygon 4      a wall along x 0;
//   polygon 5      a ceiling at y 800 over x 0..500, z 0..500;
//   polygon 6      a floor far off, at x 5000..6000 (not shown for map 0);
//   one water box over x 100..400, z 600..900 at y 20.
// Collision B (slot 1): a floor at y 300 over x 0..1000, z 0..1000.
// Map 0's main mesh draws the first square (two triangles): its bounds are
// x, z 0..1000 (the ramp touches them, the far floor does not). The mesh of
// alternate header 1 draws one triangle over x, z 0..200.
// Map 0's actors: 0 at (500, 0, 500) over the floor, 1 at (1500, 0, 500) over
// the ramp (height 250), 2 at (3000, 0, 3000) over nothing. Scene 12 has one
// map and no collision.
#pragma once

#include <cstdint>
#include <vector>

#include "room_bytes.h"
#include "synthetic_rom.h"

namespace roomfixture {

constexpr int kScene = 5;
constexpr uint32_t kCollisionA = 0x200;
constexpr uint32_t kCollisionB = 0x600;
constexpr uint32_t kSceneAltHeader = 0x1F0;
constexpr uint32_t kMeshMain = 0x400;
constexpr uint32_t kMeshAlt = 0x600;

inline romgen::Command command(uint8_t Code, uint32_t Pointer) {
  return {Code, 0, 0, 0, static_cast<uint8_t>(Pointer >> 24), static_cast<uint8_t>(Pointer >> 16),
          static_cast<uint8_t>(Pointer >> 8), static_cast<uint8_t>(Pointer)};
}

inline roombytes::Collision collisionA() {
  roombytes::Collision c;
  c.Vertices = {{0, 0, 0},     {1000, 0, 0},    {1000, 0, 1000}, {0, 0, 1000},  // 0-3 the square
                {2000, 500, 0}, {2000, 500, 1000},                              // 4-5 the ramp's top
                {0, 800, 0},   {0, 800, 1000},                                  // 6-7 the wall's top
                {500, 800, 0}, {0, 800, 500},                                   // 8-9 the ceiling
                {5000, 0, 0},  {6000, 0, 0},    {5000, 0, 1000}};               // 10-12 far off
  c.Polygons = {{0, 3, 2, 0x7FFF, 1}, {0, 2, 1, 0x7FFF, 1}, {1, 2, 5, 0x7000, 2}, {1, 5, 4, 0x7000, 2},
                {0, 6, 7, 0, 3},      {6, 8, 9, -0x7FFF, 4}, {10, 12, 11, 0x7FFF, 1}};
  c.WaterBoxes = {{100, 20, 600, 300, 300, 0x00000105}};
  c.Bounds = {0, 0, 0, 6000, 800, 1000};
  return c;
}

inline roombytes::Collision collisionB() {
  roombytes::Collision c;
  c.Vertices = {{0, 300, 0}, {1000, 300, 0}, {1000, 300, 1000}, {0, 300, 1000}};
  c.Polygons = {{0, 3, 2}, {0, 2, 1}};
  c.Bounds = {0, 300, 0, 1000, 300, 1000};
  return c;
}

inline std::vector<roombytes::Triangle> meshMain() {
  return {{{{{0, 0, 0}, {0, 0, 1000}, {1000, 0, 1000}}}, {200, 180, 120, 255}},
          {{{{0, 0, 0}, {1000, 0, 1000}, {1000, 0, 0}}}, {120, 180, 200, 255}}};
}

inline romgen::Actor actor(uint16_t Number, int16_t X, int16_t Y, int16_t Z, int16_t RY) {
  romgen::Actor a{};
  const uint16_t words[8] = {Number, static_cast<uint16_t>(X), static_cast<uint16_t>(Y), static_cast<uint16_t>(Z),
                             0, static_cast<uint16_t>(RY), 0, 0x0001};
  for (int w = 0; w < 8; ++w) {
    a[2 * w] = static_cast<uint8_t>(words[w] >> 8);
    a[2 * w + 1] = static_cast<uint8_t>(words[w]);
  }
  return a;
}

inline romgen::RomSpec plan() {
  romgen::RomSpec plan;
  romgen::SceneSpec scene;
  scene.ExtraCommands = {command(0x03, roombytes::kSceneSegment | kCollisionA)};
  scene.AlternateHeaders = 2;
  scene.Blobs[kCollisionA] = roombytes::encodeCollision(kCollisionA, collisionA());
  scene.Blobs[kCollisionB] = roombytes::encodeCollision(kCollisionB, collisionB());
  std::vector<uint8_t> altHeader(16, 0);
  const romgen::Command collision = command(0x03, roombytes::kSceneSegment | kCollisionB);
  std::copy(collision.begin(), collision.end(), altHeader.begin());
  altHeader[8] = 0x14;
  scene.Blobs[kSceneAltHeader] = altHeader;

  romgen::MapSpec map0;
  map0.Main.ExtraCommands = {command(0x0A, roombytes::kMapSegment | kMeshMain)};
  map0.Main.Actors = {actor(0x0010, 500, 0, 500, 0), actor(0x0011, 1500, 0, 500, 0x4000),
                      actor(0x0012, 3000, 0, 3000, -0x8000)};
  map0.Main.Objects = {0x0003};
  romgen::MapHeaderSpec alt0;
  alt0.Actors = {actor(0x0010, 100, 0, 100, 0)};
  romgen::MapHeaderSpec alt1;
  alt1.ExtraCommands = {command(0x0A, roombytes::kMapSegment | kMeshAlt)};
  alt1.Actors = {actor(0x0010, 100, 0, 100, 0), actor(0x0010, 900, 0, 900, 0)};
  map0.Alternates = {alt0, alt1};
  map0.Blobs[kMeshMain] = roombytes::encodeMesh(kMeshMain, meshMain());
  map0.Blobs[kMeshAlt] = roombytes::encodeMesh(kMeshAlt, {{{{{0, 0, 0}, {0, 0, 200}, {200, 0, 200}}}}});

  romgen::MapSpec map1;
  map1.Main.Actors = {actor(0x0010, 10, 0, 10, 0)};
  scene.Maps = {map0, map1};
  plan.Scenes[kScene] = scene;
  // A scene with a map and no collision.
  romgen::SceneSpec bare;
  bare.Maps.resize(1);
  bare.Maps[0].Main.Actors = {actor(0x0010, 10, 0, 10, 0)};
  plan.Scenes[12] = bare;
  // Every byte named by the file table, as a compressed image needs.
  plan.NameEveryByte = true;
  return plan;
}

// The image: built, then the scene's alternate header list word of slot 1
// turned to the alternate scene header that names collision B (past the
// checksummed area: the checksum words stay right).
inline std::vector<uint8_t> image() {
  romgen::Rom rom = romgen::build(plan());
  const romgen::SceneLayout& scene = rom.Scenes.at(kScene);
  romgen::put32(rom.Image, scene.Start + scene.AltList + 4, roombytes::kSceneSegment | kSceneAltHeader);
  return rom.Image;
}

}  // namespace roomfixture
