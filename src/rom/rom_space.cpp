/*
 * Builds a flat list of the byte ranges an image already uses and answers overlap questions about
 * it. The scan goes from the fixed tables to scene files, their maps, table files and finally maps
 * named by alternate headers, and passes each candidate through one helper that drops empty ranges
 * and clips long ones. The order of the scan is the order of the list, which decides what
 * findOverwritten returns first and how partialOverlaps orders its pairs. All ranges are
 * half-open, so two that merely touch do not overlap.
 */
#include "rom_space.h"

#include <algorithm>

#include "text_format.h"
#include "rom_layout.h"

namespace {

constexpr uint64_t kBootCodeEnd = 0x1000;

// Holds references only, so the image and the list being filled must outlive it.
struct Scanner {
  const DynamicArray& Image;
  RomSpace& Space;

  uint64_t size() const { return Image.getSIZE(); }

  // Keeps Start < End <= image size for every stored range, which the overlap tests rely on. In an
  // image of 0x2000 bytes, 0x1F00-0x2100 is stored as 0x1F00-0x2000, and 0x2000-0x2100 is dropped.
  void add(uint64_t Start, uint64_t End, SpaceKind Kind, uint32_t Number = 0, uint32_t Scene = 0) {
    if (End <= Start || Start >= size()) return;
    Space.Ranges.push_back({Start, std::min(End, size()), Kind, Number, Scene});
  }

  // A table entry's two words at Entry + First and Entry + Second; false when
  // they lie outside the image.
  bool words(uint64_t Entry, uint32_t First, uint32_t Second, uint32_t& A, uint32_t& B) const {
    // The bound is tested in 64 bits before the offsets are narrowed, so a large entry offset
    // cannot wrap back into the image. It covers both words only because First is the lower one in
    // each call.
    return Entry + Second + 4 <= size() && readWord32(Image, static_cast<uint32_t>(Entry + First), A) &&
           readWord32(Image, static_cast<uint32_t>(Entry + Second), B);
  }

  void table(uint32_t Base, uint32_t EntrySize, uint32_t Count, SpaceKind Kind) {
    add(Base, static_cast<uint64_t>(Base) + static_cast<uint64_t>(EntrySize) * Count, Kind);
  }

  // [start, end) of each entry of a table whose entries hold a start word at
  // byte 0 and an end word at byte 4.
  void entryFiles(uint32_t Base, uint32_t EntrySize, uint32_t Count, SpaceKind Kind) {
    for (uint32_t e = 0; e < Count; ++e) {
      uint32_t start = 0, end = 0;
      if (words(Base + static_cast<uint64_t>(EntrySize) * e, 0, 4, start, end)) add(start, end, Kind, e);
    }
  }
};

}  // namespace

