/*
 * Turns a finished edit context and its EditPlan into what the user reads: the dry run's plan, the
 * summary of an edit made, or one JSON document. The functions for one map's part (mapPlanLines,
 * mapDoneLine, mapEditJson) hold no facts about the whole image. Their callers add those once:
 * growth, checksum words, the path written and the notes files. With a single map the caller
 * passes the plan in; with several, the function asks describeEdit for each map's plan and takes
 * the checksum from the last. Nothing here changes the ROM or writes a file, so the context must
 * already hold the applied edit.
 */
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

std::string commandBytes(const std::array<uint8_t, 8>& Bytes) {
  std::string text;
  for (uint8_t b : Bytes) {
    // Two digits and the terminating zero take three of the four chars. The separator goes before
    // each pair except the first, so the text has no trailing space.
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", b);
    text += (text.empty() ? "" : " ") + std::string(cell);
  }
  return text;
}

// What a run wrote: the patch, or the image.
std::string wroteText(const RomRun& Context) {
  // A non-empty PatchPath is what marks a patch run here and in the JSON functions. The ROM is
  // then named as untouched, because only the patch was written.
  if (!Context.PatchPath.empty()) {
    return "wrote the patch " + printableName(Context.PatchPath) + " (" + std::to_string(Context.PatchSize) +
           " bytes; " + printableName(Context.RomPath) + " is untouched)";
  }
  return "wrote " + printableName(Context.writtenPath());
}

// Null for a dry run, otherwise the path of the file that was really written: the patch when there
// is one, else the image.
Json writtenJson(const RomRun& Context, bool Written) {
  if (!Written) return nullptr;
  return Context.PatchPath.empty() ? Json(Context.writtenPath()) : Json(Context.PatchPath);
}

// "warnings": the lines of the notes records that were not written, when
// there are any (the ROM was written all the same).
void addNotesWarnings(const RomRun& Context, Json& Document) {
  // Collected in a local array first, so that the key is left out entirely when no edit has a
  // notes problem; a script has to test for its presence.
  Json warnings = Json::array();
  for (const MapEdit& edit : Context.Edits) {
    if (!edit.NotesProblem.empty()) warnings.push_back(edit.NotesProblem);
  }
  if (!warnings.empty()) Document["warnings"] = warnings;
}

// Null without a patch, though editJson and mapsJson call it only when there is one and otherwise
// leave out the "patch" key.
Json patchJson(const RomRun& Context) {
  if (Context.PatchPath.empty()) return nullptr;
  return Json{{"path", Context.PatchPath}, {"size", Context.PatchSize}};
}

std::string checksumWords(const Checksum& Words) { return hexPadded(Words.CRC1, 8) + " " + hexPadded(Words.CRC2, 8); }

// Bytes as hexadecimal pairs, 16 to a line, each line after the first
// indented to Indent.
std::string byteLines(const std::vector<uint8_t>& Bytes, const std::string& Indent) {
  std::string text;
  for (size_t k = 0; k < Bytes.size(); ++k) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", Bytes[k]);
    // The break comes before byte 16, 32 and so on, not after byte 15, so a list of exactly 16
    // bytes gets no empty second line. With 20 bytes the first line holds 16 and the second,
    // indented, holds 4.
    if (k > 0) text += k % 16 == 0 ? "\n" + Indent : " ";
    text += cell;
  }
  return text + "\n";
}

// Offset 0 stands for the main header; any other value is taken as an alternate header's offset in
// the map.
std::string headerAt(uint32_t Offset) {
  return Offset == 0 ? "the main header" : "the alternate header at " + hexUpper(Offset);
}

std::string headerList(const std::vector<uint32_t>& Headers) {
  std::vector<std::string> names;
  for (uint32_t header : Headers) names.push_back(headerAt(header));
  return joined(names);
}

// What else reads the old list's bytes, in words.
std::string otherReaderWords(const ListPlacement& Place) {
  std::vector<std::string> names;
  // headerAt is handed over as the naming function, so a header named inside a reader's words
  // reads the same as in the rest of the report.
  for (const ListReader& reader : Place.OtherReaders) names.push_back(listReaderWords(reader, headerAt));
  return joined(names);
}

