// What the list-editing fuzz targets share: an image whose maps have headers
// that share lists, and the bytes of a header's lists, to tell that an edit
// left a header's lists alone.
#pragma once

#include <cstdint>
#include <vector>

#include "image_buffer.h"
#include "rom_layout.h"
#include "synthetic_rom.h"

namespace fuzzing {

using romgen::MapHeaderSpec;

// Scene 5: two maps of three headers each. In map 0 the first alternate
// header reads the main header's actors whole and the second reads part of
// them; in map 1 the two alternate headers share one object list.
inline romgen::Rom sharedImage() {
  romgen::RomSpec plan;
  romgen::SceneSpec scene;
  for (int m = 0; m < 2; ++m) {
    romgen::MapSpec map;
    for (uint16_t a = 0; a < 5; ++a)
      map.Main.Actors.push_back(romgen::makeActor(0x10 + a, a, static_cast<uint8_t>(a + 1)));
    map.Main.Objects = {0x0003, 0x0010, 0x0011};
    MapHeaderSpec first, second;
    first.Actors = {romgen::makeActor(0x20, 5, 5), romgen::makeActor(0x21, 6, 6)};
    first.Objects = {0x0020, 0x0021};
    second.Actors = {romgen::makeActor(0x30, 7, 7)};
    second.Objects = {0x0030};
    if (m == 0) {
      first.Actors.clear();
      first.ShareActors.Header = 0;
      second.Actors.clear();
      second.ShareActors = {0, 1, 3};
    } else {
      second.Objects.clear();
      second.ShareObjects.Header = 1;
    }
    map.Alternates = {first, second};
    scene.Maps.push_back(map);
  }
  plan.Scenes[5] = scene;
  plan.FreeTail = 0x40000;
  return romgen::build(plan);
}

// The bytes of one header's lists, as its commands name them.
inline std::vector<uint8_t> listBytesOf(const DynamicArray& image, uint32_t mapStart, uint32_t mapEnd,
                                        uint32_t header) {
  std::vector<uint8_t> bytes;
  uint32_t failOff = 0;
  walkHeader(
      image, mapStart + header, mapEnd,
      [&](uint32_t at, uint8_t code) {
        if (code != CMD_ACTOR_LIST && code != CMD_OBJECT_LIST) return true;
        uint8_t count = 0;
        uint32_t pointer = 0;
        readByte(image, at + COMMAND_COUNT_BYTE, count);
        readWord32(image, at + COMMAND_POINTER, pointer);
        const uint32_t length = count * (code == CMD_ACTOR_LIST ? ACTOR_SIZE : OBJECT_SIZE);
        const uint32_t from = mapStart + (pointer & FILE_OFFSET_MASK);
        bytes.push_back(code);
        bytes.push_back(count);
        if (inImage(image, from, length))
          bytes.insert(bytes.end(), image.getAddress() + from, image.getAddress() + from + length);
        return true;
      },
      failOff);
  return bytes;
}

}  // namespace fuzzing
