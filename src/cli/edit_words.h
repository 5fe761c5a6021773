// An edit in words, as the plan, the summary and the JSON of add, remove,
// set and apply say it: what each header edit does, and what each pointer
// word it writes is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit_description.h"
#include "rom_run.h"

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& Parts);

// One header's edits in words: "add 3 placeholder actors to the main header
// of map 0 of scene 5"; past: "added ...".
std::string headerEditWords(const MapEdit& Edit, const HeaderEdit& Header, bool Past);

// The edit in words: "add 3 placeholder actors to the main header of map 0
// of scene 5", "remove actor 2 from ...", "change actor 0 of ...: position
// (0, 100, 0)"; past: "added ...".
std::string editWords(const RomRun& Context, bool Past);
// The same for one map's edits: each header edit, joined by "; ".
std::string editWords(const MapEdit& Edit, bool Past);

// What a pointer word is, in words: "start of map 0 in the main header's map
// list", "end of map 1 in the map list shared by the main header and the
// alternate headers at 0x20 and 0x30", "virtual start in file table entry
// 108". A word several pointers share names every one of them.
std::string wordSite(const PlannedWord& Word, int32_t MapNumber);
