// An edit of one header's lists, whole: `add`, `remove` and `set` each make
// the header's new actor and object lists from its old ones, and the map
// rebuild below writes each new list where it belongs. A list that is no
// longer than the old one, and that no other header reads, is rewritten in
// place; one that grows, or that another header shares, is appended to the
// map (copy on write: only the edited header is repointed), and the map then
// moves as for any add. A list that must move, or that shrinks, and lies in
// the map's tail run (tail_run.h) re-lays the run instead, so that no list
// is left behind in the map as zeros.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "actor_entry.h"
#include "list_kinds.h"
#include "list_readers.h"
#include "refusal.h"
#include "rom_info.h"
#include "run_records.h"
#include "stage_result.h"

// The fields `set` changes; those left out keep their values.
struct ActorFields {
  std::optional<uint16_t> Number;
  std::optional<uint16_t> Variable;
  std::optional<std::array<int16_t, 3>> Position;
  std::optional<std::array<int16_t, 3>> Rotation;
  // Position's y is to be the floor height at its x and z (the edit takes
  // it from the collision of the edited header's scene header).
  bool PositionOnFloor = false;
  bool any() const { return Number || Variable || Position || Rotation; }
};

struct RemovedActor {
  int32_t Index = 0;  // in the list before the edit
  ActorEntry Entry;
};
struct ChangedActor {
  int32_t Index = 0;
  ActorEntry Old;
  ActorEntry New;
};

// A y an edit took from the floor: the floor height Y at (X, Z).
struct FloorTaken {
  int16_t X = 0;
  int16_t Z = 0;
  int16_t Y = 0;
  bool operator==(const FloorTaken&) const = default;
};

// What an edit does to a header's lists, each kind in the records its
// entries use.
struct ListChanges {
  std::vector<ActorEntry> AddedActors;
  bool Placeholders = false;  // the added actors are placeholder entries
  std::vector<uint16_t> AddedObjects;
  // How many of AddedObjects (the last ones) are there because an added
  // actor needs them.
  size_t NeededObjects = 0;
  std::vector<RemovedActor> RemovedActors;
  std::vector<uint16_t> RemovedObjects;
  std::vector<ChangedActor> ChangedActors;
  // The heights the added or changed actors took from the floor, in order.
  std::vector<FloorTaken> Floors;

  // Whether the edit changes the list of Kind, and how many entries of it
  // it adds.
  bool changes(const ListKind& Kind) const;
  size_t added(const ListKind& Kind) const;
};

// The placeholder entry: actor 0x0008, variable 0x000C, all else 0.
ActorEntry placeholderActor();

// Each operation changes Lists and records itself in Changes, or returns
// the refusal (one line) and changes nothing. Where names the header in the
// refusals: "the main header of map 1 of scene 5", "alternate header 0 of
// map 1 of scene 5".
// The header must have the list (headerListOutcome); a list passing 255
// entries is for the session to refuse, so adding actors is never refused.
void addActors(HeaderContents& Lists, ListChanges& Changes, const std::vector<ActorEntry>& Actors, bool Placeholders);
// Refuses an object that is in the list already or given twice.
std::optional<Refusal> addObjects(HeaderContents& Lists, ListChanges& Changes, const std::vector<uint16_t>& Objects,
                                  const std::string& Where);
// Indices as `info` shows them, each existing and given once; the others
// keep their order.
std::optional<Refusal> removeActors(HeaderContents& Lists, ListChanges& Changes, const std::vector<int64_t>& Indices,
                                    const std::string& Where);
// Object numbers, each in the list and given once.
std::optional<Refusal> removeObjects(HeaderContents& Lists, ListChanges& Changes, const std::vector<uint16_t>& Objects,
                                     const std::string& Where);
std::optional<Refusal> setActor(HeaderContents& Lists, ListChanges& Changes, int64_t Index, const ActorFields& Fields,
                                const std::string& Where);

// "map 1 of scene 5 has 5 actors, numbered 0 to 4" (Where "the main header
// of map 1 of scene 5"), "alternate header 0 of map 1 of scene 5 has no
// actors".
std::string actorCountLine(const std::string& Where, size_t Count);

// Where the rebuild put one changed list.
struct ListPlacement {
  bool Changed = false;
  bool InPlace = false;
  // Another header still reads bytes of the old list: they were left as
  // they are.
  bool OldKept = false;
  uint32_t OldOff = 0;  // file offsets in the map
  uint32_t OldBytes = 0;
  uint32_t NewOff = 0;
  uint32_t NewBytes = 0;
  // The headers (file offsets) whose list command now names the new list:
  // the edited one, and with the sharing headers' consent the others that
  // used the old list.
  std::vector<uint32_t> Headers;
  // The other headers that read bytes of the old list and keep reading it.
  std::vector<uint32_t> OtherUsers;
  // What else reads bytes of the old list (list_readers.h): it is kept.
  std::vector<ListReader> OtherReaders;
  // The list lay in the map's tail run, which was re-laid with it.
  bool InTail = false;
};

// A list of the tail run that re-laying moved: its old and new file
// offsets, and its bytes (the new list's, for an edited one).
struct RelaidList {
  uint8_t Code = 0;  // a kind's command code (kListKinds)
  uint32_t OldOff = 0;
  uint32_t NewOff = 0;
  uint32_t Bytes = 0;
  bool operator==(const RelaidList&) const = default;
};

struct EditedMap {
  // Where each kind's list went (Changed false: the edit left it alone).
  PerKind<ListPlacement> Lists;
  // No list was appended and the map keeps its size: it keeps its place.
  bool InPlace = false;
  // The tail run was re-laid (tail_run.h): [TailStart, TailEnd) of the old
  // map, the lists in it that moved, and where the re-laid map ends.
  bool Relaid = false;
  uint32_t TailStart = 0;
  uint32_t TailEnd = 0;
  std::vector<RelaidList> Moved;
  uint32_t NewEnd = 0;  // where the re-laid run's last list ends
  // Why buildEditedMap refused an edit of a shared list: its one line
  // without where the header is.
  std::optional<Refusal> Why;
};

// How the rebuild may place the new lists.
struct ListRules {
  // Edit a shared list for every header that uses it (their list commands
  // must all name the same list).
  bool AllSharingHeaders = false;
  // Append even a list that could be rewritten in place (the map is moved to
  // the user's offset).
  bool Append = false;
};

// Builds the new map file in Map from the header's new lists (those that
// Changes says change): in place, or appended to the map, each appended list
// at a file offset that is a multiple of 16 (actors first), with zero
// padding between. When a list that must move, or that shrinks, lies in the
// map's tail run (tail_run.h), the run is re-laid instead: its lists are
// written again in their order, the edited one in its new form, each where
// relaidOffset puts it, every command that names one repointed, and the map
// ends where the run then ends (keeping its size when at most 15 bytes
// less). A copy for the edited header of a list that others read, and a
// list that moves from before the run, go after the run. Nothing before the
// run moves. Refuses, with one line on standard output, what the list
// rebuild refuses (a damaged map), a map that would pass 0xFFFFFF bytes,
// and, with AllSharingHeaders, a sharing header whose list command names
// another list, or a list that something other than same-kind lists reads
// (otherListReaders; their line goes to Placed.Why instead). A list
// that anything else reads is never rewritten in place or cleared. Sets
// Level.MAP_SIZE (the old map's size) and Level.OldListKept. Done, Refused
// or NoMemory.
StageResult buildEditedMap(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image,
                           const HeaderContents& Lists, const ListChanges& Changes, const ListRules& Rules,
                           EditedMap& Placed, DynamicArray& Map);
