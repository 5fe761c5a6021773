#include "info_listing.h"

#include <algorithm>

#include "command_line_numbers.h"
#include "list_sharing.h"
#include "scene_analysis.h"
#include "text_format.h"
#include "json_output.h"
#include "report_text.h"

namespace {

// A number's name in JSON: null when the table lacks it.
Json nameJson(const ListView& View, NameKind Kind, uint16_t Number) {
  const std::string* name = nameOf(*View.Names, Kind, Number);
  return name == nullptr ? Json(nullptr) : Json(*name);
}

// A header's actor list as `info ROM SCENE MAP --json` gives it: null when
// the header has none. Numbers stay JSON numbers, with "0x..." strings
// beside the actor number and the variable.
Json actorsJson(const HeaderContents& Contents, const ListView& View) {
  if (!Contents.HasList[kActorList]) return nullptr;
  Json actors = Json::array();
  for (size_t k = 0; k < Contents.Actors.size(); ++k) {
    const ActorEntry& a = Contents.Actors[k];
    Json actor{{"index", k}, {"number", a.Number}, {"number_hex", hexPadded(a.Number, 4)}};
    if (View.Names != nullptr) actor["name"] = nameJson(View, NameKind::Actor, a.Number);
    actor.update(Json{{"x", a.X}, {"y", a.Y}, {"z", a.Z}, {"rx", a.RX}, {"ry", a.RY}, {"rz", a.RZ}});
    if (View.Degrees) {
      actor.update(Json{{"rx_degrees", rotationDegrees(a.RX)},
                        {"ry_degrees", rotationDegrees(a.RY)},
                        {"rz_degrees", rotationDegrees(a.RZ)}});
    }
    actor.update(Json{{"variable", a.Variable}, {"variable_hex", hexPadded(a.Variable, 4)}});
    actors.push_back(actor);
  }
  return actors;
}

// A header's object list as JSON numbers: null when the header has none.
Json objectsJson(const HeaderContents& Contents) {
  return Contents.HasList[kObjectList] ? Json(Contents.Objects) : Json(nullptr);
}

// The object list's "0x..." strings and, with a table, names (null where
// the table lacks one): objects_hex and object_names beside objects.
void addObjectWords(Json& Document, bool Readable, const HeaderContents& Contents, const ListView& View) {
  const bool has = Readable && Contents.HasList[kObjectList];
  Json hex = Json::array(), names = Json::array();
  for (uint16_t object : Contents.Objects) {
    hex.push_back(hexPadded(object, 4));
    if (View.Names != nullptr) names.push_back(nameJson(View, NameKind::Object, object));
  }
  Document["objects_hex"] = has ? hex : Json(nullptr);
  if (View.Names != nullptr) Document["object_names"] = has ? names : Json(nullptr);
}

}  // namespace

// A number's name in the text columns: "-" when the table lacks it.
std::string nameText(const ListView& View, NameKind Kind, uint16_t Number) {
  const std::string* name = nameOf(*View.Names, Kind, Number);
  return name == nullptr ? "-" : *name;
}

void addListJson(Json& Document, const ListKind& Kind, bool Readable, const HeaderContents& Contents,
                 const ListView& View) {
  if (Kind.Code == CMD_ACTOR_LIST) Document[Kind.Plural] = Readable ? actorsJson(Contents, View) : Json(nullptr);
  if (Kind.Code == CMD_OBJECT_LIST) {
    Document[Kind.Plural] = Readable ? objectsJson(Contents) : Json(nullptr);
    addObjectWords(Document, Readable, Contents, View);
  }
}

// The slot of header (-1 the main header) in its file's alternate header
// list, alternate header n in slots[n]: null for the main header.
Json slotJson(const std::vector<uint32_t>& Slots, int32_t Header) {
  if (Header < 0 || static_cast<size_t>(Header) >= Slots.size()) return nullptr;
  return Slots[static_cast<size_t>(Header)];
}

// The header, its file offset and its slot.
Json headerWithSlotJson(int32_t Header, uint32_t FileOffset, const std::vector<uint32_t>& Slots) {
  Json json = headerJson(Header, FileOffset);
  json["slot"] = slotJson(Slots, Header);
  return json;
}

