/*
 * Answers `mapgrow info` by reading a ROM image and writing one report, as text columns or as
 * JSON, into the caller's string. runInfo checks the names table, the numbers and the option
 * combinations first, then opens the ROM and picks one of four reports: file table, whole ROM, one
 * scene, or one header of a map. The scene and header reports read their choice from the edit in
 * the run's context, so findScene, then pickMap and scanHeaderByNumber, must have succeeded before
 * them. Each report gathers its data once and then branches on the output form, so both forms rest
 * on the same readings.
 */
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
RunResult infoRom(const RomRun& Context, bool All, bool AsJson, const ListView& View, std::string& Out) {
  const RomOverview rom = readRomOverview(Context.Image, All);
  // The free ranges gap placement would use.
  const FreeSpace free = scanFreeSpaceRanges(Context.Image, scanRomSpace(Context.Image));
  // Used by the text report alone, which shows at most five of these. The JSON lists every range
  // in the order of the scan.
  const std::vector<FreeRange> bySize = rangesBySize(free);
  const char* order = byteOrderName(Context.FileOrder);
  // Two tests are needed: when the run has decompressed the image, Context.Image no longer shows
  // that the file was compressed, so the Active flag has to say it.
  const bool compressed = Context.Compressed.Active || imageIsCompressed(Context.Image);
  // A compressed image's own size and checksum words are those of the file;
  // everything else is read in its decompressed image.
  const ChecksumState checksum = Context.Compressed.Active ? storedChecksumState(Context.Compressed) : rom.Checksum;
  if (AsJson) {
    Json json;
    json["image_size"] = rom.ImageSize;
    json["byte_order"] = order;
    json["compressed"] = compressed;
    // These two keys exist only for an image decompressed for this run. Scripts must test for
    // them, while "compressed" is present in every report.
    if (Context.Compressed.Active) {
      json["stored_size"] = Context.Compressed.Original.getSIZE();
      json["files_stored_compressed"] = Context.Compressed.CompressedEntries.size();
    }
    json["checksum"] = checksumJson(checksum);
    // Null marks an unknown value. A plain 0 would read as an image with no free bytes, or as an
    // offset at its very start.
    json["finder_offset"] = rom.FinderReadable ? Json(rom.FinderOffset) : Json(nullptr);
    json["free_bytes"] = rom.FinderReadable ? Json(rom.FreeBytes) : Json(nullptr);
    // Set before the loop so that an image without free ranges still gives an empty array and the
    // key is there.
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
      // An unreadable scene keeps its place in the list with its start and end. Its counts, and
      // its maps under --all, become null so that they can't be taken for a scene with zero maps.
      s["map_count"] = scene.Readable ? Json(scene.Maps) : Json(nullptr);
      s["alternate_header_count"] = scene.Readable ? Json(scene.AlternateHeaders) : Json(nullptr);
      if (Context.Compressed.Active) s["stored"] = storedJson(Context, scene.Start);
      if (All) {
        Json maps = Json::array();
        for (const MapOverview& map : scene.MapDetails) maps.push_back(mapJson(map, &Context.Image, View));
        s["maps"] = scene.Readable ? maps : Json(nullptr);
      }
      json["scenes"].push_back(s);
    }
    Out = dumpJson(json);
    return succeeded();
  }
  char mib[32];
  // Dividing by the double 1048576.0 (1024 * 1024) keeps the fraction: 0x2000000 bytes print as
  // 32.0 and 0x2080000 as 32.5.
  std::snprintf(mib, sizeof mib, "%.1f", rom.ImageSize / 1048576.0);
  std::string text = "byte order:  " + std::string(order) +
                     "; the compatible command line, the dialogue and rn64crc take big-endian images only\n";
  if (Context.Compressed.Active) {
    size_t present = 0;
    // Entries that are not present are left out, so the line reads "compressed files of existing
    // files" and not of all table entries.
    for (const StoredEntry& entry : Context.Compressed.Entries) present += entry.present() ? 1 : 0;
    char storedMib[32];
    std::snprintf(storedMib, sizeof storedMib, "%.1f", Context.Compressed.Original.getSIZE() / 1048576.0);
    text += "compressed:  yes: " + std::to_string(Context.Compressed.CompressedEntries.size()) + " of " +
            std::to_string(present) +
            " files are stored compressed; the ranges below are virtual (what pointers hold), \"stored\" where the "
            "image holds each file\n";
    text += "image:       " + hexUpper(Context.Compressed.Original.getSIZE()) + " bytes (" + storedMib +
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
  // The ending follows the number of ranges: none gives no colon, one to five give ":", more give
  // "; the five largest:". With seven ranges the line names all seven and their total bytes, and
  // the loop below prints five. The 5 here and the 5 in the loop must change together.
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
    // An end below the start has no meaningful size, and subtracting would give a misleading
    // number, so the size cell shows a dash while start and end are still printed as read.
    const bool ordered = scene.End >= scene.Start;
    rows.push_back({std::to_string(scene.Scene), hexUpper(scene.Start), hexUpper(scene.End),
                    ordered ? hexUpper(scene.End - scene.Start) : "-",
                    scene.Readable ? std::to_string(scene.Maps) : "-",
                    scene.Readable ? std::to_string(scene.AlternateHeaders) : "-"});
    if (Context.Compressed.Active) rows.back().push_back(storedCell(Context, scene.Start));
  }
  // The heading is added after the rows, each of which already got its stored cell last. Both must
  // depend on the same flag or the heading and the rows differ in length.
  if (Context.Compressed.Active) rows.front().push_back("stored");
  // 6 is the index of the stored column, the first one that holds words; without that column
  // SIZE_MAX stands for no such index. A column added before it shifts this number.
  Out = text + "\n" + formatTable(rows, Context.Compressed.Active ? 6 : SIZE_MAX);
  // Only with All, because headerRows walks the map details of each scene, the same ones the JSON
  // branch uses only under All.
  if (All) Out += "\n" + headerRows(rom);
  return succeeded();
}

