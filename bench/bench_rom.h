// The benchmark image: a 64 MiB synthetic ROM (no game data) with a full
// file table, actor and object table end words, two described scenes whose
// maps carry alternate headers, and a third of fourteen plain maps. The map the benchmarks grow (scene 5,
// map 0) sits near the end of the data but is not the last file, so the
// free-space finder scans every table and places the new map past the
// highest end instead of taking the map's own start.
#pragma once

#include <cstdint>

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

}  // namespace benchrom
