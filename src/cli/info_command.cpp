#include "info_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "actor_entry.h"
#include "command_line_numbers.h"
#include "compressed_run.h"
#include "compression.h"
#include "file_listing.h"
#include "image_order.h"
#include "gap_placement.h"
#include "list_kinds.h"
#include "list_readers.h"
#include "list_sharing.h"
#include "names_option.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "scene_analysis.h"
#include "rom_space.h"
#include "room_view.h"
#include "subcommand_output.h"

namespace {

// How lists are shown: with names from a table (null: none), rotations in
// degrees.
struct ListView {
  const NameTable* Names = nullptr;
  bool Degrees = false;
};

// A number's name in JSON: null when the table lacks it.
Json nameJson(const ListView& view, NameKind kind, uint16_t number) {
  const std::string* name = nameOf(*view.Names, kind, number);
  return name == nullptr ? Json(nullptr) : Json(*name);
}

// A header's actor list as `info ROM SCENE MAP --json` gives it: null when
// the header has none. Numbers stay JSON numbers, with "0x..." strings
// beside the actor number and the variable.
Json actorsJson(const HeaderContents& contents, const ListView& view) {
  if (!contents.HasActorList) return nullptr;
  Json actors = Json::array();
  for (size_t k = 0; k < contents.Actors.size(); ++k) {
    const ActorEntry& a = contents.Actors[k];
    Json actor{{"index", k}, {"number", a.Number}, {"number_hex", hexPadded(a.Number, 4)}};
    if (view.Names != nullptr) actor["name"] = nameJson(view, NameKind::Actor, a.Number);
    actor.update(Json{{"x", a.X}, {"y", a.Y}, {"z", a.Z}, {"rx", a.RX}, {"ry", a.RY}, {"rz", a.RZ}});
    if (view.Degrees) {
      actor.update(Json{{"rx_degrees", rotationDegrees(a.RX)},
                        {"ry_degrees", rotationDegrees(a.RY)},
                        {"rz_degrees", rotationDegrees(a.RZ)}});
    }
    actor.update(Json{{"variable", a.Variable}, {"variable_hex", hexPadded(a.Variable, 4)}});
    actors.push_back(actor);
  }
  return actors;
}

// A number's name in the text columns: "-" when the table lacks it.
std::string nameText(const ListView& view, NameKind kind, uint16_t number) {
  const std::string* name = nameOf(*view.Names, kind, number);
  return name == nullptr ? "-" : *name;
}

Json objectsJson(const HeaderContents& contents) {
  return contents.HasObjectList ? Json(contents.Objects) : Json(nullptr);
}

// The object list's "0x..." strings and, with a table, names (null where
// the table lacks one): objects_hex and object_names beside objects.
void addObjectWords(Json& json, bool readable, const HeaderContents& contents, const ListView& view) {
  const bool has = readable && contents.HasObjectList;
  Json hex = Json::array(), names = Json::array();
  for (uint16_t object : contents.Objects) {
    hex.push_back(hexPadded(object, 4));
    if (view.Names != nullptr) names.push_back(nameJson(view, NameKind::Object, object));
  }
  json["objects_hex"] = has ? hex : Json(nullptr);
  if (view.Names != nullptr) json["object_names"] = has ? names : Json(nullptr);
}

// The slot of header (-1 the main header) in its file's alternate header
// list, alternate header n in slots[n]: null for the main header.
Json slotJson(const std::vector<uint32_t>& slots, int32_t header) {
  if (header < 0 || static_cast<size_t>(header) >= slots.size()) return nullptr;
  return slots[static_cast<size_t>(header)];
}

// The header, its file offset and its slot.
Json headerWithSlotJson(int32_t header, uint32_t fileOffset, const std::vector<uint32_t>& slots) {
  Json json = headerJson(header, fileOffset);
  json["slot"] = slotJson(slots, header);
  return json;
}

// A scene's or map's accepted alternate headers, alternate header n at
// offsets[n] in slot slots[n].
Json alternateHeadersJson(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& slots) {
  Json headers = Json::array();
  for (size_t k = 0; k < offsets.size(); ++k) {
    headers.push_back(headerWithSlotJson(static_cast<int32_t>(k), offsets[k], slots));
  }
  return headers;
}

// "0x28 (slot 1), 0x40 (slot 2)": alternate headers by file offset, each
// with its slot.
std::string offsetList(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& slots) {
  std::string text;
  for (size_t k = 0; k < offsets.size(); ++k) {
    text += (text.empty() ? "" : ", ") + hexUpper(offsets[k]);
    if (k < slots.size()) text += " (slot " + std::to_string(slots[k]) + ")";
  }
  return text;
}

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
ListAt chosenList(const EditContext& context, const ListKind& kind) {
  const MapEdit& edit = context.edit();
  const LevelInfo& level = edit.Level;
  const LevelList list = levelList(level, kind);
  return {&kind,
          level.MapOff[0],
          level.MapOff[1],
          edit.Choice.MapScanningOff,
          list.Pointer,
          static_cast<size_t>(std::max(list.Count, 0)),
          &level.AltHeaderPtr};
}

uint32_t listBytes(const ListAt& list) { return static_cast<uint32_t>(list.Count) * list.Kind->EntrySize; }

// The other headers of the map that read bytes of the list, by their file
// offsets.
std::vector<uint32_t> sharingOffsets(const DynamicArray& image, const ListAt& list) {
  if (list.Pointer == 0) return {};
  return headersUsingListBytes(image, list.MapStart, list.MapEnd, list.Header, list.Kind->Code,
                               list.Pointer & FILE_OFFSET_MASK, listBytes(list));
}

// The same by number: -1 for the main header, else the alternate header's
// number (the first, when two numbers name one header).
std::vector<int32_t> sharingHeaders(const DynamicArray& image, const ListAt& list) {
  std::vector<int32_t> headers;
  for (uint32_t offset : sharingOffsets(image, list)) {
    if (offset == 0) {
      headers.push_back(-1);
      continue;
    }
    const auto at = std::find(list.Alternates->begin(), list.Alternates->end(), offset);
    if (at != list.Alternates->end()) headers.push_back(static_cast<int32_t>(at - list.Alternates->begin()));
  }
  return headers;
}

// What else reads bytes of the list: lists of the other kind (of any
// header), other headers' commands, the alternate header list; each in
// words.
std::vector<std::string> otherReaders(const DynamicArray& image, const ListAt& list) {
  std::vector<std::string> words;
  if (list.Pointer == 0) return words;
  const auto name = [&](uint32_t offset) -> std::string {
    if (offset == 0) return headerName(-1);
    const auto at = std::find(list.Alternates->begin(), list.Alternates->end(), offset);
    if (at == list.Alternates->end()) return "the header at file offset " + hexUpper(offset);
    return headerName(static_cast<int32_t>(at - list.Alternates->begin()));
  };
  for (const ListReader& reader : otherListReaders(image, list.MapStart, list.MapEnd, list.Header, list.Kind->Code,
                                                   list.Pointer & FILE_OFFSET_MASK, listBytes(list))) {
    words.push_back(listReaderWords(reader, name));
  }
  return words;
}

// The keys that say who else reads a header's lists, the same in `info ROM
// SCENE MAP --json` and in every header of `info ROM --all --json`.
void addSharingJson(Json& json, const DynamicArray& image, const std::array<ListAt, kListKinds.size()>& lists) {
  for (const ListAt& list : lists) {
    json[std::string(list.Kind->Plural) + "_shared_with"] = headersAtJson(*list.Alternates, sharingOffsets(image, list));
  }
  for (const ListAt& list : lists) {
    json[std::string(list.Kind->Plural) + "_also_read_by"] = otherReaders(image, list);
  }
}

// The lists of one header of the overview's map, as chosenList gives them
// for the chosen header.
std::array<ListAt, kListKinds.size()> overviewLists(const MapOverview& map, const HeaderOverview& header) {
  std::array<ListAt, kListKinds.size()> lists;
  for (const ListKind& kind : kListKinds) {
    const bool actors = &kind == &kActorList;
    lists[listKindIndex(kind)] = {&kind,
                                  map.Start,
                                  map.End,
                                  header.Offset,
                                  actors ? header.ActorList : header.ObjectList,
                                  actors ? header.Contents.Actors.size() : header.Contents.Objects.size(),
                                  &map.AlternateHeaders};
  }
  return lists;
}

// The chosen header's lists, one per kind.
std::array<ListAt, kListKinds.size()> chosenLists(const EditContext& context) {
  std::array<ListAt, kListKinds.size()> lists;
  for (const ListKind& kind : kListKinds) lists[listKindIndex(kind)] = chosenList(context, kind);
  return lists;
}

// A map's room in four numbers (null: not read).
Json geometryJson(const std::optional<RoomSummary>& Room) {
  if (!Room) return nullptr;
  return Json{{"mesh_type", Room->MeshType ? Json(*Room->MeshType) : Json(nullptr)},
              {"triangles", Room->Triangles},
              {"collision_polygons", Room->CollisionPolygons},
              {"problems", Room->Problems}};
}

// The same in words, for the chosen header's line.
std::string geometryText(const RoomSummary& Room) {
  std::string text = "room: ";
  text += Room.MeshType ? "mesh type " + std::to_string(*Room.MeshType) + ", " + std::to_string(Room.Triangles) +
                              (Room.Triangles == 1 ? " triangle" : " triangles")
                        : "no mesh";
  text += "; " + std::to_string(Room.CollisionPolygons) + " collision " +
          (Room.CollisionPolygons == 1 ? "polygon" : "polygons") + " shown; " + std::to_string(Room.Problems) +
          (Room.Problems == 1 ? " problem" : " problems") + " (mapgrow room shows them)\n";
  return text;
}

// The maps of a scene as `info ROM SCENE --json` lists them; with the
// image's headers (`info ROM --all`), each map's headers, their lists and
// who else reads them too.
Json mapJson(const MapOverview& map, const DynamicArray* withHeaders, const ListView& view = {}) {
  Json m;
  m["map"] = map.Map;
  m["start"] = map.Readable ? Json(map.Start) : Json(nullptr);
  m["end"] = map.Readable ? Json(map.End) : Json(nullptr);
  m["size"] = map.Readable && map.End >= map.Start ? Json(map.End - map.Start) : Json(nullptr);
  m["alternate_headers"] = map.AlternateHeadersReadable
                               ? alternateHeadersJson(map.AlternateHeaders, map.AlternateHeaderSlots)
                               : Json(nullptr);
  if (!withHeaders) return m;
  m["geometry"] = geometryJson(map.Geometry);
  m["headers"] = Json::array();
  for (const HeaderOverview& header : map.Headers) {
    Json h = headerWithSlotJson(header.Header, header.Offset, map.AlternateHeaderSlots);
    // An unreadable header's lists are unknown: null, as a list it lacks.
    h["actors"] = header.Readable ? actorsJson(header.Contents, view) : Json(nullptr);
    h["objects"] = header.Readable ? objectsJson(header.Contents) : Json(nullptr);
    addObjectWords(h, header.Readable, header.Contents, view);
    if (header.Readable) {
      addSharingJson(h, *withHeaders, overviewLists(map, header));
    } else {
      for (const char* suffix : {"_shared_with", "_also_read_by"}) {
        for (const ListKind& kind : kListKinds) h[std::string(kind.Plural) + suffix] = nullptr;
      }
    }
    m["headers"].push_back(h);
  }
  return m;
}

// Where a compressed image stores the file at a virtual start: "0x...-0x...
// compressed" (or "as is"), "-" when no entry names it.
std::string storedCell(const RomRun& context, uint32_t start) {
  uint32_t from = 0, to = 0;
  bool compressed = false;
  if (!storedRangeOf(context.Compressed, start, from, to, compressed)) return "-";
  return hexUpper(from) + "-" + hexUpper(to) + (compressed ? " compressed" : " as is");
}

Json storedJson(const RomRun& context, uint32_t start) {
  uint32_t from = 0, to = 0;
  bool compressed = false;
  if (!storedRangeOf(context.Compressed, start, from, to, compressed)) return nullptr;
  return Json{{"start", from}, {"end", to}, {"compressed", compressed}};
}

std::string countOrDash(bool has, size_t count) { return has ? std::to_string(count) : "-"; }

// `info ROM --all` for people: one row per header of every map.
std::string headerRows(const RomOverview& rom) {
  std::vector<std::vector<std::string>> rows{
      {"scene", "map", "start", "end", "header", "slot", "offset", "actors", "objects"}};
  for (const SceneOverview& scene : rom.Scenes) {
    for (const MapOverview& map : scene.MapDetails) {
      std::vector<std::string> cells{std::to_string(scene.Scene), std::to_string(map.Map),
                                     map.Readable ? hexUpper(map.Start) : "-", map.Readable ? hexUpper(map.End) : "-"};
      if (map.Headers.empty()) {
        rows.push_back(cells);
        rows.back().insert(rows.back().end(), {"-", "-", "-", "-", "-", "the map list entry lies outside the image"});
      }
      for (const HeaderOverview& header : map.Headers) {
        rows.push_back(cells);
        std::vector<std::string>& row = rows.back();
        const Json slot = slotJson(map.AlternateHeaderSlots, header.Header);
        row.insert(row.end(), {header.Header == -1 ? "main" : std::to_string(header.Header),
                               slot.is_null() ? "-" : std::to_string(slot.get<uint32_t>()), hexUpper(header.Offset)});
        if (!header.Readable) {
          row.insert(row.end(), {"?", "?", header.Problem});
        } else {
          row.insert(row.end(), {countOrDash(header.Contents.HasActorList, header.Contents.Actors.size()),
                                 countOrDash(header.Contents.HasObjectList, header.Contents.Objects.size())});
        }
      }
    }
  }
  if (rows.size() == 1) return "no scene has a map\n";
  return formatTable(rows, 9) + "(\"-\": the header has no such list; \"?\": it could not be read)\n";
}

// The whole ROM: its byte order, size, checksum words, free space and
// scenes; with all, every map's headers and their lists too.
RunResult infoRom(const RomRun& context, bool all, bool asJson, const ListView& view, std::string& out) {
  const RomOverview rom = readRomOverview(context.Image, all);
  // The free ranges gap placement would use.
  const FreeSpace free = scanFreeSpaceRanges(context.Image, scanRomSpace(context.Image));
  const std::vector<FreeRange> bySize = rangesBySize(free);
  const char* order = byteOrderName(context.FileOrder);
  const bool compressed = context.Compressed.Active || imageIsCompressed(context.Image);
  // A compressed image's own size and checksum words are those of the file;
  // everything else is read in its decompressed image.
  const ChecksumState checksum = context.Compressed.Active ? storedChecksumState(context.Compressed) : rom.Checksum;
  if (asJson) {
    Json json;
    json["image_size"] = rom.ImageSize;
    json["byte_order"] = order;
    json["compressed"] = compressed;
    if (context.Compressed.Active) {
      json["stored_size"] = context.Compressed.Original.getSIZE();
      json["files_stored_compressed"] = context.Compressed.CompressedEntries.size();
    }
    json["checksum"] = checksumJson(checksum);
    json["finder_offset"] = rom.FinderReadable ? Json(rom.FinderOffset) : Json(nullptr);
    json["free_bytes"] = rom.FinderReadable ? Json(rom.FreeBytes) : Json(nullptr);
    json["free_ranges"] = Json::array();
    for (const FreeRange& range : free.Ranges) {
      json["free_ranges"].push_back(Json{{"start", range.Start}, {"end", range.End}, {"size", range.size()}});
    }
    json["free_range_bytes"] = freeByteTotal(free);
    json["scenes"] = Json::array();
    for (const SceneOverview& scene : rom.Scenes) {
      Json s;
      s["scene"] = scene.Scene;
      s["start"] = scene.Start;
      s["end"] = scene.End;
      s["readable"] = scene.Readable;
      s["map_count"] = scene.Readable ? Json(scene.Maps) : Json(nullptr);
      s["alternate_header_count"] = scene.Readable ? Json(scene.AlternateHeaders) : Json(nullptr);
      if (context.Compressed.Active) s["stored"] = storedJson(context, scene.Start);
      if (all) {
        Json maps = Json::array();
        for (const MapOverview& map : scene.MapDetails) maps.push_back(mapJson(map, &context.Image, view));
        s["maps"] = scene.Readable ? maps : Json(nullptr);
      }
      json["scenes"].push_back(s);
    }
    out = dumpJson(json);
    return succeeded();
  }
  char mib[32];
  std::snprintf(mib, sizeof mib, "%.1f", rom.ImageSize / 1048576.0);
  std::string text = "byte order:  " + std::string(order) +
                     "; the compatible command line, the dialogue and rn64crc take big-endian images only\n";
  if (context.Compressed.Active) {
    size_t present = 0;
    for (const StoredEntry& entry : context.Compressed.Entries) present += entry.present() ? 1 : 0;
    char storedMib[32];
    std::snprintf(storedMib, sizeof storedMib, "%.1f", context.Compressed.Original.getSIZE() / 1048576.0);
    text += "compressed:  yes: " + std::to_string(context.Compressed.CompressedEntries.size()) + " of " +
            std::to_string(present) +
            " files are stored compressed; the ranges below are virtual (what pointers hold), \"stored\" where the "
            "image holds each file\n";
    text += "image:       " + hexUpper(context.Compressed.Original.getSIZE()) + " bytes (" + storedMib +
            " MiB); decompressed " + hexUpper(rom.ImageSize) + " bytes (" + mib + " MiB)\n";
  } else {
    text += std::string("compressed:  ") + (compressed ? "yes\n" : "no\n");
    text += "image:       " + hexUpper(rom.ImageSize) + " bytes (" + mib + " MiB)\n";
  }
  text += "checksum:    " + checksumText(checksum) + "\n";
  if (rom.FinderReadable) {
    text += "free space:  the finder would place a new map at " + hexUpper(rom.FinderOffset) + "; " +
            hexUpper(rom.FreeBytes) + " bytes from there to the end of the image\n";
  } else {
    text += "free space:  unknown: a table the finder reads lies outside the image\n";
  }
  text += "free ranges: " + hexUpper(freeByteTotal(free)) + " bytes in " + std::to_string(free.Ranges.size()) +
          (free.Ranges.size() == 1 ? " range" : " ranges") + " that gap placement would use" +
          (bySize.empty()      ? ""
           : bySize.size() > 5 ? "; the five largest:"
                               : ":") +
          "\n";
  for (size_t k = 0; k < bySize.size() && k < 5; ++k) {
    text += "             " + hexUpper(bySize[k].Start) + "-" + hexUpper(bySize[k].End) + " (" +
            hexUpper(bySize[k].size()) + " bytes)\n";
  }
  std::vector<std::vector<std::string>> rows{{"scene", "start", "end", "size", "maps", "alternate headers"}};
  for (const SceneOverview& scene : rom.Scenes) {
    const bool ordered = scene.End >= scene.Start;
    rows.push_back({std::to_string(scene.Scene), hexUpper(scene.Start), hexUpper(scene.End),
                    ordered ? hexUpper(scene.End - scene.Start) : "-",
                    scene.Readable ? std::to_string(scene.Maps) : "-",
                    scene.Readable ? std::to_string(scene.AlternateHeaders) : "-"});
    if (context.Compressed.Active) rows.back().push_back(storedCell(context, scene.Start));
  }
  if (context.Compressed.Active) rows.front().push_back("stored");
  out = text + "\n" + formatTable(rows, context.Compressed.Active ? 6 : SIZE_MAX);
  if (all) out += "\n" + headerRows(rom);
  return succeeded();
}

// The chosen scene: its alternate headers and its maps.
RunResult infoScene(const RomRun& context, bool asJson, std::string& out) {
  const Selection& choice = context.edit().Choice;
  const LevelInfo& level = context.edit().Level;
  std::vector<uint32_t> sceneHeaders, sceneSlots;
  const bool headersRead = readSceneAlternateHeaders(context.Image, level, sceneHeaders, &sceneSlots);
  const std::vector<MapOverview> maps = readMapOverviews(context.Image, choice, level);
  if (asJson) {
    Json json;
    json["scene"] = choice.Scene;
    json["start"] = level.SceneOff;
    json["end"] = level.SceneEndingOff;
    json["alternate_headers"] = headersRead ? alternateHeadersJson(sceneHeaders, sceneSlots) : Json(nullptr);
    json["maps"] = Json::array();
    if (context.Compressed.Active) json["stored"] = storedJson(context, level.SceneOff);
    for (const MapOverview& map : maps) {
      json["maps"].push_back(mapJson(map, nullptr));
      if (context.Compressed.Active) json["maps"].back()["stored"] = storedJson(context, map.Start);
    }
    out = dumpJson(json);
    return succeeded();
  }
  std::string text = "scene " + std::to_string(choice.Scene) + ": " + hexUpper(level.SceneOff) + "-" +
                     hexUpper(level.SceneEndingOff) + ", " + std::to_string(level.NoMap) +
                     (level.NoMap == 1 ? " map" : " maps") + "\n";
  text += "alternate headers of the scene: ";
  text += !headersRead ? "unreadable (the list lies outside the image)"
          : sceneHeaders.empty()
              ? "none"
              : std::to_string(sceneHeaders.size()) + ", at file offsets " + offsetList(sceneHeaders, sceneSlots);
  text += "\n\n";
  std::vector<std::vector<std::string>> rows{
      {"map", "start", "end", "size", "alternate headers (file offsets and slots)"}};
  if (context.Compressed.Active) rows.front().insert(rows.front().begin() + 4, "stored");
  for (const MapOverview& map : maps) {
    std::string headers = !map.AlternateHeadersReadable ? "unreadable"
                          : map.AlternateHeaders.empty()
                              ? "0"
                              : std::to_string(map.AlternateHeaders.size()) + ": " +
                                    offsetList(map.AlternateHeaders, map.AlternateHeaderSlots);
    rows.push_back({std::to_string(map.Map), map.Readable ? hexUpper(map.Start) : "-",
                    map.Readable ? hexUpper(map.End) : "-",
                    map.Readable && map.End >= map.Start ? hexUpper(map.End - map.Start) : "-", headers});
    if (context.Compressed.Active) rows.back().insert(rows.back().begin() + 4, storedCell(context, map.Start));
  }
  out = text + formatTable(rows, 4);
  return succeeded();
}

// "; its bytes are also read by the object list at file offset 0x90 (0x4
// bytes) of the main header", or nothing.
std::string otherReadersText(const std::vector<std::string>& readers) {
  std::string text;
  for (size_t k = 0; k < readers.size(); ++k) {
    text += k == 0 ? "; its bytes are also read by " : k + 1 == readers.size() ? " and " : ", ";
    text += readers[k];
  }
  return text;
}

// ", shared with the main header and alternate header 2", or nothing.
std::string sharedText(const std::vector<int32_t>& headers) {
  std::string text;
  for (size_t k = 0; k < headers.size(); ++k) {
    text += k == 0 ? ", shared with " : k + 1 == headers.size() ? " and " : ", ";
    text += headerName(headers[k]);
  }
  return text;
}

// The chosen header of the chosen map: its actors and objects.
RunResult infoHeader(RomRun& context, bool asJson, const ListView& view, StageLines& stages, std::string& out) {
  // The alternate headers name the headers that share a list; a map without
  // them shares with its main header alone.
  if (context.Step == EditStep::HeaderChosen) readAlternateHeaders(context);
  const Selection& choice = context.edit().Choice;
  const LevelInfo& level = context.edit().Level;
  HeaderContents contents;
  std::string problem;
  if (!readHeaderContents(context.Image, level, contents, problem)) {
    stages.takeLines();
    const std::string line = headerName(context.edit().Header) + " of map " + std::to_string(choice.Map) +
                             " of scene " + std::to_string(choice.Scene) + ": " + problem;
    Refusal refusal;
    refusal.Lines = {line};
    return reportError(refusal, asJson ? &out : nullptr);
  }
  // The slot the chosen alternate header has in the map's list.
  std::vector<uint32_t> alternates, slots;
  readMapAlternateHeaderList(context.Image, level.MapOff[0], level.MapOff[1], alternates, &slots);
  const int32_t header = context.edit().Header;
  const RoomSummary room = summarizeRoom(readHeaderRoom(context.Image, level, header, choice.MapScanningOff));
  if (asJson) {
    Json json;
    json["scene"] = choice.Scene;
    json["map"] = choice.Map;
    json["header"] = headerWithSlotJson(header, choice.MapScanningOff, slots);
    json["start"] = level.MapOff[0];
    json["end"] = level.MapOff[1];
    if (context.Compressed.Active) json["stored"] = storedJson(context, level.MapOff[0]);
    json["actors"] = actorsJson(contents, view);
    json["objects"] = objectsJson(contents);
    addObjectWords(json, true, contents, view);
    addSharingJson(json, context.Image, chosenLists(context));
    json["geometry"] = geometryJson(room);
    out = dumpJson(json);
    return succeeded();
  }
  std::string text = "map " + std::to_string(choice.Map) + " of scene " + std::to_string(choice.Scene) + ": " +
                     hexUpper(level.MapOff[0]) + "-" + hexUpper(level.MapOff[1]) +
                     (context.Compressed.Active ? " (stored " + storedCell(context, level.MapOff[0]) + ")" : "") +
                     "; " + headerName(header);
  const Json slot = slotJson(slots, header);
  if (!slot.is_null()) text += ": slot " + std::to_string(slot.get<uint32_t>()) + ",";
  text += " at file offset " + hexUpper(choice.MapScanningOff) + "\n";
  text += geometryText(room) + "\n";
  if (!contents.HasActorList) {
    text += "actors: no actor list\n";
  } else {
    const ListAt actors = chosenList(context, kActorList);
    text += "actors: " + std::to_string(contents.Actors.size()) + sharedText(sharingHeaders(context.Image, actors)) +
            otherReadersText(otherReaders(context.Image, actors)) + "\n";
    if (!contents.Actors.empty()) {
      std::vector<std::vector<std::string>> rows{{"index", "number", "x", "y", "z", "rx", "ry", "rz", "variable"}};
      if (view.Names != nullptr) rows[0].push_back("name");
      const auto rotation = [&](int16_t units) {
        return view.Degrees ? rotationDegreesText(units) : std::to_string(units);
      };
      for (size_t k = 0; k < contents.Actors.size(); ++k) {
        const ActorEntry& a = contents.Actors[k];
        rows.push_back({std::to_string(k), hexPadded(a.Number, 4), std::to_string(a.X), std::to_string(a.Y),
                        std::to_string(a.Z), rotation(a.RX), rotation(a.RY), rotation(a.RZ), hexPadded(a.Variable, 4)});
        if (view.Names != nullptr) rows.back().push_back(nameText(view, NameKind::Actor, a.Number));
      }
      text += formatTable(rows, 9);
    }
  }
  text += "\n";
  if (!contents.HasObjectList) {
    text += "objects: no object list\n";
  } else {
    const ListAt objects = chosenList(context, kObjectList);
    text += "objects: " + std::to_string(contents.Objects.size()) + sharedText(sharingHeaders(context.Image, objects)) +
            otherReadersText(otherReaders(context.Image, objects)) + "\n";
    std::string line;
    for (uint16_t object : contents.Objects) line += (line.empty() ? "" : " ") + hexPadded(object, 4);
    if (view.Names != nullptr && !contents.Objects.empty()) {
      // With names, one row per object.
      std::vector<std::vector<std::string>> rows{{"number", "name"}};
      for (uint16_t object : contents.Objects) {
        rows.push_back({hexPadded(object, 4), nameText(view, NameKind::Object, object)});
      }
      text += formatTable(rows, 1);
    } else if (!line.empty()) {
      text += line + "\n";
    }
  }
  out = text;
  return succeeded();
}

// `info ROM --files`: the file table, one row per entry that names a file.
RunResult infoFiles(const RomRun& context, bool asJson, std::string& out, std::string* jsonError) {
  const DynamicArray& stored = context.Compressed.Active ? context.Compressed.Original : context.Image;
  FileListing listing;
  std::string problem;
  if (!listFiles(context.Image, stored.getAddress(), stored.getSIZE(), listing, problem)) {
    Refusal refusal;
    refusal.Kind = RefusalKind::Unreadable;
    refusal.Lines = {problem};
    refusal.Subcommand = "info";
    return reportError(refusal, jsonError);
  }
  size_t compressedCount = 0;
  for (const ListedFile& file : listing.Files) compressedCount += file.Compressed ? 1 : 0;
  if (asJson) {
    Json json;
    json["entry_count"] = FILE_TABLE_COUNT;
    json["empty_count"] = listing.Empty;
    json["absent_count"] = listing.Absent;
    json["compressed_count"] = compressedCount;
    json["files"] = Json::array();
    for (const ListedFile& file : listing.Files) {
      Json f;
      f["entry"] = file.Number;
      f["virtual"] = Json{{"start", file.Words.VirtualStart}, {"end", file.Words.VirtualEnd}};
      f["physical"] = Json{{"start", file.Words.PhysicalStart}, {"end", file.Words.PhysicalEnd}};
      f["stored"] = Json{{"start", file.StoredStart}, {"end", file.StoredEnd}};
      f["size"] = file.Words.VirtualEnd - file.Words.VirtualStart;
      f["compressed"] = file.Compressed;
      f["kind"] = fileRoleWord(file.Role);
      const bool inScene = file.Role == FileRole::Scene || file.Role == FileRole::Map;
      f["scene"] = inScene ? Json(file.Scene) : Json(nullptr);
      f["map"] = file.Role == FileRole::Map ? Json(file.Index) : Json(nullptr);
      f["file"] = file.What;
      json["files"].push_back(f);
    }
    out = dumpJson(json);
    return succeeded();
  }
  std::string text = "file table: " + std::to_string(listing.Files.size()) + " of " +
                     std::to_string(FILE_TABLE_COUNT) + " entries name a file (" + std::to_string(listing.Empty) +
                     " empty, " + std::to_string(listing.Absent) + " absent); " + std::to_string(compressedCount) +
                     " stored compressed\n"
                     "virtual: the range every pointer holds; physical: the entry's stored words "
                     "(end 0: the file is stored as it is, at its start)\n\n";
  std::vector<std::vector<std::string>> rows{
      {"entry", "virtual start", "virtual end", "physical start", "physical end", "size", "stored", "file"}};
  for (const ListedFile& file : listing.Files) {
    rows.push_back({std::to_string(file.Number), hexUpper(file.Words.VirtualStart), hexUpper(file.Words.VirtualEnd),
                    hexUpper(file.Words.PhysicalStart), hexUpper(file.Words.PhysicalEnd),
                    hexUpper(file.Words.VirtualEnd - file.Words.VirtualStart),
                    file.Compressed ? "compressed" : "as is", file.What});
  }
  out = text + formatTable(rows, 6);
  return succeeded();
}

}  // namespace

