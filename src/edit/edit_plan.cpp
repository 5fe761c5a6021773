/*
 * Compares the old map, still in the image, with its rebuilt copy, and groups planned pointer
 * writes by word; neither buffer is changed. The header walk yields the changed commands, and the
 * list comparison takes them as input so that a command's bytes neither start nor end a range. For
 * an edit in place, both comparisons must run before the rebuilt map overwrites the old one, or
 * they would find nothing. The grouping depends on neither and reads just the writes.
 */
#include "edit_plan.h"

#include <algorithm>

#include "rom_layout.h"

std::vector<CommandChange> changedCommands(const DynamicArray& Image, const LevelInfo& Level, uint32_t HeaderOff,
                                           const DynamicArray& NewMap) {
  std::vector<CommandChange> changes;
  const uint32_t start = Level.MapOff[0];
  const uint8_t* image = Image.getAddress();
  const uint8_t* rebuilt = NewMap.getAddress();
  if (image == nullptr || rebuilt == nullptr) return changes;
  uint32_t failOff = 0;
  // The rebuild checked that this header ends inside the map, and the new
  // map begins with the old one's bytes.
  walkHeader(
      Image, start + HeaderOff, Level.MapOff[1],
      [&](uint32_t At, uint8_t) {
        const uint32_t fileOff = At - start;
        // Summed in 64 bits, so a large offset cannot wrap and pass the test; the reads from
        // rebuilt below rely on it.
        if (static_cast<uint64_t>(fileOff) + COMMAND_SIZE > NewMap.getSIZE()) return false;
        if (std::equal(image + At, image + At + COMMAND_SIZE, rebuilt + fileOff)) return true;
        CommandChange change;
        change.FileOff = fileOff;
        std::copy_n(image + At, COMMAND_SIZE, change.Old.begin());
        std::copy_n(rebuilt + fileOff, COMMAND_SIZE, change.New.begin());
        changes.push_back(change);
        return true;
      },
      failOff);
  return changes;
}

std::vector<ByteChange> changedListBytes(const DynamicArray& Image, const LevelInfo& Level, const DynamicArray& NewMap,
                                         const std::vector<CommandChange>& Commands) {
  std::vector<ByteChange> changes;
  const uint32_t start = Level.MapOff[0];
  const uint32_t size = NewMap.getSIZE();
  // One index serves both maps below, so their sizes must match. An empty result can therefore
  // also mean that the maps were not comparable.
  if (Level.MapOff[1] - start != size || !inImage(Image, start, size)) return changes;
  const uint8_t* old = Image.getAddress() + start;
  const uint8_t* rebuilt = NewMap.getAddress();
  const auto isCommand = [&](uint32_t At) {
    return std::any_of(Commands.begin(), Commands.end(),
                       [&](const CommandChange& C) { return At >= C.FileOff && At < C.FileOff + COMMAND_SIZE; });
  };
  const auto differs = [&](uint32_t At) { return old[At] != rebuilt[At] && !isCommand(At); };
  constexpr uint32_t kGap = 16;
  for (uint32_t at = 0; at < size; ++at) {
    if (!differs(at)) continue;
    uint32_t last = at;
    // The limit moves along with last. After a change at 10, one at 26 joins the range (15
    // unchanged bytes between), while one at 27 starts a new range.
    for (uint32_t next = at + 1; next < size && next <= last + kGap; ++next) {
      if (differs(next)) last = next;
    }
    changes.push_back({start + at, std::vector<uint8_t>(old + at, old + last + 1),
                       std::vector<uint8_t>(rebuilt + at, rebuilt + last + 1)});
    at = last;
  }
  return changes;
}

std::vector<PlannedWord> plannedWords(const std::vector<PointerWrite>& Writes) {
  std::vector<PlannedWord> words;
  for (const PointerWrite& write : Writes) {
    auto same = std::find_if(words.begin(), words.end(), [&](const PlannedWord& W) { return W.Off == write.Off; });
    if (same == words.end()) {
      // Every write was planned on the image before the edit: the first
      // one's old value is the word's.
      words.push_back(PlannedWord{write.Off, write.Old, write.New, {}});
      // push_back may have moved the vector's storage, so the iterator is taken again.
      same = words.end() - 1;
    }
    same->New = write.New;  // later writes win
    same->Sites.push_back(write);
  }
  return words;
}
