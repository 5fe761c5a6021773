// Fixtures shared by the stage tests (list rebuild, finder, map repair): one
// run's records over a synthetic ROM, pointed at a header of a map as the
// scene lookup and the header scan would leave them, and small image helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "list_rebuild.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "run_records.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace stage_tests {

using romgen::get8;
using romgen::put32;
using romgen::put8;
using romgen::putCommand;
using Image = std::vector<uint8_t>;
using e2e::snapshot;

inline std::string hex(uint64_t Value) {
  std::ostringstream text;
  text << "0x" << std::hex << Value;
  return text.str();
}

// "" when the two match, otherwise where they first differ (images are far
// too large to print whole).
inline std::string difference(const Image& Got, const Image& Want) {
  if (Got.size() != Want.size()) return "size " + hex(Got.size()) + ", want " + hex(Want.size());
  for (size_t at = 0; at < Got.size(); ++at) {
    if (Got[at] != Want[at]) {
      return "byte " + hex(at) + " is " + hex(Got[at]) + ", want " + hex(Want[at]);
    }
  }
  return "";
}

inline void zero(Image& I, uint32_t From, uint32_t Length) {
  std::fill(I.begin() + From, I.begin() + From + Length, 0);
}

inline void copyInto(Image& I, uint32_t At, const Image& Bytes) {
  std::copy(Bytes.begin(), Bytes.end(), I.begin() + At);
}

// The number format a stage leaves on the stream it was handed carries over
// to the next stage's lines, as it does on the console.
inline bool hexWithPrefix(const std::ios& Stream) {
  return (Stream.flags() & std::ios::basefield) == std::ios::hex && (Stream.flags() & std::ios::showbase);
}

inline const std::string kNoRoom =
    "This isn't exactly a really advanced free-space-finder...\n"
    "Perhaps you should try to manually specify an injection offset?\n"
    "Not enough space left in ROM!\n";

inline const Image kNewActor = {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C};

inline romgen::MapSpec mapWith(int Actors, std::vector<uint16_t> Objects, uint32_t Size = 0x460) {
  romgen::MapSpec map;
  for (int a = 0; a < Actors; ++a) {
    map.Main.Actors.push_back(
        romgen::makeActor(static_cast<uint16_t>(0x100 + a), static_cast<uint16_t>(a), static_cast<uint8_t>(a + 1)));
  }
  map.Main.Objects = std::move(Objects);
  map.Size = Size;
  return map;
}

inline romgen::RomSpec sceneFiveWith(std::vector<romgen::MapSpec> Maps) {
  romgen::RomSpec plan;
  romgen::SceneSpec scene;
  scene.Maps = std::move(Maps);
  plan.Scenes[5] = scene;
  return plan;
}

// One run's records and buffers over a synthetic ROM, pointed at a header of
// a map as the scene lookup and the header scan would leave them, and the
// stream the stages write their lines to.
struct StageRun {
  explicit StageRun(const romgen::RomSpec& Plan, int SceneNo = 5, int MapNo = 0)
      : rom(romgen::build(Plan)), scene(rom.Scenes.at(SceneNo)), map(scene.Maps.at(MapNo)) {
    romgen::loadInto(rom.Image, BUFFER);
    TEMP.SceneOff = scene.Start;
    TEMP.SceneEndingOff = scene.End;
    TEMP.MapPtr = scene.MapList;
    TEMP.NoMap = static_cast<int32_t>(scene.Maps.size());
    TEMP.MapOff[0] = map.Start;
    TEMP.MapOff[1] = map.End;
    Choice.Scene = SceneNo;
    Choice.Map = MapNo;
    Choice.Verbose = 'N';
    Choice.FileTableFix = 'N';
    edit(map.Main);
  }