RomSpace scanRomSpace(const DynamicArray& Image) {
  RomSpace space;
  Scanner scan{Image, space};
  scan.add(0, kBootCodeEnd, SpaceKind::BootCode);
  scan.table(FILE_TABLE_OFF, FILE_ENTRY_SIZE, FILE_TABLE_COUNT, SpaceKind::FileTable);
  scan.table(ACTOR_TABLE_OFF, ACTOR_ENTRY_SIZE, ACTOR_TABLE_COUNT, SpaceKind::ActorTable);
  scan.table(OBJECT_TABLE_OFF, OBJECT_ENTRY_SIZE, OBJECT_TABLE_COUNT, SpaceKind::ObjectTable);
  scan.table(SCENE_TABLE_OFF, SCENE_ENTRY_SIZE, SCENE_COUNT, SpaceKind::SceneTable);

  struct SceneFile {
    bool Readable = false;
    uint32_t Start = 0;
  };
  // The starts are kept so that the map passes below can run after all scene files are listed,
  // which gives the list its order.
  std::vector<SceneFile> scenes(SCENE_COUNT);
  for (uint32_t s = 0; s < static_cast<uint32_t>(SCENE_COUNT); ++s) {
    uint32_t start = 0, end = 0;
    if (!scan.words(SCENE_TABLE_OFF + static_cast<uint64_t>(SCENE_ENTRY_SIZE) * s, 0, 4, start, end)) continue;
    // Readable means only that the entry's words could be read: a scene whose range is empty adds
    // no file but still has its header walked for maps.
    scenes[s] = {true, start};
    scan.add(start, end, SpaceKind::Scene, s);
  }
  for (uint32_t s = 0; s < static_cast<uint32_t>(SCENE_COUNT); ++s) {
    if (!scenes[s].Readable) continue;
    MapListCommand maps;
    uint32_t failOff = 0;
    if (!findMapListCommand(Image, scenes[s].Start, MapListRule::First, maps, failOff) || !maps.Present) continue;
    for (uint32_t m = 0; m < maps.Count; ++m) {
      uint32_t start = 0, end = 0;
      // The list offset counts from the scene's start. The scene's end is not consulted, so
      // entries beyond it are still read while they lie in the image.
      const uint64_t entry = static_cast<uint64_t>(scenes[s].Start) + maps.ListOff + MAP_ENTRY_SIZE * m;
      // Later entries lie higher still, so none of them could be read either.
      if (!scan.words(entry, 0, 4, start, end)) break;
      scan.add(start, end, SpaceKind::Map, m, s);
    }
  }

  scan.entryFiles(ACTOR_TABLE_OFF, ACTOR_ENTRY_SIZE, ACTOR_TABLE_COUNT, SpaceKind::ActorFile);
  scan.entryFiles(OBJECT_TABLE_OFF, OBJECT_ENTRY_SIZE, OBJECT_TABLE_COUNT, SpaceKind::ObjectFile);

  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const uint64_t entry = FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * e;
    uint32_t virtualStart = 0, virtualEnd = 0, physicalStart = 0, physicalEnd = 0;
    if (!scan.words(entry, 0, 4, virtualStart, virtualEnd) || !scan.words(entry, 8, 12, physicalStart, physicalEnd)) {
      continue;
    }
    // Physical end 0: the stored bytes are the file itself, as long as its
    // virtual size.
    const uint64_t end = physicalEnd != 0 ? physicalEnd
                         : virtualEnd > virtualStart
                             ? static_cast<uint64_t>(physicalStart) + (virtualEnd - virtualStart)
                             : 0;
    // The range is where the bytes are stored, not their virtual place. With virtual
    // 0x5000-0x5800, physical start 0x3000 and physical end 0, it is 0x3000-0x3800. An end of 0
    // from an empty virtual range makes add drop the entry.
    scan.add(physicalStart, end, SpaceKind::FileEntry, e);
  }

  // A map that only an alternate scene header's map list names is as
  // occupied as one of the main list.
  for (uint32_t s = 0; s < static_cast<uint32_t>(SCENE_COUNT); ++s) {
    if (!scenes[s].Readable) continue;
    uint32_t sceneStart = scenes[s].Start, sceneEnd = 0, listOff = 0, failOff = 0;
    // Only the start was kept, so the entry is read again for its end; the read succeeds because
    // Readable was set from the same words.
    scan.words(SCENE_TABLE_OFF + static_cast<uint64_t>(SCENE_ENTRY_SIZE) * s, 0, 4, sceneStart, sceneEnd);
    // The empty-scene test comes first because the file size passed below is sceneEnd -
    // sceneStart, which would wrap for an end before the start.
    if (sceneEnd <= sceneStart || !lastAltHeaderListCommand(Image, sceneStart, listOff, failOff) || listOff == 0) {
      continue;
    }
    std::vector<uint32_t> headers;
    // The result is ignored on purpose: headers accepted before an unreadable word are still in
    // the list and their maps still count.
    readAltHeaderList(Image, sceneStart, sceneEnd - sceneStart, listOff, SCENE_SEGMENT, headers, failOff);
    for (uint32_t header : headers) {
      MapListCommand maps;
      // An accepted header is an offset in the scene file, and so is its map list offset, so both
      // are added to the scene's start.
      if (!findMapListCommand(Image, sceneStart + header, MapListRule::First, maps, failOff) || !maps.Present) {
        continue;
      }
      for (uint32_t m = 0; m < maps.Count; ++m) {
        uint32_t start = 0, end = 0;
        const uint64_t entry = static_cast<uint64_t>(sceneStart) + maps.ListOff + MAP_ENTRY_SIZE * m;
        if (!scan.words(entry, 0, 4, start, end)) break;
        scan.add(start, end, SpaceKind::AlternateMap, m, s);
      }
    }
  }
  return space;
}

