// The stale file table entry an edit without the file table fix leaves, and
// its repair. Such an edit moves a map and clears its old bytes, but leaves
// the map's file table entry naming the old range: the moved map then has no
// entry. When exactly one map lacks its entry and exactly one entry could be
// the one it lost, the two are paired, and the entry can be rewritten as the
// file table fix writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"
#include "compression.h"

class DynamicArray;

// A map without a file table entry, paired (when certain) with the stale
// entry that still names its old range.
struct StaleEntryPairing {
  bool Certain = false;
  // Why the pairing is not certain, in one line; empty when it is.
  std::string Reason;
  // How many maps lack an entry (0 too when the file table could not be read).
  uint32_t MapsWithoutEntry = 0;
  // The map without an entry; set whenever exactly one map lacks one.
  bool HasMap = false;
  int32_t Scene = 0;
  int32_t Map = 0;
  uint32_t MapStart = 0;  // its range, as its scene's main map list names it
  uint32_t MapEnd = 0;
  // The stale entry; set only when Certain.
  uint32_t Entry = 0;        // its number in the file table
  uint32_t EntryOffset = 0;  // the ROM offset of its first word
  FileEntry Words;
};

// Pairs the map without an entry with its stale entry. The maps are those
// the consistency check looks at (each readable scene's main map list; one
// without an entry is one whose start no entry's virtual start equals). The
// candidate entries name a file (virtual end past virtual start) whose
// virtual range meets no map that any scene's main or alternate map list
// names, whose stored bytes lie inside the image and read as zeros (the
// edit cleared the old map), and that is no larger than the map. Certain:
// exactly one map without an entry and exactly one candidate. Only reads
// the image.
StaleEntryPairing pairStaleFileEntry(const DynamicArray& Image);

// One word the repair writes: where, what is there, what it becomes.
struct WordWrite {
  uint32_t Offset = 0;
  uint32_t Old = 0;
  uint32_t New = 0;
};

// The repair of a certain pairing: the entry's four words (virtual start,
// virtual end, physical start, physical end) rewritten to the map's start,
// its end, its start and 0, as the file table fix writes them; then the
// checksum words, since the file table lies in the checksummed area.
struct StaleEntryRepair {
  std::vector<WordWrite> Writes;  // the four entry words, in order
  // The checksum words before and after the writes; Summed false when the
  // image cannot be summed (not big-endian, or too short) and the words are
  // left alone.
  bool Summed = false;
  Checksum OldChecksum{};
  Checksum NewChecksum{};
};

// Plans the repair of Pairing on this image. False (Plan cleared) when the
// pairing is not certain or its entry does not lie inside the image. Only
// reads the image.
bool planStaleEntryRepair(const DynamicArray& Image, const StaleEntryPairing& Pairing, StaleEntryRepair& Plan);

// Applies a plan: every write's word must lie inside the image and still
// hold its Old value, or nothing is written and the result is false. Then,
// when Summed, the checksum words are recomputed from the written image.
bool applyStaleEntryRepair(DynamicArray& Image, const StaleEntryRepair& Plan);
