// Building the enlarged list and the new map file, choosing where the new map
// goes, copying it there and repairing the pointers to it.
#pragma once

#include <cstdint>

#include "run_records.h"

// Builds the enlarged actor list (ProcedureType 1) or object list (2) in
// LIST_BUFFER and clears the old list's bytes in the image. Before it changes
// anything it refuses, with one line on standard output and result -1, a map
// whose end lies before its start or outside the image, a map longer than
// 0xFFFFFF bytes, an old list that does not lie inside the map file, and an
// edited header that does not end inside the map file.
// Result: 0 when built (LIST_BUFFER without a block means no memory), -1 on
// a refusal or a repeated object number (message printed).
int getActObjList(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER,
                  DynamicArray& LIST_BUFFER);

// Builds the new map file in MAP_BUFFER: the old map, the list appended at
// file offset MAP_SIZE, the edited header's list command rewritten. Sets
// TEMP.MAP_SIZE and clears the old map in the image. MAP_BUFFER without a
// block afterwards means failure (no memory, or a map getActObjList would
// have refused).
void moveActObjList(Selection Choice, LevelInfo& TEMP, DynamicArray& BUFFER,
                    DynamicArray& LIST_BUFFER, DynamicArray& MAP_BUFFER);

// True when a new map of MAP_BUFFER's size placed at Off ends inside the
// image (Off + size <= image size, computed without wrapping).
bool mapFitsAt(uint32_t Off, const DynamicArray& BUFFER, const DynamicArray& MAP_BUFFER);

// Free-space finder: sets Choice.InjectionOff to the place for the new map,
// or to 0 when there is none (its messages printed). It also refuses (0 and
// the three "no room" messages) a result at which the new map would not end
// inside the image, and returns 0 with one line when a header or map list it
// scans lies outside the image.
void findFreeSpace(Selection& Choice, LevelInfo TEMP, DynamicArray& BUFFER,
                   DynamicArray& MAP_BUFFER);

// Copies MAP_BUFFER into the image at Choice.InjectionOff and repairs the
// map's entry in the scene's map lists (main and alternate headers) and, when
// Choice.FileTableFix is 'Y', in the file table. The caller has made sure the
// map fits. Returns 0, or kOutsideImage when a scene header or list it must
// follow lies outside the image (the image is then only partly repaired, in
// memory: the caller must not write it back).
int moveMapFile(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER,
                DynamicArray& MAP_BUFFER);
