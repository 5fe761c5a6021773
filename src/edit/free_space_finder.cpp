#include "free_space_finder.h"

#include <ostream>
#include <string>

#include "text_format.h"
#include "rom_layout.h"

namespace {

const char* const kNoRoom[] = {
    "This isn't exactly a really advanced free-space-finder...\n",
    "Perhaps you should try to manually specify an injection offset?\n",
    "Not enough space left in ROM!\n",
};

// Raises the running offset past Word, with the finder's margin: only a word
// strictly above the running value (which already holds the margin) counts.
// In 64 bits, so an end near 2^32 cannot wrap to a small offset.
void raiseEnd(uint64_t& InjectionOff, uint64_t Word) {
  if (Word > InjectionOff) InjectionOff = Word + FINDER_MARGIN;
}

// Reads the end word of a table entry into the finder's running offset. The
// name of what was read (Name() gives it) is made only when it lies outside
// the image: the finder reads thousands of words.
template <typename NameOf>
bool raiseWithWord(std::ostream& Out, const DynamicArray& Image, uint32_t Off, uint64_t& InjectionOff, NameOf&& Name) {
  uint32_t word = 0;
  if (!readWord32(Image, Off, word)) {
    reportOutsideImage(Out, Name(), Off);
    return false;
  }
  raiseEnd(InjectionOff, word);
  return true;
}

}  // namespace

bool mapFitsAt(uint64_t Off, const DynamicArray& Image, uint64_t Size) {
  if (Image.getAddress() == nullptr) return false;
  return Off + Size <= Image.getSIZE();
}

bool scanFreeSpace(std::ostream& Out, const DynamicArray& Image, uint64_t& Off, bool Verbose) {
  if (Verbose) {
    Out << "Scanning through scene table for free space...\n";
    Out << "Scanning through map files referenced by scenes for free space...\n";
  }
  for (int32_t s = 0; s < FINDER_SCENE_COUNT; ++s) {
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(s);
    auto scene = [s] { return "scene " + std::to_string(s); };
    uint32_t start = 0;
    if (!readWord32(Image, entry, start)) {
      reportOutsideImage(Out, "The scene table entry of " + scene(), entry);
      return false;
    }
    if (!raiseWithWord(Out, Image, entry + 4, Off, [&] { return "The scene table entry of " + scene(); })) {
      return false;
    }

    // The count and list offset are taken afresh for every scene.
    MapListCommand maps;
    uint32_t failOff = 0;
    if (!findMapListCommand(Image, start, MapListRule::First, maps, failOff)) {
      reportOutsideImage(Out, "A command of the main header of " + scene(), failOff);
      return false;
    }
    if (!maps.Present) continue;
    for (uint32_t m = 0; m < maps.Count; ++m) {
      const uint32_t endWord = start + maps.ListOff + MAP_ENTRY_SIZE * m + 4;
      if (!raiseWithWord(Out, Image, endWord, Off,
                         [&] { return "The end of map " + std::to_string(m) + " in the map list of " + scene(); })) {
        return false;
      }
    }
  }

  if (Verbose) Out << "Scanning through actor table for free space...\n";
  for (uint32_t e = 0; e < ACTOR_TABLE_COUNT; ++e) {
    const uint32_t at = ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * e + TABLE_END_WORD;
    if (!raiseWithWord(Out, Image, at, Off, [e] { return "The end word of actor table entry " + std::to_string(e); })) {
      return false;
    }
  }

  if (Verbose) Out << "Scanning through the object table for free space...\n";
  for (uint32_t e = 0; e < OBJECT_TABLE_COUNT; ++e) {
    const uint32_t at = OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * e + TABLE_END_WORD;
    if (!raiseWithWord(Out, Image, at, Off,
                       [e] { return "The end word of object table entry " + std::to_string(e); })) {
      return false;
    }
  }

  if (Verbose) Out << "Scanning through the general file table for free space...\n";
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
    uint32_t virtualStart = 0;
    uint32_t virtualEnd = 0;
    uint32_t physicalStart = 0;
    uint32_t physicalEnd = 0;
    if (!readWord32(Image, entry, virtualStart) || !readWord32(Image, entry + 4, virtualEnd) ||
        !readWord32(Image, entry + 8, physicalStart) || !readWord32(Image, entry + 12, physicalEnd)) {
      reportOutsideImage(Out, "File table entry " + std::to_string(e), entry);
      return false;
    }
    if (physicalEnd != 0) {
      raiseEnd(Off, physicalEnd);
    } else {
      // The file's size as a 32-bit difference, added in 64 bits.
      const uint64_t EndingOff = static_cast<uint64_t>(physicalStart) + (virtualEnd - virtualStart);
      raiseEnd(Off, EndingOff);
    }
  }
  return true;
}

void reportNoRoom(std::ostream& Out) {
  for (const char* line : kNoRoom) Out << line;
}

StageResult findPlace(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                      uint64_t NewSize, uint32_t& Off) {
  const bool verbose = isDetailed(Choice);
  uint64_t off = Off;
  if (!scanFreeSpace(Out, Image, off, verbose)) return StageResult::OutsideImage;
  if (off - FINDER_MARGIN == Level.MapOff[1]) {
    // The chosen map was the last thing in the ROM: it grows in place.
    off = Level.MapOff[0];
  } else if (off == 0) {
    off = FINDER_FALLBACK_OFF;
  }
  // Every outcome must leave the whole new map inside the image (an offset
  // past 2^32 never does).
  if (!mapFitsAt(off, Image, NewSize)) {
    reportNoRoom(Out);
    return StageResult::NoRoom;
  }
  Off = static_cast<uint32_t>(off);
  if (verbose) Out << "Automated Injection Offset : " << Off << std::endl << std::endl;
  return StageResult::Done;
}
