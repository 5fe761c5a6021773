#include "edit_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "compressed_report.h"
#include "list_kinds.h"
#include "notes_file.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "subcommand_output.h"
#include "json_output.h"
#include "report_text.h"

namespace {

std::string commandBytes(const std::array<uint8_t, 8>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", b);
    text += (text.empty() ? "" : " ") + std::string(cell);
  }
  return text;
}

// What a run wrote: the patch, or the image.
std::string wroteText(const RomRun& context) {
  if (!context.PatchPath.empty()) {
    return "wrote the patch " + printableName(context.PatchPath) + " (" + std::to_string(context.PatchSize) +
           " bytes; " + printableName(context.RomPath) + " is untouched)";
  }
  return "wrote " + printableName(context.writtenPath());
}

Json writtenJson(const RomRun& context, bool written) {
  if (!written) return nullptr;
  return context.PatchPath.empty() ? Json(context.writtenPath()) : Json(context.PatchPath);
}

// "warnings": the lines of the notes records that were not written, when
// there are any (the ROM was written all the same).
void addNotesWarnings(const RomRun& context, Json& document) {
  Json warnings = Json::array();
  for (const MapEdit& edit : context.Edits) {
    if (!edit.NotesProblem.empty()) warnings.push_back(edit.NotesProblem);
  }
  if (!warnings.empty()) document["warnings"] = warnings;
}

Json patchJson(const RomRun& context) {
  if (context.PatchPath.empty()) return nullptr;
  return Json{{"path", context.PatchPath}, {"size", context.PatchSize}};
}

std::string checksumWords(const Checksum& words) { return hexPadded(words.CRC1, 8) + " " + hexPadded(words.CRC2, 8); }

// Bytes as hexadecimal pairs, 16 to a line, each line after the first
// indented to Indent.
std::string byteLines(const std::vector<uint8_t>& bytes, const std::string& indent) {
  std::string text;
  for (size_t k = 0; k < bytes.size(); ++k) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", bytes[k]);
    if (k > 0) text += k % 16 == 0 ? "\n" + indent : " ";
    text += cell;
  }
  return text + "\n";
}

std::string headerAt(uint32_t offset) {
  return offset == 0 ? "the main header" : "the alternate header at " + hexUpper(offset);
}

std::string headerList(const std::vector<uint32_t>& headers) {
  std::vector<std::string> names;
  for (uint32_t header : headers) names.push_back(headerAt(header));
  return joined(names);
}

// What else reads the old list's bytes, in words.
std::string otherReaderWords(const ListPlacement& place) {
  std::vector<std::string> names;
  for (const ListReader& reader : place.OtherReaders) names.push_back(listReaderWords(reader, headerAt));
  return joined(names);
}

// Which other headers an edit of a shared list concerns: those edited with
// it (--all-sharing-headers), and those that keep reading the old list.
std::string sharingLines(const MapEdit& edit) {
  std::string text;
  for (const HeaderEdit& header : edit.HeaderEdits) {
    for (const ListKind& listKind : kListKinds) {
      const ListPlacement* place = &header.Placed.Lists[listKind];
      const char* kind = listKind.Name;
      if (place->Headers.size() > 1) {
        const std::vector<uint32_t> others(place->Headers.begin() + 1, place->Headers.end());
        text += std::string("shared list:     the ") + kind + " list is edited for " + headerList(others) + " too\n";
      }
      if (!place->OtherUsers.empty()) {
        text += std::string("shared list:     the old ") + kind + " list at file offset " + hexUpper(place->OldOff) +
                " stays as it is for " + headerList(place->OtherUsers) + ", which " +
                (place->OtherUsers.size() == 1 ? "reads" : "read") + " it too\n";
      }
      if (!place->OtherReaders.empty()) {
        text += std::string("shared list:     the old ") + kind + " list at file offset " + hexUpper(place->OldOff) +
                " stays as it is: its bytes are also read by " + otherReaderWords(*place) + "\n";
      }
    }
  }
  return text;
}

