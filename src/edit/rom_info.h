// What an image holds, as `mapgrow info` shows it: the image as a whole, a
// scene's maps, a header's actor and object lists. Only reads the image, and
// prints nothing: the lines of the stages it runs are left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actor_entry.h"
#include "checksum.h"
#include "alternate_header_list.h"
#include "list_kinds.h"
#include "refusal.h"
#include "room_view.h"
#include "run_records.h"

// A header's lists: for each kind, whether the header has a command for it
// and the pointer the command holds, and the entries, each kind in its own
// record (a kind the header has no command for: HasList false, no entries).
struct HeaderContents {
  PerKind<bool> HasList;
  PerKind<uint32_t> ListPointer;  // as the header scan read it (0: none)
  std::vector<ActorEntry> Actors;
  std::vector<uint16_t> Objects;

  // The entries of Kind: how many, and their bytes as the map stores them.
  size_t count(const ListKind& Kind) const;
  std::vector<uint8_t> storedEntries(const ListKind& Kind) const;
  // Takes Count entries of Kind from Bytes (Count x Kind.EntrySize bytes)
  // in place of those held.
  void loadEntries(const ListKind& Kind, const uint8_t* Bytes, size_t Count);
};

// One header of a map, read as `info ROM SCENE MAP --header H` reads it.
struct HeaderOverview {
  int32_t Header = -1;  // -1 the main header, 0 and up the alternate headers
  uint32_t Offset = 0;  // its file offset in the map
  // False when its walk leaves the image or one of its lists does not lie
  // inside it; Problem then says which, and Contents is empty.
  bool Readable = false;
  std::string Problem;
  HeaderContents Contents;  // a list the header does not have: HasList false
  // The segment pointers its list commands hold (0: no such list), for
  // those who ask what else reads a list's bytes.
  PerKind<uint32_t> ListPointer;
};

struct MapOverview {
  int32_t Map = 0;
  bool Readable = false;  // the map list entry lies inside the image
  uint32_t Start = 0;
  uint32_t End = 0;
  // The file offsets of its accepted alternate headers, and beside each its
  // slot (the index of its word in the list); false when the alternate
  // header list could not be read inside the image.
  bool AlternateHeadersReadable = false;
  std::vector<uint32_t> AlternateHeaders;
  std::vector<uint32_t> AlternateHeaderSlots;
  // Only in the overview with maps: the main header, then each accepted
  // alternate header, each readable or not (none when the map list entry is
  // not readable; only the main header when the alternate headers are not).
  std::vector<HeaderOverview> Headers;
  // Only in the overview with maps, for a readable map: its main header's
  // room (room_view.h).
  std::optional<RoomSummary> Geometry;
};

struct SceneOverview {
  int32_t Scene = 0;
  uint32_t Start = 0;  // the scene table entry
  uint32_t End = 0;
  // False when the scene's main header or its alternate header list could
  // not be read inside the image; Maps and AlternateHeaders are then 0.
  bool Readable = false;
  int32_t Maps = 0;              // the count of the map list the edit uses
  int32_t AlternateHeaders = 0;  // the scene's accepted alternate headers
  // Only in the overview with maps, for a readable scene: each map of its
  // list, as readMapOverviews reads it, with its headers' contents.
  std::vector<MapOverview> MapDetails;
};

struct RomOverview {
  uint32_t ImageSize = 0;
  ChecksumState Checksum;
  std::vector<SceneOverview> Scenes;  // 0 to 109
  // The finder's scan over the whole image (margin included), or its
  // fallback offset when nothing raised it; FinderReadable false when a word
  // it reads lies outside the image.
  bool FinderReadable = false;
  uint64_t FinderOffset = 0;
  uint64_t FreeBytes = 0;  // from FinderOffset to the image's end
};

// The whole image; WithMaps also reads every readable scene's maps and each
// map's headers (`info ROM --all`), in the same one pass over the scenes.
RomOverview readRomOverview(const DynamicArray& Image, bool WithMaps = false);

// One scene's overview (scene 0 to 109).
SceneOverview readSceneOverview(const DynamicArray& Image, int32_t Scene);

// The maps of a scene whose lookup (getMapPtr) filled level.
std::vector<MapOverview> readMapOverviews(const DynamicArray& Image, const Selection& Choice, const LevelInfo& Level);

// Reads the headers of one of those maps into Map.Headers (see there), with
// the scene lookup of Scene in level.
void readMapHeaders(const DynamicArray& Image, int32_t Scene, const LevelInfo& Level, MapOverview& Map);

// The actor and object lists of the header the map header scan (getActObjPtr)
// read into level, into Contents. Empty when they were read; otherwise which
// list does not lie inside the image ("The actor list of 3 entries at 1f40
// does not lie inside the ROM image"), and Contents is empty.
std::optional<Refusal> readHeaderContents(const DynamicArray& Image, const LevelInfo& Level, HeaderContents& Contents);