std::string rangeName(const OccupiedRange& Range) {
  const std::string number = std::to_string(Range.Number);
  switch (Range.Kind) {
    case SpaceKind::BootCode:
      return "the cartridge header and boot code";
    case SpaceKind::FileTable:
      return "the file table";
    case SpaceKind::ActorTable:
      return "the actor table";
    case SpaceKind::ObjectTable:
      return "the object table";
    case SpaceKind::SceneTable:
      return "the scene table";
    case SpaceKind::Scene:
      return "scene " + number;
    case SpaceKind::Map:
      return "map " + number + " of scene " + std::to_string(Range.Scene);
    case SpaceKind::ActorFile:
      return "actor table entry " + number + "'s file";
    case SpaceKind::ObjectFile:
      return "object table entry " + number + "'s file";
    case SpaceKind::FileEntry:
      return "file table entry " + number;
    case SpaceKind::AlternateMap:
      return "map " + number + " of scene " + std::to_string(Range.Scene) + " (an alternate scene header's map list)";
  }
  // Reached only by a value that is none of the enumerators.
  return "an occupied range";
}

// The pointer leads into Space.Ranges and holds only while that vector is unchanged. A Size of 0
// still matches a range that has Start strictly inside it.
const OccupiedRange* findOverwritten(const RomSpace& Space, uint64_t Start, uint64_t Size, uint64_t FreedStart,
                                     uint64_t FreedEnd) {
  const uint64_t end = Start + Size;
  for (const OccupiedRange& range : Space.Ranges) {
    if (range.Start >= end || Start >= range.End) continue;
    // A range that sticks out of the freed bytes at either end still counts. With FreedStart and
    // FreedEnd both 0 nothing is passed over, since no stored range is empty.
    if (range.Start >= FreedStart && range.End <= FreedEnd) continue;
    return &range;
  }
  return nullptr;
}

std::string overwriteLine(uint64_t Start, uint64_t Size, const OccupiedRange& Range) {
  return "the new map (" + hexUpper(Size) + " bytes at " + hexUpper(Start) + ") would overwrite " + rangeName(Range) +
         " (" + hexUpper(Range.Start) + "-" + hexUpper(Range.End) + ")";
}

std::vector<std::pair<size_t, size_t>> partialOverlaps(const RomSpace& Space) {
  const std::vector<OccupiedRange>& ranges = Space.Ranges;
  std::vector<size_t> order(ranges.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorting indices leaves Ranges alone, so the pairs can still name list positions. The order
  // among equal starts does not matter: one such range holds the other, and the pair is skipped
  // either way.
  std::sort(order.begin(), order.end(), [&](size_t A, size_t B) { return ranges[A].Start < ranges[B].Start; });
  std::vector<std::pair<size_t, size_t>> found;
  for (size_t i = 0; i < order.size(); ++i) {
    const OccupiedRange& first = ranges[order[i]];
    // Only ranges that start before this one ends can meet it.
    for (size_t j = i + 1; j < order.size() && ranges[order[j]].Start < first.End; ++j) {
      const OccupiedRange& second = ranges[order[j]];
      // 0x100-0x200 with 0x180-0x280 is reported, while 0x100-0x200 with 0x180-0x200 is nested and
      // skipped.
      const bool firstHoldsSecond = first.Start <= second.Start && second.End <= first.End;
      const bool secondHoldsFirst = second.Start <= first.Start && first.End <= second.End;
      if (firstHoldsSecond || secondHoldsFirst) continue;
      found.emplace_back(std::min(order[i], order[j]), std::max(order[i], order[j]));
    }
  }
  // The sweep finds pairs by address, so they are sorted again into list order.
  std::sort(found.begin(), found.end());
  return found;
}
