// What an edit changes, in the terms the dry run shows: the new map's place
// and size, the list command the rebuild rewrites, every pointer word the
// apply writes, the bytes it frees and the checksum words.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "checksum.h"
#include "map_repair.h"
#include "run_records.h"

// A command of the edited header whose bytes the rebuilt map changes (the
// list command: its count and its pointer).
struct CommandChange {
  uint32_t FileOff = 0;  // in the map file, the same in the old and the new map
  std::array<uint8_t, 8> Old{};
  std::array<uint8_t, 8> New{};
};

// Bytes of a list that an edit in place rewrites: from the first byte that
// changes to the last, at ROM offset Off.
struct ByteChange {
  uint32_t Off = 0;
  std::vector<uint8_t> Old;
  std::vector<uint8_t> New;
};

// The bytes an edit in place rewrites, comparing the old map in the image
// with the rebuilt one (same size, same place), the changed Commands apart:
// ranges from a changed byte to the last changed byte before 16 unchanged
// ones.
std::vector<ByteChange> changedListBytes(const DynamicArray& Image, const LevelInfo& Level, const DynamicArray& NewMap,
                                         const std::vector<CommandChange>& Commands);

// One pointer word the apply writes, once however many pointers share it
// (the map list of several headers may be one list): its value before and
// after the edit, and every write the repair planned to it, in order.
struct PlannedWord {
  uint32_t Off = 0;
  uint32_t Old = 0;  // before the edit
  uint32_t New = 0;  // after it: the last planned write's value
  std::vector<PointerWrite> Sites;
  // False for a word that already holds what the edit writes there.
  bool changes() const { return Old != New; }
};

// The writes grouped by word, in the order of each word's first write.
std::vector<PlannedWord> plannedWords(const std::vector<PointerWrite>& Writes);

struct EditPlan {
  uint32_t OldStart = 0;  // the old map
  uint32_t OldEnd = 0;
  uint32_t NewOffset = 0;  // the new map
  uint32_t NewSize = 0;
  std::vector<CommandChange> Commands;
  // An edit of whole lists that moved no map: the list bytes it rewrote.
  bool InPlace = false;
  std::vector<ByteChange> ListBytes;
  std::vector<PointerWrite> Writes;  // as the repair planned them, a word maybe more than once
  std::vector<PlannedWord> Words;    // Writes, one entry per word
  bool FileTableFixed = false;       // asked for
  bool FileEntryFound = false;
  // The parts of the old map that the new one does not cover.
  std::vector<std::pair<uint64_t, uint64_t>> Freed;
  Checksum OldChecksum{};
  Checksum NewChecksum{};
  bool ChecksumRecomputed = false;
  // The words on disk differ after the edit: recomputed words may come out
  // the same as before.
  bool ChecksumChanged = false;
};

// The commands of the header at file offset HeaderOff of the map in Level
// that the rebuilt map NewMap changes. The image must still hold the old map:
// the pipeline records them at placement.
std::vector<CommandChange> changedCommands(const DynamicArray& Image, const LevelInfo& Level, uint32_t HeaderOff,
                                           const DynamicArray& NewMap);
