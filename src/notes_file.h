// The notes file: one record per successful run, appended to
// Scene<s>_Map<m>.dat in the directory of the tool's own executable.
#pragma once

#include <string>

#include "run_records.h"

// The notes file's path for this run: the directory part of argv_0 (up to
// and including its last '/', nothing when it has none) followed by
// "Scene<s>_Map<m>.dat", the numbers in decimal.
std::string notesFileName(const char* argv_0, const Selection& Choice);

// Appends the run's record. Prints "Writing useful information to <path>"
// when Choice.Verbose is 'Y'. A notes file that cannot be written is reported
// in one line on standard error; the run still counts as a success.
void getNotes(const char* argv_0, Selection Choice, LevelInfo TEMP, const DynamicArray& MAP_BUFFER);
