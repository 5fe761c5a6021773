#include "edit_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "notes_file.h"
#include "subcommand_output.h"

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

const char* const kMapWords[2] = {"start", "end"};
const char* const kFileWords[4] = {"virtual start", "virtual end", "physical start", "physical end"};

// One pointer write, in words.
std::string writeSite(const PointerWrite& write, int32_t mapNumber) {
  const std::string map = "map " + std::to_string(mapNumber);
  switch (write.Site) {
    case RepairSite::MainMapList:
      return std::string(kMapWords[write.Word & 1]) + " of " + map + " in the main header's map list";
    case RepairSite::AlternateMapList:
      return std::string(kMapWords[write.Word & 1]) + " of " + map + " in the map list of the alternate header at " +
             hexUpper(write.Which);
    case RepairSite::FileTable:
      return std::string(kFileWords[write.Word & 3]) + " in file table entry " + std::to_string(write.Which);
  }
  return "a pointer";
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) text += k + 1 == parts.size() ? " and " : ", ";
    text += parts[k];
  }
  return text;
}

// The map list entry word that several headers' lists share, or "" when
// the sites are not all one word of a map list.
std::string sharedMapListSite(const PlannedWord& word, int32_t mapNumber) {
  bool main = false;
  std::vector<std::string> alternates;
  for (const PointerWrite& site : word.Sites) {
    if (site.Site == RepairSite::FileTable || (site.Word & 1) != (word.Sites.front().Word & 1)) return "";
    if (site.Site == RepairSite::MainMapList) {
      main = true;
    } else if (std::find(alternates.begin(), alternates.end(), hexUpper(site.Which)) == alternates.end()) {
      alternates.push_back(hexUpper(site.Which));
    }
  }
  std::vector<std::string> owners;
  if (main) owners.push_back("the main header");
  if (!alternates.empty()) {
    owners.push_back((alternates.size() == 1 ? "the alternate header at " : "the alternate headers at ") +
                     joined(alternates));
  }
  return std::string(kMapWords[word.Sites.front().Word & 1]) + " of map " + std::to_string(mapNumber) +
         " in the map list shared by " + joined(owners);
}

std::string checksumWords(const Checksum& words) { return hexPadded(words.CRC1, 8) + " " + hexPadded(words.CRC2, 8); }

}  // namespace

std::string whatIsAdded(const EditContext& context) {
  const int32_t n = context.edit().Choice.Add;
  const bool actors = addsActors(context.edit().Choice);
  std::string what = actors ? (n == 1 ? "actor" : "actors") : (n == 1 ? "object" : "objects");
  if (actors && context.edit().Actors.empty()) what = (n == 1 ? "placeholder actor" : "placeholder actors");
  return std::to_string(n) + " " + what + " to " + headerName(context.edit().Header) + " of map " +
         std::to_string(context.edit().Choice.Map) + " of scene " + std::to_string(context.edit().Choice.Scene);
}

std::string wordSite(const PlannedWord& word, int32_t mapNumber) {
  if (word.Sites.size() == 1) return writeSite(word.Sites.front(), mapNumber);
  const std::string shared = sharedMapListSite(word, mapNumber);
  if (!shared.empty()) return shared;
  // Pointers of different kinds in one word: only a damaged ROM has them.
  std::vector<std::string> sites;
  for (const PointerWrite& site : word.Sites) {
    const std::string text = writeSite(site, mapNumber);
    if (std::find(sites.begin(), sites.end(), text) == sites.end()) sites.push_back(text);
  }
  return joined(sites);
}

std::string describePlan(const EditContext& context, const EditPlan& plan) {
  const int32_t map = context.edit().Choice.Map;
  std::string text = "dry run: nothing was written\n";
  text += "edit:            add " + whatIsAdded(context) + "\n";
  text += "new map:         " + hexUpper(plan.NewSize) + " bytes at " + hexUpper(plan.NewOffset) + " (to " +
          hexUpper(static_cast<uint64_t>(plan.NewOffset) + plan.NewSize) + ")\n";
  text += "old map:         " + hexUpper(plan.OldStart) + "-" + hexUpper(plan.OldEnd) + " (" +
          hexUpper(plan.OldEnd - plan.OldStart) + " bytes)\n";
  for (const CommandChange& c : plan.Commands) {
    text += "list command:    at file offset " + hexUpper(c.FileOff) + " of the map (" +
            hexUpper(static_cast<uint64_t>(plan.NewOffset) + c.FileOff) +
            " in the new map): " + commandBytes(c.Old) + " -> " + commandBytes(c.New) + "\n";
  }
  std::vector<std::vector<std::string>> written, unchanged;
  for (const PlannedWord& w : plan.Words) {
    if (w.changes()) {
      written.push_back({"  at " + hexPadded(w.Off, 8) + ":", hexPadded(w.Old, 8), "->", hexPadded(w.New, 8),
                         wordSite(w, map)});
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
  if (plan.ChecksumChanged) {
    text += "checksum words:  " + checksumWords(plan.OldChecksum) + " -> " + checksumWords(plan.NewChecksum) + "\n";
  } else {
    text += "checksum words:  " + checksumWords(plan.OldChecksum) + ", unchanged\n";
  }
  return text;
}

std::string describeDoneEdit(const EditContext& context, const EditPlan& plan) {
  std::string summary = "added " + whatIsAdded(context) + ": the map is now " + hexUpper(plan.NewSize) +
                        " bytes at " + hexUpper(plan.NewOffset);
  if (plan.FileTableFixed && plan.FileEntryFound) summary += ", file table entry fixed";
  if (plan.ChecksumChanged) summary += ", checksum words updated";
  return summary + "; wrote " + printableName(context.writtenPath()) + "\n";
}

std::string editJson(const EditContext& context, const EditPlan& plan, bool written) {
  const int32_t map = context.edit().Choice.Map;
  Json json;
  json["dry_run"] = !written;
  json["edit"] = "add " + whatIsAdded(context);
  json["old_map"] = Json{{"start", plan.OldStart}, {"end", plan.OldEnd}};
  json["new_map"] = Json{{"start", plan.NewOffset},
                         {"end", static_cast<uint64_t>(plan.NewOffset) + plan.NewSize},
                         {"size", plan.NewSize}};
  // The rebuild changes one command of the header: the grown list's.
  if (plan.Commands.empty()) {
    json["list_command"] = nullptr;
  } else {
    const CommandChange& c = plan.Commands.front();
    json["list_command"] = Json{{"offset", static_cast<uint64_t>(plan.NewOffset) + c.FileOff},
                                {"old", Json(c.Old)},
                                {"new", Json(c.New)}};
  }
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
  // The new map is larger than the old: at most one part of the old stays
  // outside it.
  json["frees"] = plan.Freed.empty() ? Json(nullptr)
                                     : Json{{"start", plan.Freed.front().first}, {"end", plan.Freed.front().second}};
  json["checksum"] = Json{{"old", Json::array({plan.OldChecksum.CRC1, plan.OldChecksum.CRC2})},
                          {"new", Json::array({plan.NewChecksum.CRC1, plan.NewChecksum.CRC2})},
                          {"changed", plan.ChecksumChanged}};
  json["file_table_fixed"] = plan.FileTableFixed && plan.FileEntryFound;
  json["written"] = written ? Json(context.writtenPath()) : Json(nullptr);
  json["notes_file"] = written ? Json(romNotesFileName(context.writtenPath(), context.edit().Choice)) : Json(nullptr);
  return dumpJson(json);
}