// What a real run did with shared lists, for its summary: ", the actor list
// copied for the main header (the alternate header at 0x28 reads the old
// one)", ", the object list edited for the main header and the alternate
// header at 0x28"; or nothing.
std::string sharingClauses(const MapEdit& edit) {
  std::string text;
  for (const HeaderEdit& header : edit.HeaderEdits) {
    for (const ListKind& listKind : kListKinds) {
      const ListPlacement* place = &header.Placed.Lists[listKind];
      const char* kind = listKind.Name;
      if (place->Headers.size() > 1) {
        text += std::string(", the ") + kind + " list edited for " + headerList(place->Headers);
      }
      if (!place->OtherUsers.empty() || !place->OtherReaders.empty()) {
        std::vector<std::string> readers;
        if (!place->OtherUsers.empty()) readers.push_back(headerList(place->OtherUsers));
        if (!place->OtherReaders.empty()) readers.push_back(otherReaderWords(*place));
        text += std::string(", the ") + kind + " list copied for " + headerAt(header.HeaderOff) + " (" +
                joined(readers) + " still " +
                (place->OtherUsers.size() + place->OtherReaders.size() == 1 ? "reads" : "read") + " the old one)";
      }
    }
  }
  return text;
}

// The lists of the map's tail run that the edit re-laid: "the object list
// 0x68 -> 0x90".
std::vector<std::string> relaidWords(const EditedMap& placed) {
  std::vector<std::string> words;
  for (const RelaidList& list : placed.Moved) {
    words.push_back(std::string("the ") + listKindName(list.Code) + " list " +
                    hexUpper(list.OldOff) + " -> " + hexUpper(list.NewOff));
  }
  return words;
}

// The dry run's lines for each tail run the edit re-laid (file offsets in
// the map).
std::string tailLines(const MapEdit& edit) {
  std::string text;
  for (const HeaderEdit& header : edit.HeaderEdits) {
    if (!header.Placed.Relaid) continue;
    const std::vector<std::string> moved = relaidWords(header.Placed);
    text += "tail run:        " + hexUpper(header.Placed.TailStart) + "-" + hexUpper(header.Placed.TailEnd) +
            " of the map, re-laid to end at " + hexUpper(header.Placed.NewEnd) + "; " +
            (moved.empty() ? "no list moves" : "moves " + joined(moved)) + "\n";
  }
  return text;
}

// The summary's words for the same: ", the map's tail 0x18-0x70 re-laid".
std::string tailClause(const MapEdit& edit) {
  std::string text;
  for (const HeaderEdit& header : edit.HeaderEdits) {
    if (!header.Placed.Relaid) continue;
    text +=
        ", the map's tail " + hexUpper(header.Placed.TailStart) + "-" + hexUpper(header.Placed.TailEnd) + " re-laid";
  }
  return text;
}

// tail_run: the first tail run re-laid, or null; relaid: every list of a
// re-laid run that moved (file offsets in the map).
void addTailJson(const MapEdit& edit, Json& document) {
  document["tail_run"] = nullptr;
  document["relaid"] = Json::array();
  for (const HeaderEdit& header : edit.HeaderEdits) {
    if (!header.Placed.Relaid) continue;
    if (document["tail_run"].is_null()) {
      document["tail_run"] =
          Json{{"start", header.Placed.TailStart}, {"end", header.Placed.TailEnd}, {"new_end", header.Placed.NewEnd}};
    }
    for (const RelaidList& list : header.Placed.Moved) {
      document["relaid"].push_back(Json{{"list", listKindPlural(list.Code)},
                                    {"from", list.OldOff},
                                    {"to", list.NewOff},
                                    {"size", list.Bytes}});
    }
  }
}

// "gap (the smallest free range that holds it)", for the dry run.
std::string placementWords(MapPlacement placement) {
  switch (placement) {
    case MapPlacement::Gap:
      return "gap (the smallest free range that holds it)";
    case MapPlacement::End:
      return "end (the free-space finder's offset, past everything the tables name)";
    case MapPlacement::Grow:
      return "grow (the image's old end, rounded up to 16; the image grows)";
    case MapPlacement::Offset:
      return "offset (the offset given)";
    case MapPlacement::Kept:
      break;
  }
  return "kept (the map stays where it is)";
}

// The dry run's line and the summary's words for an image that grew.
std::string grewLine(const EditContext& context) {
  if (context.GrewFrom == 0) return "";
  return "image grows:     from " + hexUpper(context.GrewFrom) + " to " + hexUpper(context.Image.getSIZE()) +
         " bytes (--grow)\n";
}
std::string grewClause(const EditContext& context) {
  if (context.GrewFrom == 0) return "";
  return ", the image grew from " + hexUpper(context.GrewFrom) + " to " + hexUpper(context.Image.getSIZE()) + " bytes";
}

