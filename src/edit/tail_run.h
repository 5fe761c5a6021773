// The tail run of a map: the lists at its end that an edit may lay out anew.
// The lists the subcommands append go at the map's end; when an edit must
// move a list that lies there, the lists at the end are written again,
// compactly, instead of leaving the old list behind as zeros.
#pragma once

#include <cstdint>
#include <vector>

#include "image_buffer.h"

// One list of the tail run: its bytes, and every list command (of any
// header) that names exactly these bytes.
struct TailList {
  uint8_t Code = 0;                // a kind's command code (kListKinds)
  uint32_t Off = 0;                // file offset in the map
  uint32_t Bytes = 0;              // count x entry size
  std::vector<uint32_t> Commands;  // file offsets of the list commands
};

// [Start, End) of the map: End is the map's size; Start == End when the run
// is empty. Lists in file order.
struct TailRun {
  uint32_t Start = 0;
  uint32_t End = 0;
  std::vector<TailList> Lists;
};

// The longest suffix of the map at [MapStart, MapEnd) of Bytes in which
// every byte lies inside an actor or object list that a list command of one
// of the map's headers (mapHeaderOffsets) names, or is zero padding of at
// most 15 bytes between or after such lists, and into which nothing else
// points: no other command of any header, no header's own commands, and not
// the alternate header list. Lists that overlap without being the same list
// end it (it starts after them); a list several commands name is one list.
// A header whose walk leaves the map leaves the run empty.
TailRun findTailRun(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd);

// The run's list at file offset Off of Bytes bytes, or null.
const TailList* tailListAt(const TailRun& Run, uint32_t Off, uint32_t Bytes);

// Where re-laying the run puts a list that follows the bytes laid so far
// (which end at Cursor), old one at Off: it stays where it is when that
// overlaps nothing and leaves at most 15 bytes of padding, otherwise it goes
// to the next multiple of 16.
uint32_t relaidOffset(uint32_t Cursor, uint32_t Off);

// The bound a sequence of edits keeps: a map of OldSize bytes whose lists do
// not overlap is, after the edits, at most OldSize plus the sizes of its
// lists that lie past OldSize (end past it), each rounded up to 16; a list
// several headers name counts once. True when the map at [MapStart, MapEnd)
// of Bytes keeps it.
bool mapKeepsSizeBound(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd, uint32_t OldSize);

// True when two lists of the map at [MapStart, MapEnd) of Bytes overlap
// without being the same list.
bool mapListsOverlap(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd);
