// The edits that one run (or one plan) makes to one header's lists are
// combined into the lists' final entries before the lists are placed: a
// plan that removes two actors and adds one rewrites a list in place,
// where placing each edit on its own would have grown the list in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "list_edit.h"
#include "rom_info.h"
#include "run_records.h"

// One header's lists as the run's edits so far leave them, not yet placed.
struct PendingHeader {
  uint32_t HeaderOff = 0;
  HeaderContents Lists;
  ListChanges Combined;  // every change the edits made, in order
  ListRules Rules;
  // Nothing but the header itself reads its lists: its edits may be placed
  // after those of other headers that are alone as well.
  bool Alone = false;
  size_t FirstEdit = 0;  // the first of its edits among the map's header edits
  size_t FirstStep = 0;  // the run's step that made it
  std::string Where;     // "the main header of map 1 of scene 5"
  // The choices and what the analysis learned of the header's scene and
  // map when its first edit was made.
  Selection Choice;
  LevelInfo Level{0, 0, 0, 0, 0, 0};
};

// Appends the changes one edit made to those of the edits before it.
void combineChanges(ListChanges& Into, const ListChanges& Step);

// True when no other header, no list of the other kind and nothing else of
// the map at [MapStart, MapEnd) of Bytes reads the actor or object list that
// Level names for the header at file offset HeaderOff.
bool headerListsAlone(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd, uint32_t HeaderOff,
                      const LevelInfo& Level);
