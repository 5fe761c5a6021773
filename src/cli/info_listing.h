// What `info` shows, piece by piece: a header's lists in JSON and in
// words (with names from a table, rotations in degrees), the alternate
// headers and their slots, who else reads a header's lists, a map's room in
// four numbers, where a compressed image stores a file, and the rows of
// `info ROM --all`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "name_table.h"
#include "rom_info.h"
#include "list_kinds.h"
#include "rom_layout.h"
#include "rom_run.h"
#include "room_view.h"
#include "subcommand_output.h"
#include "json_output.h"

// How lists are shown: with names from a table (null: none), rotations in
// degrees.
struct ListView {
  const NameTable* Names = nullptr;
  bool Degrees = false;
};

// A header's list of one kind as `info ... --json` gives it, under the
// kind's plural, and beside it the words its entries take: null when the
// header has none (or, not readable, could not be read).
//   actors: each entry's fields as JSON numbers, with "0x..." strings beside
//   the actor number and the variable (and names, with a table);
//   objects: the numbers, then objects_hex with their "0x..." strings and,
//   with a table, object_names (null where the table lacks one).
void addListJson(Json& Document, const ListKind& Kind, bool Readable, const HeaderContents& Contents,
                 const ListView& View);

// A number's name in the text columns: "-" when the table lacks it.
std::string nameText(const ListView& View, NameKind Kind, uint16_t Number);

// The slot of header (-1 the main header) in its file's alternate header
// list, alternate header n in slots[n]: null for the main header.
Json slotJson(const std::vector<uint32_t>& Slots, int32_t Header);

// The header, its file offset and its slot.
Json headerWithSlotJson(int32_t Header, uint32_t FileOffset, const std::vector<uint32_t>& Slots);

// A scene's or map's accepted alternate headers, alternate header n at
// offsets[n] in slot slots[n].
Json alternateHeadersJson(const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& Slots);

// "0x28 (slot 1), 0x40 (slot 2)": alternate headers by file offset, each
// with its slot.
std::string offsetList(const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& Slots);

// One header's list of one kind, where it lies: what the questions below
// about the headers and lists that read its bytes start from.
struct ListAt {
  const ListKind* Kind = &kActorList;
  uint32_t MapStart = 0;
  uint32_t MapEnd = 0;
  uint32_t Header = 0;   // the header's file offset in the map
  uint32_t Pointer = 0;  // its list command's pointer; 0: the header has no such list
  size_t Count = 0;
  // The map's accepted alternate headers by file offset: they name the
  // headers in the answers.
  const std::vector<uint32_t>* Alternates = nullptr;
};

// The chosen header's list of a kind.
ListAt chosenList(const EditContext& Context, const ListKind& Kind);

// The same by number: -1 for the main header, else the alternate header's
// number (the first, when two numbers name one header).
std::vector<int32_t> sharingHeaders(const DynamicArray& Image, const ListAt& List);

// What else reads bytes of the list: lists of the other kind (of any
// header), other headers' commands, the alternate header list; each in
// words.
std::vector<std::string> otherReaders(const DynamicArray& Image, const ListAt& List);

// The keys that say who else reads a header's lists, the same in `info ROM
// SCENE MAP --json` and in every header of `info ROM --all --json`.
void addSharingJson(Json& Document, const DynamicArray& Image, const std::array<ListAt, kListKinds.size()>& Lists);

// The chosen header's lists, one per kind.
std::array<ListAt, kListKinds.size()> chosenLists(const EditContext& Context);

// A map's room in four numbers (null: not read).
Json geometryJson(const std::optional<RoomSummary>& Room);

// The same in words, for the chosen header's line.
std::string geometryText(const RoomSummary& Room);

// The maps of a scene as `info ROM SCENE --json` lists them; with the
// image's headers (`info ROM --all`), each map's headers, their lists and
// who else reads them too.
Json mapJson(const MapOverview& Map, const DynamicArray* WithHeaders, const ListView& View = {});

// Where a compressed image stores the file at a virtual start: "0x...-0x...
// compressed" (or "as is"), "-" when no entry names it.
std::string storedCell(const RomRun& Context, uint32_t Start);

// The same as JSON: start, end and compressed; null when no entry names it.
Json storedJson(const RomRun& Context, uint32_t Start);

// `info ROM --all` for people: one row per header of every map.
std::string headerRows(const RomOverview& Rom);