Json sharingJson(const MapEdit& edit) {
  // The rebuilt map keeps the old one's headers and alternate header list
  // where they were: it numbers the headers as the edit found them.
  std::vector<uint32_t> alternates;
  readMapAlternateHeaderList(edit.NewMap, 0, edit.NewMap.getSIZE(), alternates);
  Json json = Json::object();
  for (const HeaderEdit& header : edit.HeaderEdits) {
    for (const ListKind& kind : kListKinds) {
      const ListPlacement* place = &header.Placed.Lists[kind];
      if (!place->Changed) continue;
      const std::vector<uint32_t> edited(place->Headers.begin() + (place->Headers.empty() ? 0 : 1),
                                         place->Headers.end());
      json[kind.Plural] =
          Json{{"edited_too", headersAtJson(alternates, edited)},
               {"keep_old_list", headersAtJson(alternates, place->OtherUsers)}};
    }
  }
  return json;
}

// The objects added because the new actors need them (--needs).
std::vector<uint16_t> neededObjects(const MapEdit& edit) {
  std::vector<uint16_t> needed;
  for (const HeaderEdit& header : edit.HeaderEdits) {
    const ListChanges& changes = header.Changes;
    needed.insert(needed.end(), changes.AddedObjects.end() - static_cast<std::ptrdiff_t>(changes.NeededObjects),
                  changes.AddedObjects.end());
  }
  return needed;
}

std::string neededLine(const MapEdit& edit) {
  const std::vector<uint16_t> needed = neededObjects(edit);
  if (needed.empty()) return "";
  std::vector<std::string> numbers;
  for (uint16_t object : needed) numbers.push_back(hexPadded(object, 4));
  return "needed objects:  " + joined(numbers) + " (the new actors need " + (needed.size() == 1 ? "it" : "them") +
         ", by the --needs table)\n";
}

// The plan of an edit in place: the map stays, its list command and list
// bytes change, and the checksum words when they cover them.
std::string describeInPlace(const MapEdit& edit, const EditPlan& plan) {
  std::string text = "in place:        the map stays " + hexUpper(plan.NewSize) + " bytes at " +
                     hexUpper(plan.NewOffset) + " (to " +
                     hexUpper(static_cast<uint64_t>(plan.NewOffset) + plan.NewSize) + "); no pointer changes\n";
  text += sharingLines(edit);
  for (const CommandChange& c : plan.Commands) {
    text += "list command:    at file offset " + hexUpper(c.FileOff) + " of the map (" +
            hexUpper(static_cast<uint64_t>(plan.NewOffset) + c.FileOff) + "): " + commandBytes(c.Old) + " -> " +
            commandBytes(c.New) + "\n";
  }
  for (const ByteChange& change : plan.ListBytes) {
    text += "list bytes:      " + hexUpper(change.Off) + "-" + hexUpper(change.Off + change.Old.size()) + " (" +
            hexUpper(change.Old.size()) + " bytes)\n";
    text += "  old: " + byteLines(change.Old, "       ");
    text += "  new: " + byteLines(change.New, "       ");
  }
  return text;
}

std::string checksumLine(const EditPlan& plan) {
  if (plan.ChecksumChanged) {
    return "checksum words:  " + checksumWords(plan.OldChecksum) + " -> " + checksumWords(plan.NewChecksum) + "\n";
  }
  return "checksum words:  " + checksumWords(plan.OldChecksum) + ", unchanged\n";
}

}  // namespace

