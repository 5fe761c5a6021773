// What one edit of a run asks, as a value: the scene, map and header it
// names and what it does to the header's lists (add, remove, set), and the
// making of the header's new lists from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "list_edit.h"
#include "list_kinds.h"
#include "object_needs.h"
#include "refusal.h"
#include "rom_info.h"

// gave them.
struct PlaceNumber {
  int32_t Value = 0;  // for the pipeline: the nearest 32-bit number
  std::string Shown;  // for messages: the number as given, without leading zeros
};
struct AskedPlace {
  PlaceNumber Scene;
  PlaceNumber Map;
  PlaceNumber Header{-1, "-1"};
};

// Adds actor entries (placeholders, or the entries given) and object
// numbers; with Needs, also the objects the new actors need that the list
// lacks.
struct AddEdit {
  std::vector<ActorEntry> Actors;
  bool Placeholders = false;
  std::vector<uint16_t> Objects;
  bool HasNeeds = false;
  ObjectNeeds Needs;
  // Entry k true: actor k's y is to be the floor height at its x and z (the
  // collision of the edited header's scene header). Empty: none is.
  std::vector<bool> OnFloor = {};
};

// Removes actor entries by index (as `info` numbers them), object numbers,
// or both in one edit.
struct RemoveEdit {
  std::vector<int64_t> Actors;
  std::vector<uint16_t> Objects;
  bool AllSharingHeaders = false;
};

// Changes fields of one actor entry.
struct SetEdit {
  int64_t Actor = 0;
  ActorFields Fields;
  bool AllSharingHeaders = false;
};

using EditKind = std::variant<AddEdit, RemoveEdit, SetEdit>;

// One edit of a run. Path is where a plan names it ("edits[3].remove"); a
// request with a path has its refusals name the first element at fault
// ("actors[1]"), as a plan's paths do. Empty for a subcommand's one edit.
struct EditRequest {
  AskedPlace Place;
  EditKind What;
  bool HasOffset = false;
  uint64_t Offset = 0;
  std::string Path;
};

// "the main header" or "alternate header 1".
std::string headerName(int32_t Header);

// Whether a request changes the list of Kind for certain (the header must
// have it), and whether it edits a shared list for every header that uses
// it.
bool changesList(const EditRequest& Request, const ListKind& Kind);
bool editsAllSharingHeaders(const EditRequest& Request);

// Makes the header's new lists from Lists (as the requests before it left
// them), recording each change in Changes. Returns the refusal, of one
// line, when it refuses; its Element then names the element at fault
// ("actors[0]", "needs"; empty for the request as a whole). Where names
// the header in the refusals ("the main header of map 1 of scene 5").
std::optional<Refusal> makeNewLists(const EditRequest& Request, const std::string& Where, HeaderContents& Lists,
                                    ListChanges& Changes);
