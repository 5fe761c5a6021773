// Placing the new map: the pointer repair's plan (every word it writes, read
// and checked before anything changes) and the apply that copies the map and
// makes those writes.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "run_records.h"
#include "stage_result.h"

// Where a pointer to the moved map lies.
enum class RepairSite {
  MainMapList,       // the entry of the map list of the scene's main header
  AlternateMapList,  // the same entry in an alternate header's map list
  FileTable,         // the map's file table entry
};

// One word that the apply writes.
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
  uint32_t MainEntryOff = 0;     // the main map list's entry of the map
  bool FileTableLooked = false;  // the file table was searched for the map's entry
  bool FileEntryFound = false;
  uint32_t FileEntry = 0;  // its number, from 0
};

// Reads everything the pointer repair follows (the scene's main header, its
// alternate header list and headers, and, with FileTable, the file table)
// for a new map of NewSize bytes at Choice.InjectionOff, and lists the
// writes. Changes nothing. Done, or OutsideImage (one line printed) when
// something it must follow lies outside the image.
StageResult planMapRepair(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                          uint32_t NewSize, bool FileTable, RepairPlan& Plan);

// Leaves only the writes the apply makes: without the file table fix, the
// file table entry's are dropped.
void keepFileTableWrites(RepairPlan& Plan, bool FixFileTable);

// True when the new map (NewMap) fits at Choice.InjectionOff and the old map
// in Level lies inside the image: what the apply needs of the two.
bool moveIsInImage(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                   const DynamicArray& NewMap);

// The apply of a planned move, which cannot fail: clears the old map's
// bytes, copies NewMap to Choice.InjectionOff and makes the plan's writes,
// with the detailed lines when Choice.Verbose is 'Y' and the file table
// fix's line when it found no entry.
void applyMapMove(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, DynamicArray& Image,
                  const DynamicArray& NewMap, const RepairPlan& Plan);
