// Building the enlarged list and the new map file. Both only read the image:
// the old list is zeroed in the rebuilt map's own copy, and the image changes
// only when the map is placed (map_repair.h).
#pragma once

#include <cstdint>
#include <ostream>

#include "run_records.h"
#include "stage_result.h"

// Builds the enlarged actor list (ProcedureType 1) or object list (2) in
// List: the old entries copied from the image, then Choice.Add new ones
// (Choice.NewAct's entries, or the placeholder actor; Choice.NewObj's
// numbers). Before it builds anything it refuses, with one line on standard
// output, a map whose end lies before its start or outside the image, a map
// longer than 0xFFFFFF bytes, an old list that does not lie inside the map
// file, an edited header that does not end inside the map file, an old list
// that overlaps its own header, and a repeated object number.
// Done, Refused, or NoMemory (List without a block).
StageResult buildNewList(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                         DynamicArray& List);

// The map and the edited header are safe to rebuild for the list that
// Choice.ProcedureType names (any other procedure: the map and the header
// alone): the map lies inside the image and its size fits a file offset, the
// old list lies inside the map and not over its own header, and the header
// ends inside the map. Prints one line and returns false otherwise.
bool mapIsWorkable(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image);

// Builds the new map file in Map: the old map with its old list's bytes
// zeroed, List appended at file offset MAP_SIZE, the edited header's list
// command rewritten. Sets Level.MAP_SIZE. Done, Refused (a map buildNewList
// would have refused, or no list), or NoMemory; Map is left without a block
// unless Done.
StageResult buildNewMapFile(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image,
                            const DynamicArray& List, DynamicArray& Map);
