// The consistency check of an image (`mapgrow check`): what in the image
// disagrees with itself, one finding per fault, each naming what and where.
// Uses the rules the edit itself follows: the map list the scene lookup
// takes, the alternate headers the list rule accepts, the file table entry
// the file table fix finds, the occupied-space model of the placement guard
// and the checksum words the edit writes. Only reads the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_records.h"

enum class FindingKind {
  SceneTableEntry,      // a scene table entry outside the image, or ending before it starts
  AlternateHeaderList,  // an alternate header list that runs outside the image
  HeaderWithoutEnd,     // a header with no end command inside its file
  MapListOutsideScene,  // a map list that does not lie inside its scene file
  MapOutsideImage,      // a map outside the image, or ending before it starts
  ListOverlap,          // an actor list and an object list of one map (any headers) that share bytes
  PartialOverlap,       // two occupied ranges that intersect, neither holding the other
  FileTableEntry,       // a map's file table entry that disagrees with the map list, or is missing
  AlternateMapList,     // an alternate header's map list entry that disagrees with the main one
  ChecksumWords,        // stale checksum words
  MissingObject,        // with a table of what actors need: a header whose actors need an object its list lacks
  BadStream,            // a compressed image's file that does not decode to its entry's size, or a malformed entry
  StoredOverlap,        // files of a compressed image whose stored ranges share bytes
  FileOverlap,          // files of a compressed image whose virtual ranges share bytes
  NoFloor,              // with the floors checked: an actor that stands over no floor of its scene's collision
};

// The actor a finding is about: its header (-1 the main one) and index, and
// where it stands.
struct ActorPlace {
  int32_t Scene = 0;
  int32_t Map = 0;
  int32_t Header = -1;
  uint32_t Index = 0;
  int16_t X = 0;
  int16_t Z = 0;
};

struct Finding {
  FindingKind Kind = FindingKind::SceneTableEntry;
  uint64_t Offset = 0;  // where in the image: the entry, header, list or range at fault
  std::string Text;     // one line, without a line feed
  std::optional<ActorPlace> Actor = std::nullopt;  // for a finding about one actor
};

// Every finding, in the order of the kinds above within each scene, then
// the overlaps, then the checksum words. Empty: the image is consistent.
std::vector<Finding> checkRom(const DynamicArray& Image);

// The kind as scripts see it: "scene_table_entry", "partial_overlap", ...
const char* findingKindName(FindingKind Kind);