std::string mapPlanLines(const MapEdit& edit, const EditPlan& plan) {
  const int32_t map = edit.Choice.Map;
  std::string text = "edit:            " + editWords(edit, false) + "\n";
  text += neededLine(edit);
  text += tailLines(edit);
  if (plan.InPlace) return text + describeInPlace(edit, plan);
  text += sharingLines(edit);
  text += "new map:         " + hexUpper(plan.NewSize) + " bytes at " + hexUpper(plan.NewOffset) + " (to " +
          hexUpper(static_cast<uint64_t>(plan.NewOffset) + plan.NewSize) + ")\n";
  if (edit.PlacedBy != MapPlacement::Kept) text += "placed by:       " + placementWords(edit.PlacedBy) + "\n";
  text += "old map:         " + hexUpper(plan.OldStart) + "-" + hexUpper(plan.OldEnd) + " (" +
          hexUpper(plan.OldEnd - plan.OldStart) + " bytes)\n";
  for (const CommandChange& c : plan.Commands) {
    text += "list command:    at file offset " + hexUpper(c.FileOff) + " of the map (" +
            hexUpper(static_cast<uint64_t>(plan.NewOffset) + c.FileOff) + " in the new map): " + commandBytes(c.Old) +
            " -> " + commandBytes(c.New) + "\n";
  }
  std::vector<std::vector<std::string>> written, unchanged;
  for (const PlannedWord& w : plan.Words) {
    if (w.changes()) {
      written.push_back(
          {"  at " + hexPadded(w.Off, 8) + ":", hexPadded(w.Old, 8), "->", hexPadded(w.New, 8), wordSite(w, map)});
    } else {
      unchanged.push_back({"  at " + hexPadded(w.Off, 8) + ":", hexPadded(w.Old, 8), wordSite(w, map)});
    }
  }
  text += "pointer writes:  " + std::to_string(written.size()) + "\n";
  text += formatTable(written, 4);
  if (!unchanged.empty()) {
    text += "unchanged:       " + std::to_string(unchanged.size()) +
            (unchanged.size() == 1 ? " word already holds its" : " words already hold their") + " new value\n";
    text += formatTable(unchanged, 2);
  }
  if (plan.FileTableFixed && !plan.FileEntryFound) {
    text += "file table:      no entry starts at " + hexUpper(plan.OldStart) + "; none is changed\n";
  } else if (!plan.FileTableFixed) {
    text += "file table:      left as it is (--keep-file-table)\n";
  }
  if (plan.Freed.empty()) {
    text += "frees:           nothing (the new map covers the old one)\n";
  } else {
    for (const auto& [start, end] : plan.Freed) {
      text += "frees:           " + hexUpper(start) + "-" + hexUpper(end) + " (" + hexUpper(end - start) +
              " bytes, cleared to zero)\n";
    }
  }
  return text;
}

std::string describePlan(const RomRun& context, const EditPlan& plan) {
  return "dry run: nothing was written\n" + mapPlanLines(context.edit(), plan) + grewLine(context) + checksumLine(plan);
}

std::string mapDoneLine(const MapEdit& edit, const EditPlan& plan) {
  if (plan.InPlace) {
    return editWords(edit, true) + ", in place: the map stays " + hexUpper(plan.NewSize) + " bytes at " +
           hexUpper(plan.NewOffset) + sharingClauses(edit) + tailClause(edit);
  }
  std::string summary =
      editWords(edit, true) + ": the map is now " + hexUpper(plan.NewSize) + " bytes at " + hexUpper(plan.NewOffset);
  if (edit.PlacedBy != MapPlacement::Kept) summary += std::string(" (placed by ") + placementName(edit.PlacedBy) + ")";
  summary += sharingClauses(edit) + tailClause(edit);
  if (plan.FileTableFixed && plan.FileEntryFound) summary += ", file table entry fixed";
  return summary;
}

std::string describeDoneEdit(const RomRun& context, const EditPlan& plan) {
  std::string summary = mapDoneLine(context.edit(), plan) + grewClause(context);
  if (plan.ChecksumChanged) summary += ", checksum words updated";
  return summary + "; " + wroteText(context) + "\n";
}

Json mapEditJson(const MapEdit& edit, const EditPlan& plan) {
  const int32_t map = edit.Choice.Map;
  Json json;
  json["edit"] = editWords(edit, false);
  json["in_place"] = plan.InPlace;
  json["placed_by"] = edit.PlacedBy == MapPlacement::Kept ? Json(nullptr) : Json(placementName(edit.PlacedBy));
  json["old_map"] = Json{{"start", plan.OldStart}, {"end", plan.OldEnd}};
  json["new_map"] = Json{
      {"start", plan.NewOffset}, {"end", static_cast<uint64_t>(plan.NewOffset) + plan.NewSize}, {"size", plan.NewSize}};
  if (plan.Commands.empty()) {
    json["list_command"] = nullptr;
  } else {
    const CommandChange& c = plan.Commands.front();
    json["list_command"] =
        Json{{"offset", static_cast<uint64_t>(plan.NewOffset) + c.FileOff}, {"old", Json(c.Old)}, {"new", Json(c.New)}};
  }
  json["list_commands"] = Json::array();
  for (const CommandChange& c : plan.Commands) {
    json["list_commands"].push_back(Json{
        {"offset", static_cast<uint64_t>(plan.NewOffset) + c.FileOff}, {"old", Json(c.Old)}, {"new", Json(c.New)}});
  }
  json["list_bytes"] = Json::array();
  for (const ByteChange& change : plan.ListBytes) {
    json["list_bytes"].push_back(Json{{"offset", change.Off}, {"old", Json(change.Old)}, {"new", Json(change.New)}});
  }
  json["shared_with"] = sharingJson(edit);
  addTailJson(edit, json);
  json["needed_objects"] = neededObjects(edit);
  json["pointer_writes"] = Json::array();
  json["unchanged_words"] = Json::array();
  for (const PlannedWord& w : plan.Words) {
    if (w.changes()) {
      json["pointer_writes"].push_back(
          Json{{"offset", w.Off}, {"old", w.Old}, {"new", w.New}, {"what", wordSite(w, map)}});
    } else {
      json["unchanged_words"].push_back(Json{{"offset", w.Off}, {"value", w.Old}, {"what", wordSite(w, map)}});
    }
  }
  // The new map is larger than the old, or in place: at most one part of
  // the old stays outside it.
  json["frees"] = plan.Freed.empty() ? Json(nullptr)
                                     : Json{{"start", plan.Freed.front().first}, {"end", plan.Freed.front().second}};
  json["file_table_fixed"] = plan.FileTableFixed && plan.FileEntryFound;
  return json;
}