// The chosen scene: its alternate headers and its maps.
RunResult infoScene(const RomRun& Context, bool AsJson, std::string& Out) {
  // Valid only after findScene has filled the edit with the scene and its level data.
  const Selection& choice = Context.edit().Choice;
  const LevelInfo& level = Context.edit().Level;
  std::vector<uint32_t> sceneHeaders, sceneSlots;
  // The result separates two cases that both leave nothing to list: false gives null or
  // "unreadable", true with an empty list gives an empty array or "none". The slots run parallel
  // to the headers, index by index.
  const bool headersRead = readSceneAlternateHeaders(Context.Image, level, sceneHeaders, &sceneSlots);
  const std::vector<MapOverview> maps = readMapOverviews(Context.Image, choice, level);
  if (AsJson) {
    Json json;
    json["scene"] = choice.Scene;
    json["start"] = level.SceneOff;
    json["end"] = level.SceneEndingOff;
    json["alternate_headers"] = headersRead ? alternateHeadersJson(sceneHeaders, sceneSlots) : Json(nullptr);
    json["maps"] = Json::array();
    if (Context.Compressed.Active) json["stored"] = storedJson(Context, level.SceneOff);
    for (const MapOverview& map : maps) {
      // A null image makes mapJson return after the map's range and alternate headers, so this
      // report has no "geometry" or "headers" keys; those belong to --all.
      json["maps"].push_back(mapJson(map, nullptr));
      if (Context.Compressed.Active) json["maps"].back()["stored"] = storedJson(Context, map.Start);
    }
    Out = dumpJson(json);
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
  // The stored column goes in at index 4, before the alternate headers, so that their long lists
  // stay at the end of the line. The rows below insert at the same index and must keep doing so.
  if (Context.Compressed.Active) rows.front().insert(rows.front().begin() + 4, "stored");
  for (const MapOverview& map : maps) {
    // Three outcomes: "unreadable" when the list could not be read, "0" when it is empty, else the
    // count and the places, such as "2: 0x28 (slot 1), 0x40 (slot 2)".
    std::string headers = !map.AlternateHeadersReadable ? "unreadable"
                          : map.AlternateHeaders.empty()
                              ? "0"
                              : std::to_string(map.AlternateHeaders.size()) + ": " +
                                    offsetList(map.AlternateHeaders, map.AlternateHeaderSlots);
    rows.push_back({std::to_string(map.Map), map.Readable ? hexUpper(map.Start) : "-",
                    map.Readable ? hexUpper(map.End) : "-",
                    map.Readable && map.End >= map.Start ? hexUpper(map.End - map.Start) : "-", headers});
    if (Context.Compressed.Active) rows.back().insert(rows.back().begin() + 4, storedCell(Context, map.Start));
  }
  Out = text + formatTable(rows, 4);
  return succeeded();
}

// "; its bytes are also read by the object list at file offset 0x90 (0x4
// bytes) of the main header", or nothing.
std::string otherReadersText(const std::vector<std::string>& Readers) {
  // Readers A, B and C give "; its bytes are also read by A, B and C". The test for the first
  // index comes before the test for the last, so a single reader gets the introduction and no "
  // and ".
  std::string text;
  for (size_t k = 0; k < Readers.size(); ++k) {
    text += k == 0 ? "; its bytes are also read by " : k + 1 == Readers.size() ? " and " : ", ";
    text += Readers[k];
  }
  return text;
}

// ", shared with the main header and alternate header 2", or nothing.
std::string sharedText(const std::vector<int32_t>& Headers) {
  // Takes header numbers, -1 for the main header, and leaves the wording to headerName: {-1, 2}
  // gives the example above. An empty vector adds nothing to the caller's line.
  std::string text;
  for (size_t k = 0; k < Headers.size(); ++k) {
    text += k == 0 ? ", shared with " : k + 1 == Headers.size() ? " and " : ", ";
    text += headerName(Headers[k]);
  }
  return text;
}

// The chosen header of the chosen map: its actors and objects.
// The entries of one kind of a header's list, in the kind's own table or
// line (nothing for an empty list).
std::string entriesText(const ListKind& Kind, const HeaderContents& Contents, const ListView& View) {
  // With no entries the caller's line with the count 0 stands alone, without a table that has only
  // headings.
  if (Contents.count(Kind) == 0) return "";
  if (Kind.Code == CMD_ACTOR_LIST) {
    std::vector<std::vector<std::string>> rows{{"index", "number", "x", "y", "z", "rx", "ry", "rz", "variable"}};
    // The name column depends on the table being there, here and for each row: nameText
    // dereferences View.Names without a check.
    if (View.Names != nullptr) rows[0].push_back("name");
    // Without --degrees the cell shows the stored signed units. The option changes these three
    // rotation cells and leaves the coordinates alone.
    const auto rotation = [&](int16_t Units) {
      return View.Degrees ? rotationDegreesText(Units) : std::to_string(Units);
    };
    for (size_t k = 0; k < Contents.Actors.size(); ++k) {
      const ActorEntry& a = Contents.Actors[k];
      rows.push_back({std::to_string(k), hexPadded(a.Number, 4), std::to_string(a.X), std::to_string(a.Y),
                      std::to_string(a.Z), rotation(a.RX), rotation(a.RY), rotation(a.RZ), hexPadded(a.Variable, 4)});
      if (View.Names != nullptr) rows.back().push_back(nameText(View, NameKind::Actor, a.Number));
    }
    // 9 is the index of the name column, after the nine columns 0 to 8. Without names no column
    // has that index.
    return formatTable(rows, 9);
  }
  if (Kind.Code == CMD_OBJECT_LIST) {
    if (View.Names != nullptr) {
      // With names, one row per object.
      std::vector<std::vector<std::string>> rows{{"number", "name"}};
      for (uint16_t object : Contents.Objects) {
        rows.push_back({hexPadded(object, 4), nameText(View, NameKind::Object, object)});
      }
      return formatTable(rows, 1);
    }
    std::string line;
    for (uint16_t object : Contents.Objects) line += (line.empty() ? "" : " ") + hexPadded(object, 4);
    return line + "\n";
  }
  // A kind with no branch above prints its count but no entries, because infoHeader loops over all
  // of kListKinds. A new kind needs its own branch here.
  return "";
}

// Expects the scene, map and header already chosen in Context. The map's alternate header list is
// read before anything else, since sharingHeaders and otherReaders turn file offsets into header
// numbers by their position in that list.
RunResult infoHeader(RomRun& Context, bool AsJson, const ListView& View, StageLines& Stages, std::string& Out) {
  // The alternate headers name the headers that share a list; a map without
  // them shares with its main header alone.
  readHeaderList(Context.Image, Context.out(), Context.edit());
  const Selection& choice = Context.edit().Choice;
  const LevelInfo& level = Context.edit().Level;
  HeaderContents contents;
  if (const std::optional<Refusal> unreadable = readHeaderContents(Context.Image, level, contents)) {
    // The collected stage lines are taken and not used; the refusal built below, which names the
    // header, map and scene, replaces them.
    Stages.takeLines();
    const std::string line = headerName(Context.edit().Header) + " of map " + std::to_string(choice.Map) +
                             " of scene " + std::to_string(choice.Scene) + ": " + refusalText(*unreadable);
    Refusal refusal;
    refusal.Lines = {line};
    return reportError(refusal, AsJson ? &Out : nullptr);
  }
  // The slot the chosen alternate header has in the map's list.
  std::vector<uint32_t> alternates, slots;
  // The result is not checked: slotJson answers null for an index the slots don't reach, so the
  // report then simply leaves the slot out.
  readMapAlternateHeaderList(Context.Image, level.MapOff[0], level.MapOff[1], alternates, &slots);
  const int32_t header = Context.edit().Header;
  const RoomSummary room = summarizeRoom(readHeaderRoom(Context.Image, level, header, choice.MapScanningOff));
  if (AsJson) {
    Json json;
    json["scene"] = choice.Scene;
    json["map"] = choice.Map;
    json["header"] = headerWithSlotJson(header, choice.MapScanningOff, slots);
    json["start"] = level.MapOff[0];
    json["end"] = level.MapOff[1];
    if (Context.Compressed.Active) json["stored"] = storedJson(Context, level.MapOff[0]);
    // Readable is passed as true because the contents were read above. Null in this report
    // therefore means that the header lacks the list.
    for (const ListKind& kind : kListKinds) addListJson(json, kind, true, contents, View);
    addSharingJson(json, Context.Image, chosenLists(Context));
    json["geometry"] = geometryJson(room);
    Out = dumpJson(json);
    return succeeded();
  }
  std::string text = "map " + std::to_string(choice.Map) + " of scene " + std::to_string(choice.Scene) + ": " +
                     hexUpper(level.MapOff[0]) + "-" + hexUpper(level.MapOff[1]) +
                     (Context.Compressed.Active ? " (stored " + storedCell(Context, level.MapOff[0]) + ")" : "") +
                     "; " + headerName(header);
  // Borrows the JSON helper to learn whether there is a slot. Alternate header 1 in slot 2 reads
  // "alternate header 1: slot 2, at file offset 0x40"; the main header goes straight on to " at
  // file offset".
  const Json slot = slotJson(slots, header);
  if (!slot.is_null()) text += ": slot " + std::to_string(slot.get<uint32_t>()) + ",";
  text += " at file offset " + hexUpper(choice.MapScanningOff) + "\n";
  text += geometryText(room) + "\n";
  for (const ListKind& kind : kListKinds) {
    // Compares addresses to leave out the blank line before the first kind. This works only while
    // the loop takes each kind by reference; a copy would never have the address of the array's
    // first element.
    if (&kind != &kListKinds.front()) text += "\n";
    // A header without the list is told apart from one whose list is empty, which goes on to print
    // the count 0.
    if (!contents.HasList[kind]) {
      text += std::string(kind.Plural) + ": no " + kind.Name + " list\n";
      continue;
    }
    const ListAt list = chosenList(Context, kind);
    text += std::string(kind.Plural) + ": " + std::to_string(contents.count(kind)) +
            sharedText(sharingHeaders(Context.Image, list)) + otherReadersText(otherReaders(Context.Image, list)) +
            "\n" + entriesText(kind, contents, View);
  }
  Out = text;
  return succeeded();
}

// `info ROM --files`: the file table, one row per entry that names a file.
RunResult infoFiles(const RomRun& Context, bool AsJson, std::string& Out, std::string* JsonError) {
  // The listing needs both images: the decompressed one and the bytes as the file stores them.
  // When nothing was decompressed, both are the same array.
  const DynamicArray& stored = Context.Compressed.Active ? Context.Compressed.Original : Context.Image;
  FileListing listing;
  if (std::optional<Refusal> refusal = listFiles(Context.Image, stored.getAddress(), stored.getSIZE(), listing)) {
    refusal->Subcommand = "info";
    return reportError(*refusal, JsonError);
  }
  size_t compressedCount = 0;
  for (const ListedFile& file : listing.Files) compressedCount += file.Compressed ? 1 : 0;
  if (AsJson) {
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
      // The size is that of the virtual range, so for a compressed file it is larger or smaller
      // than the stored range beside it, not equal by rule.
      f["size"] = file.Words.VirtualEnd - file.Words.VirtualStart;
      f["compressed"] = file.Compressed;
      f["kind"] = fileRoleWord(file.Role);
      // A map file carries its scene too, so "scene" is set for both roles and "map" for maps
      // alone. Other files get null in both.
      const bool inScene = file.Role == FileRole::Scene || file.Role == FileRole::Map;
      f["scene"] = inScene ? Json(file.Scene) : Json(nullptr);
      f["map"] = file.Role == FileRole::Map ? Json(file.Index) : Json(nullptr);
      f["file"] = file.What;
      json["files"].push_back(f);
    }
    Out = dumpJson(json);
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
  Out = text + formatTable(rows, 6);
  return succeeded();
}

}  // namespace

