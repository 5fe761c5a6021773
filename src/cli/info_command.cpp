#include "info_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <CLI/CLI.hpp>

#include "actor_entry.h"
#include "command_line_numbers.h"
#include "compressed_run.h"
#include "compression.h"
#include "file_listing.h"
#include "image_order.h"
#include "info_listing.h"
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
#include "json_output.h"
#include "option_numbers.h"
#include "report_text.h"
#include "checksum.h"

namespace {

// ------------------------------------------------------------- help

const char* const kInfoExamples =
    "Examples:\n"
    "  mapgrow info game.z64                 the image, its checksum, every scene, the free space\n"
    "  mapgrow info game.z64 5               the maps of scene 5 and their alternate headers\n"
    "  mapgrow info game.z64 5 0             the actors and objects of map 0's main header\n"
    "  mapgrow info game.z64 5 0 --header 1  the same for its alternate header 1\n"
    "  mapgrow info game.z64 5 --json        the same as JSON, for scripts\n"
    "  mapgrow info game.z64 --files         the file table: entries, ranges, what each file is\n"
    "  mapgrow info game.z64 5 1 --names names.txt --degrees\n"
    "                                        actor and object names, rotations in degrees\n";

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
// The entries of one kind of a header's list, in the kind's own table or
// line (nothing for an empty list).
std::string entriesText(const ListKind& kind, const HeaderContents& contents, const ListView& view) {
  if (contents.count(kind) == 0) return "";
  if (kind.Code == CMD_ACTOR_LIST) {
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
    return formatTable(rows, 9);
  }
  if (kind.Code == CMD_OBJECT_LIST) {
    if (view.Names != nullptr) {
      // With names, one row per object.
      std::vector<std::vector<std::string>> rows{{"number", "name"}};
      for (uint16_t object : contents.Objects) {
        rows.push_back({hexPadded(object, 4), nameText(view, NameKind::Object, object)});
      }
      return formatTable(rows, 1);
    }
    std::string line;
    for (uint16_t object : contents.Objects) line += (line.empty() ? "" : " ") + hexPadded(object, 4);
    return line + "\n";
  }
  return "";
}

RunResult infoHeader(RomRun& context, bool asJson, const ListView& view, StageLines& stages, std::string& out) {
  // The alternate headers name the headers that share a list; a map without
  // them shares with its main header alone.
  readHeaderList(context.Image, context.out(), context.edit());
  const Selection& choice = context.edit().Choice;
  const LevelInfo& level = context.edit().Level;
  HeaderContents contents;
  if (const std::optional<Refusal> unreadable = readHeaderContents(context.Image, level, contents)) {
    stages.takeLines();
    const std::string line = headerName(context.edit().Header) + " of map " + std::to_string(choice.Map) +
                             " of scene " + std::to_string(choice.Scene) + ": " + refusalText(*unreadable);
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
    for (const ListKind& kind : kListKinds) addListJson(json, kind, true, contents, view);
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
  for (const ListKind& kind : kListKinds) {
    if (&kind != &kListKinds.front()) text += "\n";
    if (!contents.HasList[kind]) {
      text += std::string(kind.Plural) + ": no " + kind.Name + " list\n";
      continue;
    }
    const ListAt list = chosenList(context, kind);
    text += std::string(kind.Plural) + ": " + std::to_string(contents.count(kind)) +
            sharedText(sharingHeaders(context.Image, list)) + otherReadersText(otherReaders(context.Image, list)) +
            "\n" + entriesText(kind, contents, view);
  }
  out = text;
  return succeeded();
}

// `info ROM --files`: the file table, one row per entry that names a file.
RunResult infoFiles(const RomRun& context, bool asJson, std::string& out, std::string* jsonError) {
  const DynamicArray& stored = context.Compressed.Active ? context.Compressed.Original : context.Image;
  FileListing listing;
  if (std::optional<Refusal> refusal = listFiles(context.Image, stored.getAddress(), stored.getSIZE(), listing)) {
    refusal->Subcommand = "info";
    return reportError(*refusal, jsonError);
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
    MapEdit& edit = context.edit();
    if ((step = findScene(context.Image, context.out(), edit, static_cast<int32_t>(scene))) != EditOutcome::Ok) {
      return reportRefusal(context, step, stages, &asked, jsonError);
    }
    if (request.Map.empty()) return infoScene(context, request.AsJson, out);
    if ((step = pickMap(edit, static_cast<int32_t>(map))) != EditOutcome::Ok ||
        (step = scanHeaderByNumber(context.Image, context.out(), edit, static_cast<int32_t>(header))) !=
            EditOutcome::Ok) {
      return reportRefusal(context, step, stages, &asked, jsonError);
    }
    return infoHeader(context, request.AsJson, view, stages, out);
  });
}

void setUpInfo(CLI::App& command, InfoRequest& info) {
  command.add_option("ROM", info.Rom, "The ROM image")->required()->type_name("FILE");
  command.add_option("SCENE", info.Scene, "A scene number: show its maps")->type_name("NUMBER");
  command.add_option("MAP", info.Map, "A map number: show its actors and objects")->type_name("NUMBER");
  command.add_option("--header", info.Header, "The header of the map: -1 (default) main, 0 and up alternate")
      ->type_name("H");
  command.add_flag("--all", info.All, "With ROM alone: also every map of every scene and each header's lists");
  command.add_flag("--files", info.Files, "With ROM alone: list the file table (entry numbers for compress --entries)");
  command.add_flag("--json", info.AsJson, "Print JSON instead of columns");
  addNamesOption(command, info.Names);
  command.add_flag("--degrees", info.Degrees,
                   "Show rotations in degrees (with --json: rx_degrees, ry_degrees, rz_degrees too)");
  command.footer(std::string(kNumbersNote) + kInfoExamples);
}
