// Building the enlarged list and the new map file, choosing where the new map
// goes, copying it there and repairing the pointers to it.
//
// Only moveMapFile changes the image, and it checks everything it needs
// before its first write: the stages before it read the old bytes and build
// the new list and map in their own buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "run_records.h"

// Builds the enlarged actor list (ProcedureType 1) or object list (2) in
// LIST_BUFFER: the old entries copied from the image, then Add new ones
// (Choice.NewAct's entries, or the placeholder actor; Choice.NewObj's
// numbers). Before it builds anything it refuses, with one line on standard
// output and result -1, a map whose end lies before its start or outside the
// image, a map longer than 0xFFFFFF bytes, an old list that does not lie
// inside the map file, an edited header that does not end inside the map
// file, and an old list that overlaps its own header.
// Result: 0 when built (LIST_BUFFER without a block means no memory), -1 on
// a refusal or a repeated object number (message printed).
int getActObjList(Selection Choice, LevelInfo TEMP, const DynamicArray& BUFFER,
                  DynamicArray& LIST_BUFFER);

// Builds the new map file in MAP_BUFFER: the old map with its old list's
// bytes zeroed, the new list appended at file offset MAP_SIZE, the edited
// header's list command rewritten. Sets TEMP.MAP_SIZE. MAP_BUFFER without a
// block afterwards means failure (no memory, or a map getActObjList would
// have refused).
void moveActObjList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER,
                    DynamicArray& LIST_BUFFER, DynamicArray& MAP_BUFFER);

// True when a new map of MAP_BUFFER's size placed at Off ends inside the
// image (Off + size <= image size, computed without wrapping).
bool mapFitsAt(uint64_t Off, const DynamicArray& BUFFER, const DynamicArray& MAP_BUFFER);

// The finder's scan: raises Off past every end that the scene table (scenes
// 0 to 108), the scenes' first map lists, the actor, object and file tables
// name, with the 16-byte margin. Sums are taken in 64 bits, so an end near
// 2^32 raises Off beyond any image instead of wrapping to a small offset.
// Prints the scan's lines when Verbose. False (after one line) when a word it
// must read lies outside the image.
bool scanFreeSpace(const DynamicArray& BUFFER, uint64_t& Off, bool Verbose);

// The finder's three lines when there is no room.
void reportNoRoom();

// Free-space finder: sets Choice.InjectionOff to the place for the new map,
// or to 0 when there is none (its three lines printed). A result at which the
// new map would not end inside the image is no room too. Returns 0 with one
// line when a header or map list it scans lies outside the image.
void findFreeSpace(Selection& Choice, LevelInfo TEMP, const DynamicArray& BUFFER,
                   DynamicArray& MAP_BUFFER);

// Where a pointer to the moved map lies.
enum class RepairSite {
  MainMapList,       // the entry of the map list of the scene's main header
  AlternateMapList,  // the same entry in an alternate header's map list
  FileTable,         // the map's file table entry
};

// One word that moveMapFile writes.
struct PointerWrite {
  RepairSite Site = RepairSite::MainMapList;
  uint32_t Which = 0;  // AlternateMapList: the header's file offset; FileTable: the entry number
  uint32_t Word = 0;   // 0 start, 1 end (map lists); 0 to 3 (file table entry)
  uint32_t Off = 0;    // its ROM offset
  uint32_t Old = 0;    // its value before the edit
  uint32_t New = 0;
};

// Every pointer write of a move, in the order they are made (later writes
// win where damaged lists overlap).
struct RepairPlan {
  std::vector<PointerWrite> Writes;
  uint32_t MainEntryOff = 0;   // the main map list's entry of the map
  bool FileEntryFound = false;  // only looked for when the file table is fixed
  uint32_t FileEntry = 0;       // its number, from 0
};

// Reads everything the pointer repair follows (the scene's main header, its
// alternate header list and headers, the file table) for a new map of
// NewSize bytes at Choice.InjectionOff, and lists the writes. Changes
// nothing. Returns 0, or kOutsideImage (one line printed) when something it
// must follow lies outside the image.
int planMapRepair(const Selection& Choice, const LevelInfo& TEMP, const DynamicArray& BUFFER,
                  uint32_t NewSize, RepairPlan& Plan);

// The apply: plans the repair (refusing, before any change, with
// kOutsideImage as planMapRepair does), then clears the old map's bytes,
// copies MAP_BUFFER to Choice.InjectionOff and makes the planned writes: the
// map's entry in the scene's map lists (main and alternate headers) and, when
// Choice.FileTableFix is 'Y', in the file table. Returns 0 when done.
int moveMapFile(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER, DynamicArray& MAP_BUFFER);
