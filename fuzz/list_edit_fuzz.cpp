// Fuzz target: random sequences of `add`, `remove` and `set` over an image
// whose maps have headers that share lists, whole and in part, run in
// memory through the edit pipeline as the subcommands drive it. After each
// edit that was made:
//   - with the file table fixed, the consistency check finds nothing;
//   - the lists of every header that was not edited read as before;
//   - no byte changed outside the new map, the old map, the pointer words
//     and the checksum words.
//
// Input: per edit 8 bytes: what (add actors, add objects, add both, remove
// actors, remove objects, set), which map, which header, two numbers, the
// fields of a set, flags (file table, --all-sharing-headers, append).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <vector>

#include "edit_pipeline.h"
#include "list_edit.h"
#include "list_sharing.h"
#include "rom_check.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "synthetic_rom.h"

namespace {

using romgen::MapHeaderSpec;

// Scene 5: two maps of three headers each. In map 0 the first alternate
// header reads the main header's actors whole and the second reads part of
// them; in map 1 the two alternate headers share one object list.
romgen::Rom sharedImage() {
  romgen::RomSpec plan;
  romgen::SceneSpec scene;
  for (int m = 0; m < 2; ++m) {
    romgen::MapSpec map;
    for (uint16_t a = 0; a < 5; ++a) map.Main.Actors.push_back(romgen::makeActor(0x10 + a, a, static_cast<uint8_t>(a + 1)));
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

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The bytes of one header's lists, as its commands name them.
std::vector<uint8_t> listBytesOf(const DynamicArray& image, uint32_t mapStart, uint32_t mapEnd, uint32_t header) {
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
        if (inImage(image, from, length)) bytes.insert(bytes.end(), image.getAddress() + from, image.getAddress() + from + length);
        return true;
      },
      failOff);
  return bytes;
}

struct Step {
  uint8_t what, map, header, a, b, fields, flags, spare;
};

// Runs one edit; true when it was made.
bool runStep(EditContext& E, const Step& s, const std::vector<uint8_t>& before) {
  E.reset();
  if (useLoadedImage(E) != EditOutcome::Ok || chooseScene(E, 5) != EditOutcome::Ok ||
      chooseMap(E, s.map % 2) != EditOutcome::Ok) {
    return false;
  }
  const int header = s.header % 4 - 1;
  if (readAlternateHeaders(E) != EditOutcome::Ok || chooseHeader(E, header) != EditOutcome::Ok) return false;
  MapEdit& edit = E.edit();
  std::string problem;
  if (!readHeaderContents(E.Image, edit.Level, edit.NewLists, problem)) return false;
  HeaderContents& lists = edit.NewLists;
  ListChanges& changes = edit.Changes;
  const std::string where = "h";
  std::string refused;
  switch (s.what % 6) {
    case 0:
    case 2: {
      std::vector<ActorEntry> actors(1 + s.a % 3);
      for (size_t k = 0; k < actors.size(); ++k) actors[k].Number = static_cast<uint16_t>(s.b + k);
      if (!lists.HasActorList) return false;
      refused = addActors(lists, changes, actors, false);
      if (s.what % 6 == 0) break;
      [[fallthrough]];
    }
    case 1:
      if (!lists.HasObjectList) return false;
      refused = addObjects(lists, changes, {static_cast<uint16_t>(0x100 + s.a), static_cast<uint16_t>(0x200 + s.b)}, where);
      break;
    case 3: {
      std::vector<int64_t> indices{s.a % 8};
      if (s.b & 1) indices.push_back(s.b % 8);
      refused = removeActors(lists, changes, indices, where);
      break;
    }
    case 4:
      if (lists.Objects.empty()) return false;
      refused = removeObjects(lists, changes, {lists.Objects[s.a % lists.Objects.size()]}, where);
      break;
    default: {
      ActorFields fields;
      if (s.fields & 1) fields.Number = static_cast<uint16_t>(s.b);
      if (s.fields & 2) fields.Variable = static_cast<uint16_t>(s.a * 7);
      if (s.fields & 4) fields.Position = std::array<int16_t, 3>{static_cast<int16_t>(s.a), -1, 2};
      if (!fields.any()) fields.Rotation = std::array<int16_t, 3>{1, 2, static_cast<int16_t>(s.b)};
      refused = setActor(lists, changes, s.a % 8, fields, where);
      break;
    }
  }
  if (!refused.empty()) return false;
  edit.Rules.AllSharingHeaders = (s.flags & 2) != 0;
  edit.Rules.Append = (s.flags & 4) != 0;
  if (chooseNewLists(E) != EditOutcome::Ok || buildNewMap(E) != EditOutcome::Ok) {
    check(std::memcmp(E.Image.getAddress(), before.data(), before.size()) == 0);
    return false;
  }
  const EditOutcome placed = edit.Placed.InPlace ? placeInPlace(E) : placeByFinder(E);
  check(std::memcmp(E.Image.getAddress(), before.data(), before.size()) == 0);
  if (placed != EditOutcome::Ok) return false;
  // Nothing can refuse after placement.
  check(applyEdit(E, (s.flags & 1) == 0) == EditOutcome::Ok);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullBuffer sink;
  static std::streambuf* const console = std::cout.rdbuf(&sink);
  (void)console;
  static const romgen::Rom base = sharedImage();
  static EditContext context;
  if (context.Image.getSIZE() != base.Image.size()) context.Image.setMEMBLOCK(static_cast<unsigned>(base.Image.size()));
  std::memcpy(context.Image.getAddress(), base.Image.data(), base.Image.size());
  static std::vector<uint8_t> before;

  bool fixed = true;  // every edit so far fixed the file table
  for (size_t at = 0; at + sizeof(Step) <= size && at < 16 * sizeof(Step); at += sizeof(Step)) {
    Step s;
    std::memcpy(&s, data + at, sizeof s);
    before.assign(context.Image.getAddress(), context.Image.getAddress() + context.Image.getSIZE());
    EditContext& E = context;
    if (!runStep(E, s, before)) continue;
    const MapEdit& edit = E.edit();
    fixed = fixed && (s.flags & 1) == 0;

    // The headers edited: the chosen one, and those that agreed to share the
    // edit. Every other header reads the lists it read.
    std::vector<uint32_t> edited{edit.Choice.MapScanningOff};
    for (const ListPlacement* place : {&edit.Placed.Actors, &edit.Placed.Objects}) {
      edited.insert(edited.end(), place->Headers.begin(), place->Headers.end());
    }
    DynamicArray old(static_cast<unsigned>(before.size()));
    std::memcpy(old.getAddress(), before.data(), before.size());
    const uint32_t newStart = edit.Choice.InjectionOff;
    const uint32_t newEnd = newStart + edit.NewMap.getSIZE();
    for (uint32_t header : mapHeaderOffsets(old, edit.Level.MapOff[0], edit.Level.MapOff[1])) {
      if (std::find(edited.begin(), edited.end(), header) != edited.end()) continue;
      check(listBytesOf(old, edit.Level.MapOff[0], edit.Level.MapOff[1], header) ==
            listBytesOf(E.Image, newStart, newEnd, header));
    }

    // No byte changed outside the maps, the pointer words and the checksum
    // words.
    std::vector<std::pair<uint64_t, uint64_t>> allowed{{CRC1_OFF, CRC2_OFF + 4},
                                                       {edit.Level.MapOff[0], edit.Level.MapOff[1]},
                                                       {newStart, newEnd}};
    for (const PointerWrite& write : edit.Repair.Writes) allowed.emplace_back(write.Off, write.Off + 4);
    std::sort(allowed.begin(), allowed.end());
    uint64_t from = 0;
    for (const auto& [start, end] : allowed) {
      if (start > from) check(std::memcmp(E.Image.getAddress() + from, before.data() + from, start - from) == 0);
      from = std::max(from, end);
    }
    check(std::memcmp(E.Image.getAddress() + from, before.data() + from, before.size() - from) == 0);

    if (fixed) check(checkRom(E.Image).empty());
  }
  return 0;
}
