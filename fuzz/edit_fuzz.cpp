// Fuzz target: whole edits in memory over a well-formed synthetic image that
// the input damages in chosen places. The input also chooses the run: scene,
// map, header, what to do, the amount, object numbers, the placement and the
// file table repair. The edit pipeline runs its steps as the command line
// drives them; nothing touches a file. Besides the sanitizers, a few
// invariants are checked: nothing changes before the apply, the apply never
// refuses once the placement passed, and the checksum words travel with it.
//
// Input: 10 bytes of run choices, the object numbers (2 bytes each, as many
// as the amount asks for objects), then patches: region, 16-bit offset,
// length, bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <vector>

#include "checksum.h"
#include "edit_steps.h"
#include "free_space_finder.h"
#include "rom_layout.h"
#include "run_records.h"
#include "synthetic_rom.h"

namespace {

struct Region {
  uint32_t base;
  uint32_t span;
};

struct Base {
  romgen::Rom rom;
  std::vector<int> scenes;
  std::vector<Region> regions;
};

const Base& base() {
  static const Base built = [] {
    Base b;
    b.rom = romgen::build(romgen::classicSampleSpec());
    for (const auto& [number, scene] : romgen::classicSampleSpec().Scenes) {
      (void)scene;
      b.scenes.push_back(number);
      const romgen::SceneLayout& at = b.rom.Scenes.at(number);
      b.regions.push_back({at.Start, at.End - at.Start + 0x40});
      for (const romgen::MapLayout& map : at.Maps) b.regions.push_back({map.Start, map.End - map.Start + 0x40});
    }
    b.regions.push_back({SCENE_TABLE_OFF, SCENE_ENTRY_SIZE * SCENE_COUNT});
    b.regions.push_back({FILE_TABLE_OFF, FILE_ENTRY_SIZE * FILE_TABLE_COUNT});
    b.regions.push_back({ACTOR_TABLE_OFF, ACTOR_ENTRY_SIZE * ACTOR_TABLE_COUNT});
    b.regions.push_back({OBJECT_TABLE_OFF, OBJECT_ENTRY_SIZE * OBJECT_TABLE_COUNT});
    const auto size = static_cast<uint32_t>(b.rom.Image.size());
    b.regions.push_back({size - 0x100, 0x100});
    b.regions.push_back({b.rom.Scenes.at(0).Start, 0x800});
    return b;
  }();
  return built;
}

// Swallows the stages' console output.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t word16() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  uint32_t word32() { return static_cast<uint32_t>(word16()) << 16 | word16(); }
  bool empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A copy of a stretch of the image, to tell afterwards that a refusal left
// it alone.
std::vector<uint8_t> bytesAt(const DynamicArray& image, uint32_t Start, uint32_t End) {
  if (End < Start || !inImage(image, Start, End - Start)) return {};
  return std::vector<uint8_t>(image.getAddress() + Start, image.getAddress() + End);
}

// One run as the command line makes it, through the edit pipeline; returns
// when a front end would end.
void runEdit(EditContext& Context, uint8_t sceneByte, uint8_t mapByte, uint8_t headerByte, uint8_t mode, uint8_t amount,
             uint8_t flags, uint32_t offset, const std::vector<uint16_t>& objects) {
  Context.reset();
  const DynamicArray& image = Context.Image;
  const DynamicArray& newMap = Context.edit().NewMap;
  const DynamicArray& newList = Context.edit().NewList;
  Selection& choice = Context.edit().Choice;
  const LevelInfo& level = Context.edit().Level;
  choice.Verbose = (flags & 8) ? ANSWER_YES : ANSWER_NO;
  EditSteps steps{Context};
  if (useLoadedImage(steps) != EditOutcome::Ok) return;

  const auto& scenes = base().scenes;
  const int32_t scene = sceneByte >= 0xF0 ? sceneByte % SCENE_COUNT : scenes[sceneByte % scenes.size()];
  if (chooseScene(steps, scene) != EditOutcome::Ok) return;
  if (mode % 6 == 5) return;  // map count query
  if (chooseMap(steps, static_cast<int8_t>(mapByte) % 4) != EditOutcome::Ok) return;

  const int header = static_cast<int>(headerByte % 6) - 2;  // -2: no header option
  if (header >= -1) {
    if (readAlternateHeaders(steps) != EditOutcome::Ok) return;
    check(level.NoAltHeader == static_cast<int32_t>(level.AltHeaderPtr.size()));
    check(level.NoAltHeader <= static_cast<int32_t>(ALT_LIST_WORDS));
    if (chooseHeader(steps, header) != EditOutcome::Ok) return;
  } else if (chooseMainHeader(steps) != EditOutcome::Ok) {
    return;
  }
  check(level.NoAct >= 0 && level.NoAct <= 255 && level.NoObj >= 0 && level.NoObj <= 255);

  switch (mode % 6) {
    case 0:
    case 1:
      return;  // actor and object count queries
    case 2:
      readAlternateHeaders(steps);
      return;
    default:
      break;
  }
  const int32_t procedure = (mode % 6 == 3) ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS;
  if (chooseContent(steps, procedure, amount) != EditOutcome::Ok) return;
  if (procedure == PROCEDURE_ADD_OBJECTS) {
    Context.edit().Objects = objects;
    Context.edit().Objects.resize(amount, 0);
  }

  // Nothing before the apply may change the image: keep the old map's bytes
  // and the scene's map list entry to compare after a refusal.
  const std::vector<uint8_t> oldMap = bytesAt(image, level.MapOff[0], level.MapOff[1]);
  const uint32_t listEntry = level.SceneOff + level.MapPtr + MAP_ENTRY_SIZE * static_cast<uint32_t>(choice.Map);
  const std::vector<uint8_t> oldEntry = bytesAt(image, listEntry, listEntry + MAP_ENTRY_SIZE);

  if (buildNewMap(steps) != EditOutcome::Ok) {
    check(bytesAt(image, level.MapOff[0], level.MapOff[1]) == oldMap);
    return;
  }
  const uint32_t entry = procedure == PROCEDURE_ADD_ACTORS ? ACTOR_SIZE : OBJECT_SIZE;
  const int32_t existing = procedure == PROCEDURE_ADD_ACTORS ? level.NoAct : level.NoObj;
  check(newList.getSIZE() == entry * static_cast<uint32_t>(existing + amount));
  check(newMap.getSIZE() == level.MAP_SIZE + newList.getSIZE());

  const EditOutcome placed = (flags & 1) ? placeAt(steps, offset) : placeByFinder(steps);
  if (placed != EditOutcome::Ok) {
    check(bytesAt(image, level.MapOff[0], level.MapOff[1]) == oldMap);
    check(bytesAt(image, listEntry, listEntry + MAP_ENTRY_SIZE) == oldEntry);
    return;
  }
  const uint32_t x = choice.InjectionOff;
  check(mapFitsAt(x, image, newMap));
  // The placement checked everything the apply needs: it cannot refuse.
  const bool fixFileTable = (flags & 2) != 0;
  check(applyEdit(steps, fixFileTable) == EditOutcome::Ok);
  if (fixFileTable && imageByteOrder(image) == ImageByteOrder::BigEndian) check(readChecksumState(image).matches());

  // The main header's map list entry now names the new map, unless a later
  // write may have landed on it: an alternate header's map list (damaged
  // lists can overlap the main one at any offset) or the file table entry.
  bool alternates = false;
  uint32_t failOff = 0;
  walkHeader(
      image, level.SceneOff,
      [&](uint32_t, uint8_t code) {
        alternates = alternates || code == CMD_ALT_HEADERS;
        return true;
      },
      failOff);
  uint32_t start = 0, end = 0;
  if (!alternates && !fixFileTable && readWord32(image, listEntry, start) && readWord32(image, listEntry + 4, end)) {
    check(start == x && end == x + newMap.getSIZE());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullBuffer sink;
  static std::streambuf* const console = std::cout.rdbuf(&sink);
  (void)console;
  const Base& b = base();
  static EditContext full;
  if (full.Image.getSIZE() != b.rom.Image.size()) full.Image.setMEMBLOCK(static_cast<unsigned>(b.rom.Image.size()));

  Input in(data, size);
  const uint8_t sceneByte = in.byte(), mapByte = in.byte(), headerByte = in.byte();
  const uint8_t mode = in.byte(), amount = in.byte(), flags = in.byte();
  const uint32_t offset = in.word32();
  std::vector<uint16_t> objects;
  if (mode % 6 == 4) {
    for (unsigned k = 0; k < amount && !in.empty(); ++k) objects.push_back(in.word16());
  }

  // The image: whole, or cut short somewhere past the fixed tables.
  const auto fullSize = static_cast<uint32_t>(b.rom.Image.size());
  uint32_t imageSize = fullSize;
  // (Rarer than the other choices: a fresh buffer per input is the slow part.)
  if ((flags & 0x34) == 0x34) imageSize = SCENE_TABLE_END + offset % (fullSize - SCENE_TABLE_END + 1);
  // Buffers for cut images are kept by size: a fresh 12 MiB block per input
  // costs more than the whole run, and mutations of an input mostly keep its
  // size.
  static std::map<uint32_t, std::unique_ptr<EditContext>> cuts;
  EditContext* context = &full;
  if (imageSize != fullSize) {
    auto found = cuts.find(imageSize);
    if (found == cuts.end()) {
      if (cuts.size() >= 8) cuts.erase(cuts.begin());
      found = cuts.emplace(imageSize, std::make_unique<EditContext>()).first;
      found->second->Image.setMEMBLOCK(imageSize);
    }
    context = found->second.get();
  }
  DynamicArray* buffer = &context->Image;
  std::memcpy(buffer->getAddress(), b.rom.Image.data(), imageSize);

  // Damage: patches into chosen regions, clipped to the image.
  while (!in.empty()) {
    const Region& region = b.regions[in.byte() % b.regions.size()];
    const uint32_t at = region.base + in.word16() % region.span;
    const uint8_t length = in.byte();
    for (unsigned k = 0; k < length && !in.empty(); ++k) {
      const uint8_t value = in.byte();
      if (at + k < imageSize) buffer->getAddress()[at + k] = value;
    }
  }

  runEdit(*context, sceneByte, mapByte, headerByte, mode, amount, flags, offset, objects);
  return 0;
}
