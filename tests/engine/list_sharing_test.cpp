// Which headers of a map use a list's bytes: a byte-range overlap through a
// list command of the same kind, in any header but the edited one.
#include "list_sharing.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "rom_layout.h"
#include "synthetic_rom.h"

namespace {

using romgen::MapHeaderSpec;

// Map 0 of scene 5: the main header with four actors and two objects, and
// two alternate headers with lists of their own unless Share says otherwise.
struct SharingMap {
  explicit SharingMap(const std::function<void(std::vector<MapHeaderSpec*>&)>& Share) {
    romgen::RomSpec plan;
    romgen::SceneSpec scene;
    romgen::MapSpec map;
    for (uint16_t a = 0; a < 4; ++a) map.Main.Actors.push_back(romgen::makeActor(0x10 + a, a, static_cast<uint8_t>(a)));
    map.Main.Objects = {1, 2};
    MapHeaderSpec first, second;
    first.Actors = {romgen::makeActor(0x20, 0, 9)};
    first.Objects = {3};
    second.Actors = {romgen::makeActor(0x30, 0, 8)};
    second.Objects = {4};
    map.Alternates = {first, second};
    std::vector<MapHeaderSpec*> headers{&map.Main, &map.Alternates[0], &map.Alternates[1]};
    Share(headers);
    scene.Maps = {map};
    plan.Scenes[5] = scene;
    rom = romgen::build(plan);
    layout = rom.Scenes.at(5).Maps.at(0);
    romgen::loadInto(rom.Image, image);
  }
  std::vector<uint32_t> users(uint32_t Edited, uint8_t Code, uint32_t ListOff, uint32_t Length) const {
    return headersUsingListBytes(image, layout.Start, layout.End, Edited, Code, ListOff, Length);
  }
  romgen::Rom rom;
  romgen::MapLayout layout;
  DynamicArray image{0};
};

TEST(ListSharing, OverlapsThroughCommandsOfTheSameKindInOtherHeaders) {
  const SharingMap map([](std::vector<MapHeaderSpec*>& H) {
    H[2]->Actors.clear();
    H[2]->ShareActors = {0, 3, 1};  // only the main header's last actor
  });
  const uint32_t actors = map.layout.Main.ActorList;
  const uint32_t second = map.layout.Alternates[1].Offset;
  struct Case {
    const char* name;
    uint32_t edited, listOff, length;
    uint8_t code;
    std::vector<uint32_t> users;
  };
  const std::vector<Case> cases = {
      {"the whole main list", 0, actors, 64, CMD_ACTOR_LIST, {second}},
      {"only the entries before the shared one", 0, actors, 48, CMD_ACTOR_LIST, {}},
      {"the shared entry alone", 0, actors + 48, 16, CMD_ACTOR_LIST, {second}},
      {"one byte of the shared entry", 0, actors + 63, 1, CMD_ACTOR_LIST, {second}},
      {"the same bytes as an object list", 0, actors, 64, CMD_OBJECT_LIST, {}},
      {"the sharing header itself is the one edited", second, actors + 48, 16, CMD_ACTOR_LIST, {0}},
      {"no bytes", 0, actors, 0, CMD_ACTOR_LIST, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map.users(c.edited, c.code, c.listOff, c.length), c.users);
  }
}

TEST(ListSharing, ACountOfZeroOrAnUnreadableHeaderUsesNothing) {
  SharingMap map([](std::vector<MapHeaderSpec*>& H) {
    H[1]->Objects.clear();
    H[1]->ShareObjects.Header = 0;
  });
  const uint32_t objects = map.layout.Main.ObjectList;
  const uint32_t first = map.layout.Alternates[0].Offset;
  ASSERT_EQ(map.users(0, CMD_OBJECT_LIST, objects, 4), std::vector<uint32_t>{first});

  // Its command now counts no entries.
  map.image.getAddress()[map.layout.Start + map.layout.Alternates[0].ObjectCommand + 1] = 0;
  EXPECT_TRUE(map.users(0, CMD_OBJECT_LIST, objects, 4).empty());

  // Its walk runs off the map: no end command before the map's end.
  map.image.getAddress()[map.layout.Start + map.layout.Alternates[0].ObjectCommand + 1] = 2;
  for (uint32_t at = map.layout.Start + first; at < map.layout.End; at += COMMAND_SIZE) {
    if (map.image.getAddress()[at] == CMD_END) map.image.getAddress()[at] = 0x7F;
  }
  EXPECT_TRUE(map.users(0, CMD_OBJECT_LIST, objects, 4).empty());
}

TEST(ListSharing, TheMapsHeadersAreTheMainOneThenEachAcceptedAlternateOnce) {
  SharingMap map([](std::vector<MapHeaderSpec*>&) {});
  const std::vector<uint32_t> both{0, map.layout.Alternates[0].Offset, map.layout.Alternates[1].Offset};
  EXPECT_EQ(mapHeaderOffsets(map.image, map.layout.Start, map.layout.End), both);
  // A second word naming the same header gives it no second place.
  romgen::put32(map.rom.Image, map.layout.Start + map.layout.AltList + 4, 0x03000000u | both[1]);
  romgen::loadInto(map.rom.Image, map.image);
  EXPECT_EQ(mapHeaderOffsets(map.image, map.layout.Start, map.layout.End), (std::vector<uint32_t>{0, both[1]}));
}

}  // namespace