// A scene's or map's accepted alternate headers, alternate header n at
// offsets[n] in slot slots[n].
Json alternateHeadersJson(const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& Slots) {
  Json headers = Json::array();
  for (size_t k = 0; k < Offsets.size(); ++k) {
    headers.push_back(headerWithSlotJson(static_cast<int32_t>(k), Offsets[k], Slots));
  }
  return headers;
}

// "0x28 (slot 1), 0x40 (slot 2)": alternate headers by file offset, each
// with its slot.
std::string offsetList(const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& Slots) {
  std::string text;
  for (size_t k = 0; k < Offsets.size(); ++k) {
    text += (text.empty() ? "" : ", ") + hexUpper(Offsets[k]);
    if (k < Slots.size()) text += " (slot " + std::to_string(Slots[k]) + ")";
  }
  return text;
}

// The chosen header's list of a kind.
ListAt chosenList(const EditContext& Context, const ListKind& Kind) {
  const MapEdit& edit = Context.edit();
  const LevelInfo& level = edit.Level;
  const LevelList list = levelList(level, Kind);
  return {&Kind,
          level.MapOff[0],
          level.MapOff[1],
          edit.Choice.MapScanningOff,
          list.Pointer,
          static_cast<size_t>(std::max(list.Count, 0)),
          &level.AltHeaderPtr};
}

namespace {

uint32_t listBytes(const ListAt& List) { return static_cast<uint32_t>(List.Count) * List.Kind->EntrySize; }

}  // namespace

namespace {

// The other headers of the map that read bytes of the list, by their file
// offsets.
std::vector<uint32_t> sharingOffsets(const DynamicArray& Image, const ListAt& List) {
  if (List.Pointer == 0) return {};
  return headersUsingListBytes(Image, List.MapStart, List.MapEnd, List.Header, List.Kind->Code,
                               List.Pointer & FILE_OFFSET_MASK, listBytes(List));
}

}  // namespace

// The same by number: -1 for the main header, else the alternate header's
// number (the first, when two numbers name one header).
std::vector<int32_t> sharingHeaders(const DynamicArray& Image, const ListAt& List) {
  std::vector<int32_t> headers;
  for (uint32_t offset : sharingOffsets(Image, List)) {
    if (offset == 0) {
      headers.push_back(-1);
      continue;
    }
    const auto at = std::find(List.Alternates->begin(), List.Alternates->end(), offset);
    if (at != List.Alternates->end()) headers.push_back(static_cast<int32_t>(at - List.Alternates->begin()));
  }
  return headers;
}

// What else reads bytes of the list: lists of the other kind (of any
// header), other headers' commands, the alternate header list; each in
// words.
std::vector<std::string> otherReaders(const DynamicArray& Image, const ListAt& List) {
  std::vector<std::string> words;
  if (List.Pointer == 0) return words;
  const auto name = [&](uint32_t Offset) -> std::string {
    if (Offset == 0) return headerName(-1);
    const auto at = std::find(List.Alternates->begin(), List.Alternates->end(), Offset);
    if (at == List.Alternates->end()) return "the header at file offset " + hexUpper(Offset);
    return headerName(static_cast<int32_t>(at - List.Alternates->begin()));
  };
  for (const ListReader& reader : otherListReaders(Image, List.MapStart, List.MapEnd, List.Header, List.Kind->Code,
                                                   List.Pointer & FILE_OFFSET_MASK, listBytes(List))) {
    words.push_back(listReaderWords(reader, name));
  }
  return words;
}

// The keys that say who else reads a header's lists, the same in `info ROM
// SCENE MAP --json` and in every header of `info ROM --all --json`.
void addSharingJson(Json& Document, const DynamicArray& Image, const std::array<ListAt, kListKinds.size()>& Lists) {
  for (const ListAt& list : Lists) {
    Document[std::string(list.Kind->Plural) + "_shared_with"] =
        headersAtJson(*list.Alternates, sharingOffsets(Image, list));
  }
  for (const ListAt& list : Lists) {
    Document[std::string(list.Kind->Plural) + "_also_read_by"] = otherReaders(Image, list);
  }
}

namespace {

namespace {

// The lists of one header of the overview's map, as chosenList gives them
// for the chosen header.
std::array<ListAt, kListKinds.size()> overviewLists(const MapOverview& Map, const HeaderOverview& Header) {
  std::array<ListAt, kListKinds.size()> lists;
  for (const ListKind& kind : kListKinds) {
    lists[listKindIndex(kind)] = {&kind,
                                  Map.Start,
                                  Map.End,
                                  Header.Offset,
                                  Header.ListPointer[kind],
                                  Header.Contents.count(kind),
                                  &Map.AlternateHeaders};
  }
  return lists;
}

}  // namespace

}  // namespace

