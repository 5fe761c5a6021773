// What the ROM already holds: the occupied ranges of an image, each with a
// name that says what it is. The placement guard refuses a new map that
// would overwrite any of them, and the consistency check reports ranges that
// overlap partly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run_records.h"

// The kinds of occupied range, in the order they are listed.
enum class SpaceKind {
  BootCode,   // the cartridge header and boot code, [0, 0x1000)
  FileTable,  // the fixed tables' own extents
  ActorTable,
  ObjectTable,
  SceneTable,
  Scene,         // each scene file of the scene table
  Map,           // each map of a scene's main map list
  ActorFile,     // each actor table entry's file
  ObjectFile,    // each object table entry's file
  FileEntry,     // each file table entry's stored bytes
  AlternateMap,  // each map of an alternate scene header's map list
};

struct OccupiedRange {
  uint64_t Start = 0;
  uint64_t End = 0;  // just past the last byte; never past the image's end
  SpaceKind Kind = SpaceKind::BootCode;
  uint32_t Number = 0;  // the scene, map or table entry number
  uint32_t Scene = 0;   // for a map, its scene
};

struct RomSpace {
  // Boot code, then the file, actor, object and scene tables, then scenes
  // 0 to 109, maps (by scene, then map), actor table files, object table
  // files and file table entries, lowest number first within each kind, then
  // the maps that the alternate scene headers' map lists name (by scene, then
  // header, then map), each even when the main map list names the same range.
  std::vector<OccupiedRange> Ranges;
};

// Lists the occupied ranges of the image. A table entry that is empty (end
// at or before start) or starts at or past the image's end names nothing in
// this image and is passed over; one that runs past the end is occupied up to
// the end. A scene whose main header cannot be walked inside the image
// contributes only its scene file; only the first map list command of a
// scene header counts, in the main header and in each alternate header the
// alternate-header rule accepts. The scan never fails.
RomSpace scanRomSpace(const DynamicArray& Image);

// "scene 12", "map 2 of scene 12", "file table entry 1131", ...
std::string rangeName(const OccupiedRange& Range);

// The first range, in list order, that the Size bytes at Start would
// overwrite, passing over ranges that lie wholly inside [FreedStart,
// FreedEnd) (the bytes the edit frees); null when there is none.
const OccupiedRange* findOverwritten(const RomSpace& Space, uint64_t Start, uint64_t Size, uint64_t FreedStart,
                                     uint64_t FreedEnd);

// "the new map (0x1A0 bytes at 0xBB08D0) would overwrite scene 12
// (0xBB0800-0xBB1200)"
std::string overwriteLine(uint64_t Start, uint64_t Size, const OccupiedRange& Range);

// The pairs of ranges (indices into Space.Ranges, the lower first, in list
// order) that intersect while neither contains the other. Identical ranges
// (one file named twice) and nested ones are not partial overlaps.
std::vector<std::pair<size_t, size_t>> partialOverlaps(const RomSpace& Space);