// Which other headers an edit of a shared list concerns: those edited with
// it (--all-sharing-headers), and those that keep reading the old list.
std::string sharingLines(const MapEdit& Edit) {
  std::string text;
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    for (const ListKind& listKind : kListKinds) {
      const ListPlacement* place = &header.Placed.Lists[listKind];
      const char* kind = listKind.Name;
      // The first of Headers is passed over here and only the further ones are listed, which is
      // why a list with a single header gives no line. With headers 0 and 0x28 the line names the
      // alternate header at 0x28.
      if (place->Headers.size() > 1) {
        const std::vector<uint32_t> others(place->Headers.begin() + 1, place->Headers.end());
        text += std::string("shared list:     the ") + kind + " list is edited for " + headerList(others) + " too\n";
      }
      if (!place->OtherUsers.empty()) {
        text += std::string("shared list:     the old ") + kind + " list at file offset " + hexUpper(place->OldOff) +
                " stays as it is for " + headerList(place->OtherUsers) + ", which " +
                (place->OtherUsers.size() == 1 ? "reads" : "read") + " it too\n";
      }
      // Tested apart from OtherUsers: an old list can be kept both for other headers and for other
      // readers of its bytes, and then gets both lines.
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
std::string sharingClauses(const MapEdit& Edit) {
  std::string text;
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    for (const ListKind& listKind : kListKinds) {
      const ListPlacement* place = &header.Placed.Lists[listKind];
      const char* kind = listKind.Name;
      // Unlike sharingLines, this names the whole of Headers, the first one included, since the
      // clause has to make sense on its own in a one-line summary.
      if (place->Headers.size() > 1) {
        text += std::string(", the ") + kind + " list edited for " + headerList(place->Headers);
      }
      if (!place->OtherUsers.empty() || !place->OtherReaders.empty()) {
        // At most two parts, the headers and the other readers, each already joined into words.
        // The verb below therefore counts the users and readers themselves and not these parts:
        // two headers alone make one part but still need "read".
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
std::vector<std::string> relaidWords(const EditedMap& Placed) {
  std::vector<std::string> words;
  for (const RelaidList& list : Placed.Moved) {
    words.push_back(std::string("the ") + listKindName(list.Code) + " list " +
                    hexUpper(list.OldOff) + " -> " + hexUpper(list.NewOff));
  }
  return words;
}

// The dry run's lines for each tail run the edit re-laid (file offsets in
// the map).
std::string tailLines(const MapEdit& Edit) {
  std::string text;
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    // A header whose tail run was not re-laid gives no line. A run can also be re-laid without a
    // list changing its offset, and then the line says that no list moves.
    if (!header.Placed.Relaid) continue;
    const std::vector<std::string> moved = relaidWords(header.Placed);
    text += "tail run:        " + hexUpper(header.Placed.TailStart) + "-" + hexUpper(header.Placed.TailEnd) +
            " of the map, re-laid to end at " + hexUpper(header.Placed.NewEnd) + "; " +
            (moved.empty() ? "no list moves" : "moves " + joined(moved)) + "\n";
  }
  return text;
}

// The summary's words for the same: ", the map's tail 0x18-0x70 re-laid".
std::string tailClause(const MapEdit& Edit) {
  // Adds one clause for each re-laid run, each with its own leading comma, so the result can be
  // appended directly to mapDoneLine's summary or be empty.
  std::string text;
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    if (!header.Placed.Relaid) continue;
    text +=
        ", the map's tail " + hexUpper(header.Placed.TailStart) + "-" + hexUpper(header.Placed.TailEnd) + " re-laid";
  }
  return text;
}

// tail_run: the first tail run re-laid, or null; relaid: every list of a
// re-laid run that moved (file offsets in the map).
void addTailJson(const MapEdit& Edit, Json& Document) {
  // Both keys are set before the loop, so they are present even when nothing was re-laid: tail_run
  // as null and relaid as an empty array.
  Document["tail_run"] = nullptr;
  Document["relaid"] = Json::array();
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    if (!header.Placed.Relaid) continue;
    // The null set above doubles as the mark that no run has been recorded yet. Later runs leave
    // tail_run alone, but their moved lists are still added to relaid.
    if (Document["tail_run"].is_null()) {
      Document["tail_run"] =
          Json{{"start", header.Placed.TailStart}, {"end", header.Placed.TailEnd}, {"new_end", header.Placed.NewEnd}};
    }
    for (const RelaidList& list : header.Placed.Moved) {
      Document["relaid"].push_back(
          Json{{"list", listKindPlural(list.Code)}, {"from", list.OldOff}, {"to", list.NewOff}, {"size", list.Bytes}});
    }
  }
}

// "gap (the smallest free range that holds it)", for the dry run.
std::string placementWords(MapPlacement Placement) {
  // There is no default case. Kept leaves the switch for the last return, which gives the function
  // a value on every path; mapPlanLines does not ask for words when the map was kept.
  switch (Placement) {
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
std::string grewLine(const EditContext& Context) {
  // GrewFrom holds the image's size before it grew, and 0 means that it did not grow. The new size
  // is read from the image itself, so this is right only after the edit was applied.
  if (Context.GrewFrom == 0) return "";
  return "image grows:     from " + hexUpper(Context.GrewFrom) + " to " + hexUpper(Context.Image.getSIZE()) +
         " bytes (--grow)\n";
}
// The clause starts with a comma and a space, to follow other words. describeDoneMaps cuts off
// exactly those two characters, so a change to this opening has to be made there too.
std::string grewClause(const EditContext& Context) {
  if (Context.GrewFrom == 0) return "";
  return ", the image grew from " + hexUpper(Context.GrewFrom) + " to " + hexUpper(Context.Image.getSIZE()) + " bytes";
}

Json sharingJson(const MapEdit& Edit) {
  // The rebuilt map keeps the old one's headers and alternate header list
  // where they were: it numbers the headers as the edit found them.
  std::vector<uint32_t> alternates;
  readMapAlternateHeaderList(Edit.NewMap, 0, Edit.NewMap.getSIZE(), alternates);
  Json json = Json::object();
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    for (const ListKind& kind : kListKinds) {
      const ListPlacement* place = &header.Placed.Lists[kind];
      // A list kind that was not changed gets no key, so an edit of actors alone does not show an
      // entry for objects. If two header edits change the same kind, the later one replaces the
      // earlier entry.
      if (!place->Changed) continue;
      // The step past the first header is taken only when there is one, since begin() + 1 on an
      // empty vector would be undefined. Headers 0 and 0x28 give 0x28 alone as edited too.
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
std::vector<uint16_t> neededObjects(const MapEdit& Edit) {
  std::vector<uint16_t> needed;
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    const ListChanges& changes = header.Changes;
    // Relies on the needed objects being the last ones in AddedObjects: with five added and
    // NeededObjects at 2, the fourth and fifth are taken. NeededObjects must not exceed the size
    // of the list. Objects needed under two headers appear twice, as nothing is merged.
    needed.insert(needed.end(), changes.AddedObjects.end() - static_cast<std::ptrdiff_t>(changes.NeededObjects),
                  changes.AddedObjects.end());
  }
  return needed;
}

// Empty when no object was added for an actor's sake, so the plan shows the line only where the
// --needs table had an effect.
std::string neededLine(const MapEdit& Edit) {
  const std::vector<uint16_t> needed = neededObjects(Edit);
  if (needed.empty()) return "";
  std::vector<std::string> numbers;
  for (uint16_t object : needed) numbers.push_back(hexPadded(object, 4));
  return "needed objects:  " + joined(numbers) + " (the new actors need " + (needed.size() == 1 ? "it" : "them") +
         ", by the --needs table)\n";
}

// The plan of an edit in place: the map stays, its list command and list
// bytes change, and the checksum words when they cover them.
std::string describeInPlace(const MapEdit& Edit, const EditPlan& Plan) {
  // The end is computed in 64 bits, so an offset plus a size cannot wrap around at 32 bits.
  std::string text = "in place:        the map stays " + hexUpper(Plan.NewSize) + " bytes at " +
                     hexUpper(Plan.NewOffset) + " (to " +
                     hexUpper(static_cast<uint64_t>(Plan.NewOffset) + Plan.NewSize) + "); no pointer changes\n";
  text += sharingLines(Edit);
  // FileOff counts from the start of the map, so the second figure adds the map's place in the
  // ROM: 0x18 in a map at 0x2000000 is shown as 0x2000018.
  for (const CommandChange& c : Plan.Commands) {
    text += "list command:    at file offset " + hexUpper(c.FileOff) + " of the map (" +
            hexUpper(static_cast<uint64_t>(Plan.NewOffset) + c.FileOff) + "): " + commandBytes(c.Old) + " -> " +
            commandBytes(c.New) + "\n";
  }
  for (const ByteChange& change : Plan.ListBytes) {
    text += "list bytes:      " + hexUpper(change.Off) + "-" + hexUpper(change.Off + change.Old.size()) + " (" +
            hexUpper(change.Old.size()) + " bytes)\n";
    // The indent of seven spaces is the width of the "old" and "new" labels before the first byte,
    // so that continuation lines stand under it. A longer label needs a wider indent.
    text += "  old: " + byteLines(change.Old, "       ");
    text += "  new: " + byteLines(change.New, "       ");
  }
  return text;
}

// Shows the old words in both cases, so that a dry run also tells which checksum the image has
// when the edit leaves it alone.
std::string checksumLine(const EditPlan& Plan) {
  if (Plan.ChecksumChanged) {
    return "checksum words:  " + checksumWords(Plan.OldChecksum) + " -> " + checksumWords(Plan.NewChecksum) + "\n";
  }
  return "checksum words:  " + checksumWords(Plan.OldChecksum) + ", unchanged\n";
}

}  // namespace

// Builds one map's part of the dry run from the top down: the edit, what it pulls in, then where
// the map goes and what is written. Growth and checksum lines are left to the caller, because they
// concern the whole image and must appear once however many maps were edited.
std::string mapPlanLines(const MapEdit& Edit, const EditPlan& Plan) {
  const int32_t map = Edit.Choice.Map;
  std::string text = "edit:            " + editWords(Edit, false) + "\n";
  text += neededLine(Edit);
  text += tailLines(Edit);
  // An edit in place ends here: the map does not move, so there are no pointer words, file table
  // entry or freed range to tell of. The sharing lines are then added by describeInPlace, which is
  // why they come after this return for a moved map.
  if (Plan.InPlace) return text + describeInPlace(Edit, Plan);
  text += sharingLines(Edit);
  text += "new map:         " + hexUpper(Plan.NewSize) + " bytes at " + hexUpper(Plan.NewOffset) + " (to " +
          hexUpper(static_cast<uint64_t>(Plan.NewOffset) + Plan.NewSize) + ")\n";
  if (Edit.PlacedBy != MapPlacement::Kept) text += "placed by:       " + placementWords(Edit.PlacedBy) + "\n";
  // Ranges are half-open: OldEnd is the first offset past the old map, so the difference is its
  // size.
  text += "old map:         " + hexUpper(Plan.OldStart) + "-" + hexUpper(Plan.OldEnd) + " (" +
          hexUpper(Plan.OldEnd - Plan.OldStart) + " bytes)\n";
  for (const CommandChange& c : Plan.Commands) {
    text += "list command:    at file offset " + hexUpper(c.FileOff) + " of the map (" +
            hexUpper(static_cast<uint64_t>(Plan.NewOffset) + c.FileOff) + " in the new map): " + commandBytes(c.Old) +
            " -> " + commandBytes(c.New) + "\n";
  }
  // Two tables, because the rows differ in width: a written word shows old value, arrow and new
  // value, while an unchanged one shows its single value. That makes five cells against three, and
  // the column given to formatTable differs accordingly.
  std::vector<std::vector<std::string>> written, unchanged;
  for (const PlannedWord& w : Plan.Words) {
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
  // Three outcomes: the table was to be fixed but no entry starts at the old map, the table was
  // left alone on request, or an entry was found. The last needs no line here.
  if (Plan.FileTableFixed && !Plan.FileEntryFound) {
    text += "file table:      no entry starts at " + hexUpper(Plan.OldStart) + "; none is changed\n";
  } else if (!Plan.FileTableFixed) {
    text += "file table:      left as it is (--keep-file-table)\n";
  }
  if (Plan.Freed.empty()) {
    text += "frees:           nothing (the new map covers the old one)\n";
  } else {
    // Each pair is a half-open range in the ROM, so its length is end minus start.
    for (const auto& [start, end] : Plan.Freed) {
      text += "frees:           " + hexUpper(start) + "-" + hexUpper(end) + " (" + hexUpper(end - start) +
              " bytes, cleared to zero)\n";
    }
  }
  return text;
}

// For a run with one edit, which Context.edit() returns; describePlanOfMaps is the counterpart for
// several.
std::string describePlan(const RomRun& Context, const EditPlan& Plan) {
  return "dry run: nothing was written\n" + mapPlanLines(Context.edit(), Plan) + grewLine(Context) + checksumLine(Plan);
}

// Returns its words without a line end, because describeDoneEdit goes on with clauses on the same
// line while describeDoneMaps ends the line itself.
std::string mapDoneLine(const MapEdit& Edit, const EditPlan& Plan) {
  if (Plan.InPlace) {
    return editWords(Edit, true) + ", in place: the map stays " + hexUpper(Plan.NewSize) + " bytes at " +
           hexUpper(Plan.NewOffset) + sharingClauses(Edit) + tailClause(Edit);
  }
  std::string summary =
      editWords(Edit, true) + ": the map is now " + hexUpper(Plan.NewSize) + " bytes at " + hexUpper(Plan.NewOffset);
  if (Edit.PlacedBy != MapPlacement::Kept) summary += std::string(" (placed by ") + placementName(Edit.PlacedBy) + ")";
  summary += sharingClauses(Edit) + tailClause(Edit);
  // Both flags are needed: FileTableFixed alone is also true when no entry for the old map was
  // found, and then nothing was fixed.
  if (Plan.FileTableFixed && Plan.FileEntryFound) summary += ", file table entry fixed";
  return summary;
}

std::string describeDoneEdit(const RomRun& Context, const EditPlan& Plan) {
  std::string summary = mapDoneLine(Context.edit(), Plan) + grewClause(Context);
  if (Plan.ChecksumChanged) summary += ", checksum words updated";
  return summary + "; " + wroteText(Context) + "\n";
}

Json mapEditJson(const MapEdit& Edit, const EditPlan& Plan) {
  const int32_t map = Edit.Choice.Map;
  Json json;
  json["edit"] = editWords(Edit, false);
  json["in_place"] = Plan.InPlace;
  json["placed_by"] = Edit.PlacedBy == MapPlacement::Kept ? Json(nullptr) : Json(placementName(Edit.PlacedBy));
  json["old_map"] = Json{{"start", Plan.OldStart}, {"end", Plan.OldEnd}};
  json["new_map"] = Json{
      {"start", Plan.NewOffset}, {"end", static_cast<uint64_t>(Plan.NewOffset) + Plan.NewSize}, {"size", Plan.NewSize}};
  // list_command carries only the first changed command, or null when there is none; list_commands
  // below has them all. A script that handles edits of several lists has to read the array.
  if (Plan.Commands.empty()) {
    json["list_command"] = nullptr;
  } else {
    const CommandChange& c = Plan.Commands.front();
    // The offset is the command's place in the ROM, with the map's new offset added; the text plan
    // shows the offset within the map as well.
    json["list_command"] =
        Json{{"offset", static_cast<uint64_t>(Plan.NewOffset) + c.FileOff}, {"old", Json(c.Old)}, {"new", Json(c.New)}};
  }
  json["list_commands"] = Json::array();
  for (const CommandChange& c : Plan.Commands) {
    json["list_commands"].push_back(Json{
        {"offset", static_cast<uint64_t>(Plan.NewOffset) + c.FileOff}, {"old", Json(c.Old)}, {"new", Json(c.New)}});
  }
  json["list_bytes"] = Json::array();
  for (const ByteChange& change : Plan.ListBytes) {
    json["list_bytes"].push_back(Json{{"offset", change.Off}, {"old", Json(change.Old)}, {"new", Json(change.New)}});
  }
  json["shared_with"] = sharingJson(Edit);
  addTailJson(Edit, json);
  json["needed_objects"] = neededObjects(Edit);
  json["pointer_writes"] = Json::array();
  // Each planned word lands in exactly one of the two arrays. An unchanged word has a single
  // value, since its old and new values are the same.
  json["unchanged_words"] = Json::array();
  for (const PlannedWord& w : Plan.Words) {
    if (w.changes()) {
      json["pointer_writes"].push_back(
          Json{{"offset", w.Off}, {"old", w.Old}, {"new", w.New}, {"what", wordSite(w, map)}});
    } else {
      json["unchanged_words"].push_back(Json{{"offset", w.Off}, {"value", w.Old}, {"what", wordSite(w, map)}});
    }
  }
  // The new map is larger than the old, or in place: at most one part of
  // the old stays outside it.
  json["frees"] = Plan.Freed.empty() ? Json(nullptr)
                                     : Json{{"start", Plan.Freed.front().first}, {"end", Plan.Freed.front().second}};
  json["file_table_fixed"] = Plan.FileTableFixed && Plan.FileEntryFound;
  return json;
}

Json checksumJson(const EditPlan& Plan) {
  return Json{{"old", Json::array({Plan.OldChecksum.CRC1, Plan.OldChecksum.CRC2})},
              {"new", Json::array({Plan.NewChecksum.CRC1, Plan.NewChecksum.CRC2})},
              {"changed", Plan.ChecksumChanged}};
}

std::string editJson(const RomRun& Context, const EditPlan& Plan, bool Written) {
  const Json map = mapEditJson(Context.edit(), Plan);
  Json json;
  json["dry_run"] = !Written;
  // The map's members are copied one at a time so that the checksum can be set just before
  // file_table_fixed, the order the header gives. That name must match the one in mapEditJson: if
  // it were renamed there alone, the checksum would be missing.
  for (const auto& [key, value] : map.items()) {
    if (key == "file_table_fixed") json["checksum"] = checksumJson(Plan);
    json[key] = value;
  }
  json["grew_to"] = Context.GrewFrom == 0 ? Json(nullptr) : Json(Context.Image.getSIZE());
  if (Context.Compressed.Laid) json["stored_files"] = storedFilesJson(Context.Compressed);
  json["written"] = writtenJson(Context, Written);
  // A name is given only when the image itself was written and its notes record had no problem. It
  // is null for a dry run, for a patch and after a failed record, whose reason is in the warnings.
  json["notes_file"] = Written && Context.PatchPath.empty() && Context.edit().NotesProblem.empty()
                           ? Json(romNotesFileName(Context.writtenPath(), Context.edit().Choice))
                           : Json(nullptr);
  if (!Context.PatchPath.empty()) json["patch"] = patchJson(Context);
  addNotesWarnings(Context, json);
  return dumpJson(json);
}

std::string describePlanOfMaps(const RomRun& Context) {
  std::string text = "dry run: nothing was written\n";
  // Outlives the loop on purpose: the checksum line at the end is taken from the plan of the last
  // map described.
  EditPlan last;
  for (const MapEdit& edit : Context.Edits) {
    last = describeEdit(Context, edit);
    text += "\nmap " + std::to_string(edit.Choice.Map) + " of scene " + std::to_string(edit.Choice.Scene) + ":\n";
    text += mapPlanLines(edit, last);
  }
  return text + "\n" + grewLine(Context) + checksumLine(last);
}

std::string describeDoneMaps(const RomRun& Context) {
  std::string text;
  EditPlan last;
  for (const MapEdit& edit : Context.Edits) {
    last = describeEdit(Context, edit);
    text += mapDoneLine(edit, last) + "\n";
  }
  // The growth test guards the substr call: without growth the clause is empty, and substr(2) on
  // an empty string throws. With growth the leading comma is cut, as the words open the last line
  // here.
  std::string summary = Context.GrewFrom == 0 ? "" : grewClause(Context).substr(2) + "; ";
  summary += last.ChecksumChanged ? "checksum words updated; " : "";
  return text + summary + wroteText(Context) + "\n";
}

std::string mapsJson(const RomRun& Context, bool Written) {
  Json json;
  json["dry_run"] = !Written;
  json["maps"] = Json::array();
  EditPlan last;
  std::vector<std::string> notes;
  for (const MapEdit& edit : Context.Edits) {
    last = describeEdit(Context, edit);
    Json map = mapEditJson(edit, last);
    Json indices = Json::array();
    // PlanIndex links each header's edit back to its entry in the plan, which is needed because
    // one map can gather several entries.
    for (const HeaderEdit& header : edit.HeaderEdits) indices.push_back(header.PlanIndex);
    map["edits"] = indices;
    json["maps"].push_back(map);
    const std::string name = romNotesFileName(Context.writtenPath(), edit.Choice);
    // Two maps may give the same notes file name, which is then listed once, in order of first
    // use. A map whose record failed adds no name of its own.
    if (edit.NotesProblem.empty() && std::find(notes.begin(), notes.end(), name) == notes.end()) {
      notes.push_back(name);
    }
  }
  json["checksum"] = checksumJson(last);
  json["grew_to"] = Context.GrewFrom == 0 ? Json(nullptr) : Json(Context.Image.getSIZE());
  if (Context.Compressed.Laid) json["stored_files"] = storedFilesJson(Context.Compressed);
  json["written"] = writtenJson(Context, Written);
  // An array, possibly empty, once the image was written, and null for a dry run or a patch; the
  // names gathered above are dropped in those cases.
  json["notes_files"] = Written && Context.PatchPath.empty() ? Json(notes) : Json(nullptr);
  if (!Context.PatchPath.empty()) json["patch"] = patchJson(Context);
  addNotesWarnings(Context, json);
  return dumpJson(json);
}
