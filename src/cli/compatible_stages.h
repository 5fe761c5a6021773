// The edit's stages under the names and results they have always had, as the
// compatible front ends call them: each runs the engine's stage with the
// console as its report stream, and turns its result into the int, the
// buffer without a block or the offset of 0 that callers rely on.
#pragma once

#include <cstdint>

#include "run_records.h"

// Scene lookup (lookUpScene): 0, or kOutsideImage.
int getMapPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER);

// The map's alternate headers (readMapAlternateHeaders): 0 when at least one
// header was accepted, -1 when none was (no message), kOutsideImage when
// something lies outside the image.
int getAlternateHeaderList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER);

// Map header scan (scanMapHeader): 0, or kOutsideImage.
int getActObjPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER);

// The same two as the edit's stages have always been called: getActObjList
// returns 0 when built (LIST_BUFFER without a block means no memory) and -1
// on a refusal (message printed); moveActObjList leaves MAP_BUFFER without a
// block on any failure.
int getActObjList(Selection Choice, LevelInfo TEMP, const DynamicArray& BUFFER, DynamicArray& LIST_BUFFER);

void moveActObjList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
                    DynamicArray& MAP_BUFFER);

// The edit's placement stage as it has always been called: checks that the
// move lies inside the image, plans the repair (the file table's when
// Choice.FileTableFix is 'Y'), and applies it. 0 when done; kOutsideImage
// (one line printed, nothing changed) otherwise.
int moveMapFile(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER, DynamicArray& MAP_BUFFER);

// The same as the edit's stage has always been called: sets
// Choice.InjectionOff to the place for the new map, or to 0 when there is
// none.
void findFreeSpace(Selection& Choice, LevelInfo TEMP, const DynamicArray& BUFFER, DynamicArray& MAP_BUFFER);