// The checks run from cheap to costly: names table, numbers, option combinations, and only then
// the ROM. With --json, each refusal is also given Out, through jsonError or directly.
RunResult runInfo(const InfoRequest& Request, std::string& Out) {
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(Request.Names, "info", names)) {
    return reportError(*refusal, Request.AsJson ? &Out : nullptr);
  }
  ListView view;
  view.Names = namesOf(names);
  view.Degrees = Request.Degrees;
  // The three reads below share this one refusal, and it is tested once after them. The values
  // copied out in between are used only when it is still empty.
  std::optional<Refusal> problem;
  AskedPlace asked;
  // An argument left out is an empty string and is not parsed, so asked keeps its starting value
  // for it. Later tests for "not given" look at the string, not at the number.
  if (!Request.Scene.empty()) readPlaceNumber("SCENE", Request.Scene, asked.Scene, problem);
  if (!Request.Map.empty()) readPlaceNumber("MAP", Request.Map, asked.Map, problem);
  if (!Request.Header.empty()) readPlaceNumber("--header", Request.Header, asked.Header, problem);
  const int32_t scene = asked.Scene.Value, map = asked.Map.Value, header = asked.Header.Value;
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  if (problem) return numberError(*problem, "info", jsonError);
  if (!Request.Header.empty() && Request.Map.empty()) {
    return usageError("--header needs SCENE and MAP", "info", jsonError);
  }
  if (Request.All && !Request.Scene.empty()) {
    return usageError("--all shows the whole ROM: give no SCENE", "info", jsonError);
  }
  // Also catches --files together with --all, which the check before lets through when no SCENE is
  // given.
  if (Request.Files && (Request.All || !Request.Scene.empty())) {
    return usageError("--files lists the file table: give no SCENE and no --all", "info", jsonError);
  }

  return withEdit(Request.Rom, "", false, [&](RomRun& Context) {
    StageLines stages;
    // What the steps write on their way is collected here and handed to reportRefusal if one
    // fails. This and the file options below must be set before openRom, which gets them through
    // Context.
    Context.Out = &stages.Text;
    Context.FileOptions.Pending = PendingJournal::Show;
    Context.FileOptions.DecodeOnlyRead = true;
    EditOutcome step = openRom(Context);
    // No place has been looked up yet, so null is passed where the later refusals pass the numbers
    // asked for.
    if (step != EditOutcome::Ok) return reportRefusal(Context, step, stages, nullptr, jsonError);
    if (Request.Files) {
      const RunResult status = infoFiles(Context, Request.AsJson, Out, jsonError);
      stages.takeLines();
      return status;
    }
    if (Request.Scene.empty()) {
      const RunResult status = infoRom(Context, Request.All, Request.AsJson, view, Out);
      stages.takeLines();
      return status;
    }
    MapEdit& edit = Context.edit();
    if ((step = findScene(Context.Image, Context.out(), edit, static_cast<int32_t>(scene))) != EditOutcome::Ok) {
      return reportRefusal(Context, step, stages, &asked, jsonError);
    }
    if (Request.Map.empty()) return infoScene(Context, Request.AsJson, Out);
    // The || stops at the first failure: the header is scanned only once the map is picked, and
    // step then holds the outcome of the call that failed.
    if ((step = pickMap(edit, static_cast<int32_t>(map))) != EditOutcome::Ok ||
        (step = scanHeaderByNumber(Context.Image, Context.out(), edit, static_cast<int32_t>(header))) !=
            EditOutcome::Ok) {
      return reportRefusal(Context, step, stages, &asked, jsonError);
    }
    return infoHeader(Context, Request.AsJson, view, stages, Out);
  });
}

// The places are bound as strings, so that runInfo can parse them itself and tell a missing one
// from a given one. CLI11 writes into Info through references while parsing, so Info must outlive
// that.
void setUpInfo(CLI::App& Command, InfoRequest& Info) {
  Command.add_option("ROM", Info.Rom, "The ROM image")->required()->type_name("FILE");
  Command.add_option("SCENE", Info.Scene, "A scene number: show its maps")->type_name("NUMBER");
  Command.add_option("MAP", Info.Map, "A map number: show its actors and objects")->type_name("NUMBER");
  Command.add_option("--header", Info.Header, "The header of the map: -1 (default) main, 0 and up alternate")
      ->type_name("H");
  Command.add_flag("--all", Info.All, "With ROM alone: also every map of every scene and each header's lists");
  Command.add_flag("--files", Info.Files, "With ROM alone: list the file table (entry numbers for compress --entries)");
  Command.add_flag("--json", Info.AsJson, "Print JSON instead of columns");
  addNamesOption(Command, Info.Names);
  Command.add_flag("--degrees", Info.Degrees,
                   "Show rotations in degrees (with --json: rx_degrees, ry_degrees, rz_degrees too)");
  Command.footer(std::string(kNumbersNote) + kInfoExamples);
}