RunResult runInfo(const InfoRequest& request, std::string& out) {
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(request.Names, "info", names)) {
    return reportError(*refusal, request.AsJson ? &out : nullptr);
  }
  ListView view;
  view.Names = namesOf(names);
  view.Degrees = request.Degrees;
  std::optional<Refusal> problem;
  AskedPlace asked;
  if (!request.Scene.empty()) readPlaceNumber("SCENE", request.Scene, asked.Scene, problem);
  if (!request.Map.empty()) readPlaceNumber("MAP", request.Map, asked.Map, problem);
  if (!request.Header.empty()) readPlaceNumber("--header", request.Header, asked.Header, problem);
  const int32_t scene = asked.Scene.Value, map = asked.Map.Value, header = asked.Header.Value;
  std::string* jsonError = request.AsJson ? &out : nullptr;
  if (problem) return numberError(*problem, "info", jsonError);
  if (!request.Header.empty() && request.Map.empty()) {
    return usageError("--header needs SCENE and MAP", "info", jsonError);
  }
  if (request.All && !request.Scene.empty()) {
    return usageError("--all shows the whole ROM: give no SCENE", "info", jsonError);
  }
  if (request.Files && (request.All || !request.Scene.empty())) {
    return usageError("--files lists the file table: give no SCENE and no --all", "info", jsonError);
  }

  return withEdit(request.Rom, "", false, [&](RomRun& context) {
    StageLines stages;
    context.Out = &stages.Text;
    context.FileOptions.Pending = PendingJournal::Show;
    context.FileOptions.DecodeOnlyRead = true;
    EditOutcome step = openRom(context);
    if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, nullptr, jsonError);
    if (request.Files) {
      const RunResult status = infoFiles(context, request.AsJson, out, jsonError);
      stages.takeLines();
      return status;
    }
    if (request.Scene.empty()) {
      const RunResult status = infoRom(context, request.All, request.AsJson, view, out);
      stages.takeLines();
      return status;
    }
    if ((step = chooseScene(context, static_cast<int32_t>(scene))) != EditOutcome::Ok) {
      return reportRefusal(context, step, stages, &asked, jsonError);
    }
    if (request.Map.empty()) return infoScene(context, request.AsJson, out);
    if ((step = chooseMap(context, static_cast<int32_t>(map))) != EditOutcome::Ok) {
      return reportRefusal(context, step, stages, &asked, jsonError);
    }
    if ((step = chooseHeaderByNumber(context, static_cast<int32_t>(header))) != EditOutcome::Ok) {
      return reportRefusal(context, step, stages, &asked, jsonError);
    }
    return infoHeader(context, request.AsJson, view, stages, out);
  });
}
