// What an edit changes, in the terms the dry run shows: the new map's place
// and size, the list command the rebuild rewrites, every pointer word the
// apply writes, the bytes it frees and the checksum words.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "edit_pipeline.h"

// A command of the edited header whose bytes the rebuilt map changes (the
// list command: its count and its pointer).
struct CommandChange {
  uint32_t FileOff = 0;  // in the map file, the same in the old and the new map
  std::array<uint8_t, 8> Old{};
  std::array<uint8_t, 8> New{};
};

struct EditPlan {
  uint32_t OldStart = 0;  // the old map
  uint32_t OldEnd = 0;
  uint32_t NewOffset = 0;  // the new map
  uint32_t NewSize = 0;
  std::vector<CommandChange> Commands;
  std::vector<PointerWrite> Writes;
  bool FileTableFixed = false;  // asked for
  bool FileEntryFound = false;
  // The parts of the old map that the new one does not cover.
  std::vector<std::pair<uint64_t, uint64_t>> Freed;
  Checksum OldChecksum{};
  Checksum NewChecksum{};
  bool ChecksumRecomputed = false;
};

// The commands of the edited header that the rebuilt map changes: the image
// still holds the old map, so this is called once the new map is built and
// before applyEdit.
std::vector<CommandChange> changedCommands(const Edit& E);

// The plan of an applied edit (E after applyEdit), with the commands taken
// before it.
EditPlan describeEdit(const Edit& E, std::vector<CommandChange> Commands);