Json checksumJson(const EditPlan& plan) {
  return Json{{"old", Json::array({plan.OldChecksum.CRC1, plan.OldChecksum.CRC2})},
              {"new", Json::array({plan.NewChecksum.CRC1, plan.NewChecksum.CRC2})},
              {"changed", plan.ChecksumChanged}};
}

std::string editJson(const RomRun& context, const EditPlan& plan, bool written) {
  const Json map = mapEditJson(context.edit(), plan);
  Json json;
  json["dry_run"] = !written;
  for (const auto& [key, value] : map.items()) {
    if (key == "file_table_fixed") json["checksum"] = checksumJson(plan);
    json[key] = value;
  }
  json["grew_to"] = context.GrewFrom == 0 ? Json(nullptr) : Json(context.Image.getSIZE());
  if (context.Compressed.Laid) json["stored_files"] = storedFilesJson(context.Compressed);
  json["written"] = writtenJson(context, written);
  json["notes_file"] = written && context.PatchPath.empty() && context.edit().NotesProblem.empty()
                           ? Json(romNotesFileName(context.writtenPath(), context.edit().Choice))
                           : Json(nullptr);
  if (!context.PatchPath.empty()) json["patch"] = patchJson(context);
  addNotesWarnings(context, json);
  return dumpJson(json);
}

std::string describePlanOfMaps(const RomRun& context) {
  std::string text = "dry run: nothing was written\n";
  EditPlan last;
  for (const MapEdit& edit : context.Edits) {
    last = describeEdit(context, edit);
    text += "\nmap " + std::to_string(edit.Choice.Map) + " of scene " + std::to_string(edit.Choice.Scene) + ":\n";
    text += mapPlanLines(edit, last);
  }
  return text + "\n" + grewLine(context) + checksumLine(last);
}

std::string describeDoneMaps(const RomRun& context) {
  std::string text;
  EditPlan last;
  for (const MapEdit& edit : context.Edits) {
    last = describeEdit(context, edit);
    text += mapDoneLine(edit, last) + "\n";
  }
  std::string summary = context.GrewFrom == 0 ? "" : grewClause(context).substr(2) + "; ";
  summary += last.ChecksumChanged ? "checksum words updated; " : "";
  return text + summary + wroteText(context) + "\n";
}

std::string mapsJson(const RomRun& context, bool written) {
  Json json;
  json["dry_run"] = !written;
  json["maps"] = Json::array();
  EditPlan last;
  std::vector<std::string> notes;
  for (const MapEdit& edit : context.Edits) {
    last = describeEdit(context, edit);
    Json map = mapEditJson(edit, last);
    Json indices = Json::array();
    for (const HeaderEdit& header : edit.HeaderEdits) indices.push_back(header.PlanIndex);
    map["edits"] = indices;
    json["maps"].push_back(map);
    const std::string name = romNotesFileName(context.writtenPath(), edit.Choice);
    if (edit.NotesProblem.empty() && std::find(notes.begin(), notes.end(), name) == notes.end()) {
      notes.push_back(name);
    }
  }
  json["checksum"] = checksumJson(last);
  json["grew_to"] = context.GrewFrom == 0 ? Json(nullptr) : Json(context.Image.getSIZE());
  if (context.Compressed.Laid) json["stored_files"] = storedFilesJson(context.Compressed);
  json["written"] = writtenJson(context, written);
  json["notes_files"] = written && context.PatchPath.empty() ? Json(notes) : Json(nullptr);
  if (!context.PatchPath.empty()) json["patch"] = patchJson(context);
  addNotesWarnings(context, json);
  return dumpJson(json);
}