  // The layout's command offsets are 0 both for "none" and for a command at
  // the start of the file, so the command's code tells which.
  void edit(const romgen::HeaderLayout& H) {
    Choice.MapScanningOff = H.Offset;
    const bool actors = get8(rom.Image, map.Start + H.ActorCommand) == CMD_ACTOR_LIST;
    const bool objects = get8(rom.Image, map.Start + H.ObjectCommand) == CMD_OBJECT_LIST;
    TEMP.NoAct = actors ? get8(rom.Image, map.Start + H.ActorCommand + 1) : 0;
    TEMP.ActPtr = actors ? H.ActorList : 0;
    TEMP.NoObj = objects ? get8(rom.Image, map.Start + H.ObjectCommand + 1) : 0;
    TEMP.ObjPtr = objects ? H.ObjectList : 0;
  }

  void addActors(int Add) {
    Choice.ProcedureType = 1;
    Choice.Add = Add;
  }
  void addObjects(std::vector<uint16_t> Numbers) {
    newObjects = std::move(Numbers);
    Choice.ProcedureType = 2;
    Choice.Add = static_cast<int32_t>(newObjects.size());
    Choice.NewObj = newObjects.empty() ? nullptr : newObjects.data();
  }
  // The list stage and the map rebuild, their lines on Out.
  StageResult buildList() { return buildNewList(Out, Choice, TEMP, BUFFER, LIST_BUFFER); }
  StageResult buildMap() { return buildNewMapFile(Out, Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER); }
  uint32_t mapSize() const { return map.End - map.Start; }
  Image mapBytes() const { return Image(rom.Image.begin() + map.Start, rom.Image.begin() + map.End); }

  romgen::Rom rom;
  romgen::SceneLayout scene;
  romgen::MapLayout map;
  DynamicArray BUFFER{0};
  DynamicArray LIST_BUFFER{0};
  DynamicArray MAP_BUFFER{0};
  Selection Choice;
  LevelInfo TEMP{0, 0, 0, 0, 0, 0};
  std::vector<uint16_t> newObjects;
  std::ostringstream Out;
};

// A header's lists as the list operations see them: actors 0x10, 0x11 and
// 0x12 (each with its number as X), objects 0x0003 and 0x0044.
inline HeaderContents threeActorsTwoObjects() {
  HeaderContents lists;
  lists.HasList[kActorList] = lists.HasList[kObjectList] = true;
  for (uint16_t n : {0x10, 0x11, 0x12}) {
    ActorEntry a;
    a.Number = n;
    a.X = static_cast<int16_t>(n);
    lists.Actors.push_back(a);
  }
  lists.Objects = {0x0003, 0x0044};
  return lists;
}

// ---------------------------------------------------------------------------
// Images for the finder and the file table

// An image that holds the fixed tables and nothing else: every table word is
// 0 and every scene starts at 0, where an end command stands.
constexpr uint32_t kBareSize = 0xBA2000;
inline Image bareImage(uint32_t Size = kBareSize) {
  Image bytes(Size, 0);
  bytes[0] = CMD_END;
  return bytes;
}

inline uint32_t sceneEntry(int Scene) { return SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Scene); }
inline uint32_t actorEnd(uint32_t E) { return ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * E + 4; }
inline uint32_t objectEnd(uint32_t E) { return OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * E + 4; }
inline uint32_t fileEntry(uint32_t E) { return FILE_TABLE_OFF + FILE_ENTRY_SIZE * E; }

inline void putFileEntry(Image& I, uint32_t E, uint32_t VStart, uint32_t VEnd, uint32_t PStart, uint32_t PEnd) {
  put32(I, fileEntry(E), VStart);
  put32(I, fileEntry(E) + 4, VEnd);
  put32(I, fileEntry(E) + 8, PStart);
  put32(I, fileEntry(E) + 12, PEnd);
}

// A scene at Start whose main header holds the given commands then the end.
inline void putScene(Image& I, int Scene, uint32_t Start, uint32_t End,
                     const std::vector<std::array<uint32_t, 3>>& Commands) {
  put32(I, sceneEntry(Scene), Start);
  put32(I, sceneEntry(Scene) + 4, End);
  uint32_t at = Start;
  for (const auto& c : Commands) {
    putCommand(I, at, static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), c[2]);
    at += 8;
  }
  putCommand(I, at, CMD_END, 0, 0);
}

}  // namespace stage_tests