// The chosen header's lists, one per kind.
std::array<ListAt, kListKinds.size()> chosenLists(const EditContext& Context) {
  std::array<ListAt, kListKinds.size()> lists;
  for (const ListKind& kind : kListKinds) lists[listKindIndex(kind)] = chosenList(Context, kind);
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
Json mapJson(const MapOverview& Map, const DynamicArray* WithHeaders, const ListView& View) {
  Json m;
  m["map"] = Map.Map;
  m["start"] = Map.Readable ? Json(Map.Start) : Json(nullptr);
  m["end"] = Map.Readable ? Json(Map.End) : Json(nullptr);
  m["size"] = Map.Readable && Map.End >= Map.Start ? Json(Map.End - Map.Start) : Json(nullptr);
  m["alternate_headers"] = Map.AlternateHeadersReadable
                               ? alternateHeadersJson(Map.AlternateHeaders, Map.AlternateHeaderSlots)
                               : Json(nullptr);
  if (!WithHeaders) return m;
  m["geometry"] = geometryJson(Map.Geometry);
  m["headers"] = Json::array();
  for (const HeaderOverview& header : Map.Headers) {
    Json h = headerWithSlotJson(header.Header, header.Offset, Map.AlternateHeaderSlots);
    // An unreadable header's lists are unknown: null, as a list it lacks.
    for (const ListKind& kind : kListKinds) addListJson(h, kind, header.Readable, header.Contents, View);
    if (header.Readable) {
      addSharingJson(h, *WithHeaders, overviewLists(Map, header));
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
std::string storedCell(const RomRun& Context, uint32_t Start) {
  uint32_t from = 0, to = 0;
  bool compressed = false;
  if (!storedRangeOf(Context.Compressed, Start, from, to, compressed)) return "-";
  return hexUpper(from) + "-" + hexUpper(to) + (compressed ? " compressed" : " as is");
}

Json storedJson(const RomRun& Context, uint32_t Start) {
  uint32_t from = 0, to = 0;
  bool compressed = false;
  if (!storedRangeOf(Context.Compressed, Start, from, to, compressed)) return nullptr;
  return Json{{"start", from}, {"end", to}, {"compressed", compressed}};
}

namespace {

std::string countOrDash(bool Has, size_t Count) { return Has ? std::to_string(Count) : "-"; }

}  // namespace

// `info ROM --all` for people: one row per header of every map.
std::string headerRows(const RomOverview& Rom) {
  std::vector<std::vector<std::string>> rows{{"scene", "map", "start", "end", "header", "slot", "offset"}};
  for (const ListKind& kind : kListKinds) rows.front().push_back(kind.Plural);
  for (const SceneOverview& scene : Rom.Scenes) {
    for (const MapOverview& map : scene.MapDetails) {
      std::vector<std::string> cells{std::to_string(scene.Scene), std::to_string(map.Map),
                                     map.Readable ? hexUpper(map.Start) : "-", map.Readable ? hexUpper(map.End) : "-"};
      if (map.Headers.empty()) {
        rows.push_back(cells);
        // No header: a dash for its number, slot and offset and each list.
        rows.back().insert(rows.back().end(), 3 + kListKindCount, "-");
        rows.back().push_back("the map list entry lies outside the image");
      }
      for (const HeaderOverview& header : map.Headers) {
        rows.push_back(cells);
        std::vector<std::string>& row = rows.back();
        const Json slot = slotJson(map.AlternateHeaderSlots, header.Header);
        row.insert(row.end(), {header.Header == -1 ? "main" : std::to_string(header.Header),
                               slot.is_null() ? "-" : std::to_string(slot.get<uint32_t>()), hexUpper(header.Offset)});
        if (!header.Readable) {
          row.insert(row.end(), kListKindCount, "?");
          row.push_back(header.Problem);
        } else {
          for (const ListKind& kind : kListKinds) {
            row.push_back(countOrDash(header.Contents.HasList[kind], header.Contents.count(kind)));
          }
        }
      }
    }
  }
  if (rows.size() == 1) return "no scene has a map\n";
  return formatTable(rows, 9) + "(\"-\": the header has no such list; \"?\": it could not be read)\n";
}
