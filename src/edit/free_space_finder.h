// Choosing where the new map goes when the user gives no offset: past the
// highest end that the ROM's tables name.
#pragma once

#include <cstdint>
#include <ostream>

#include "run_records.h"
#include "stage_result.h"

// True when a new map of Size bytes placed at Off ends inside the image
// (Off + Size <= image size, computed without wrapping).
bool mapFitsAt(uint64_t Off, const DynamicArray& Image, uint64_t Size);
inline bool mapFitsAt(uint64_t Off, const DynamicArray& Image, const DynamicArray& NewMap) {
  return mapFitsAt(Off, Image, NewMap.getSIZE());
}

// The finder's scan: raises Off past every end that the scene table (scenes
// 0 to 108), the scenes' first map lists, the actor, object and file tables
// name, with the 16-byte margin. Sums are taken in 64 bits, so an end near
// 2^32 raises Off beyond any image instead of wrapping to a small offset.
// Prints the scan's lines when Verbose. False (after one line) when a word it
// must read lies outside the image.
bool scanFreeSpace(std::ostream& Out, const DynamicArray& Image, uint64_t& Off, bool Verbose);

// The finder's three lines when there is no room.
void reportNoRoom(std::ostream& Out);

// The finder for a new map of NewSize bytes replacing the map in Level:
// Done with Off set, NoRoom (its three lines printed; a result at which the
// new map would not end inside the image is no room too), or OutsideImage
// (one line) when a header or map list it scans lies outside the image.
// The scan starts from the value Off holds (0 for a fresh place).
StageResult findPlace(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                      uint64_t NewSize, uint32_t& Off);
