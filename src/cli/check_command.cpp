#include "check_command.h"

#include <vector>

#include <CLI/CLI.hpp>

#include "compressed_run.h"
#include "compression.h"
#include "edit_command.h"
#include "file_table_repair.h"
#include "floor_check.h"
#include "names_option.h"
#include "rom_check.h"
#include "room_view.h"
#include "subcommand_output.h"
#include "text_format.h"
#include "json_output.h"
#include "report_text.h"
#include "result_place.h"

namespace {

// ------------------------------------------------------------- help

const char* const kCheckExamples =
    "Exit status 0 when the image is consistent (with --fix-file-table: repaired, or nothing to repair),\n"
    "1 when anything was found (a map left without its entry), 2 when the ROM could not be checked.\n"
    "\n"
    "Examples:\n"
    "  mapgrow check game.z64\n"
    "  mapgrow check game.z64 --json\n"
    "  mapgrow check game.z64 --fix-file-table --dry-run\n";

const char* const kEntryWords[4] = {"virtual start", "virtual end", "physical start", "physical end"};

std::string entryWordName(const StaleEntryPairing& pairing, size_t word) {
  return std::string(kEntryWords[word & 3]) + " in file table entry " + std::to_string(pairing.Entry);
}

std::string mapName(const StaleEntryPairing& pairing) {
  return "map " + std::to_string(pairing.Map) + " of scene " + std::to_string(pairing.Scene);
}

// The repair as lines: each word of the entry (those already right listed
// apart), the checksum words, and what was written.
std::string repairText(const RomRun& context, const StaleEntryPairing& pairing, const StaleEntryRepair& plan,
                       bool dryRun) {
  std::string text = dryRun ? "dry run: nothing was written\n" : "";
  text += "repair:          point file table entry " + std::to_string(pairing.Entry) + " (at " +
          hexUpper(pairing.EntryOffset) + "), which still names the old place of " + mapName(pairing) +
          ", at the map (" + hexUpper(pairing.MapStart) + "-" + hexUpper(pairing.MapEnd) + ")\n";
  std::vector<std::vector<std::string>> written, unchanged;
  for (size_t k = 0; k < plan.Writes.size(); ++k) {
    const WordWrite& w = plan.Writes[k];
    if (w.Old != w.New) {
      written.push_back({"  at " + hexPadded(w.Offset, 8) + ":", hexPadded(w.Old, 8), "->", hexPadded(w.New, 8),
                         entryWordName(pairing, k)});
    } else {
      unchanged.push_back({"  at " + hexPadded(w.Offset, 8) + ":", hexPadded(w.Old, 8), entryWordName(pairing, k)});
    }
  }
  text += "word writes:     " + std::to_string(written.size()) + "\n" + formatTable(written, 4);
  if (!unchanged.empty()) {
    text += "unchanged:       " + std::to_string(unchanged.size()) +
            (unchanged.size() == 1 ? " word already holds its" : " words already hold their") + " new value\n" +
            formatTable(unchanged, 2);
  }
  const std::string oldWords = hexPadded(plan.OldChecksum.CRC1, 8) + " " + hexPadded(plan.OldChecksum.CRC2, 8);
  if (!plan.Summed) {
    text += "checksum words:  left as they are (the image cannot be summed)\n";
  } else if (plan.OldChecksum.CRC1 == plan.NewChecksum.CRC1 && plan.OldChecksum.CRC2 == plan.NewChecksum.CRC2) {
    text += "checksum words:  " + oldWords + ", unchanged\n";
  } else {
    text += "checksum words:  " + oldWords + " -> " + hexPadded(plan.NewChecksum.CRC1, 8) + " " +
            hexPadded(plan.NewChecksum.CRC2, 8) + "\n";
  }
  if (!dryRun) text += "wrote " + printableName(context.writtenPath()) + "\n";
  return text;
}

// The repair as JSON; repair null when there is nothing to repair.
std::string repairJson(const RomRun& context, const StaleEntryPairing* pairing, const StaleEntryRepair& plan,
                       bool dryRun) {
  Json json;
  json["dry_run"] = dryRun;
  if (pairing == nullptr) {
    json["repair"] = nullptr;
    json["written"] = nullptr;
    return dumpJson(json);
  }
  Json repair;
  repair["map"] =
      Json{{"scene", pairing->Scene}, {"map", pairing->Map}, {"start", pairing->MapStart}, {"end", pairing->MapEnd}};
  repair["entry"] = Json{{"number", pairing->Entry}, {"offset", pairing->EntryOffset}};
  repair["writes"] = Json::array();
  repair["unchanged_words"] = Json::array();
  for (size_t k = 0; k < plan.Writes.size(); ++k) {
    const WordWrite& w = plan.Writes[k];
    if (w.Old != w.New) {
      repair["writes"].push_back(
          Json{{"offset", w.Offset}, {"old", w.Old}, {"new", w.New}, {"what", entryWordName(*pairing, k)}});
    } else {
      repair["unchanged_words"].push_back(
          Json{{"offset", w.Offset}, {"value", w.Old}, {"what", entryWordName(*pairing, k)}});
    }
  }
  repair["checksum"] = !plan.Summed ? Json(nullptr)
                                    : Json{{"old", Json::array({plan.OldChecksum.CRC1, plan.OldChecksum.CRC2})},
                                           {"new", Json::array({plan.NewChecksum.CRC1, plan.NewChecksum.CRC2})},
                                           {"changed", plan.OldChecksum.CRC1 != plan.NewChecksum.CRC1 ||
                                                           plan.OldChecksum.CRC2 != plan.NewChecksum.CRC2}};
  json["repair"] = repair;
  json["written"] = dryRun ? Json(nullptr) : Json(context.writtenPath());
  return dumpJson(json);
}

// `check --fix-file-table`: pairs the map an edit left without its file
// table entry with the stale entry, points the entry at the map and writes
// the image back with its checksum words (not with --dry-run).
RunResult repairFileTable(RomRun& context, const CheckRequest& request, StageLines& stages, std::string& out) {
  std::string* jsonError = request.AsJson ? &out : nullptr;
  const StaleEntryPairing pairing = pairStaleFileEntry(context.Image);
  StaleEntryRepair plan;
  if (!pairing.Certain || !planStaleEntryRepair(context.Image, pairing, plan)) {
    stages.takeLines();
    if (pairing.MapsWithoutEntry == 0 && fileTableInImage(context.Image)) {
      out = request.AsJson ? repairJson(context, nullptr, plan, request.DryRun)
                           : "nothing to repair: " + pairing.Reason + "\n";
      return succeeded();
    }
    Refusal refusal;
    refusal.Lines = {context.RomPath + ": the file table is not repaired: " + pairing.Reason};
    return reportError(refusal, jsonError);
  }
  if (!request.DryRun) {
    // The repair changes nothing when the image does not hold what the plan
    // expects; the image is then not written.
    EditOutcome step = applyStaleEntryRepair(context.Image, plan) ? EditOutcome::Ok : EditOutcome::OutsideImage;
    if (step == EditOutcome::Ok) step = writeBack(context);
    if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, nullptr, jsonError);
  }
  stages.takeLines();
  out = request.AsJson ? repairJson(context, &pairing, plan, request.DryRun)
                       : repairText(context, pairing, plan, request.DryRun);
  return succeeded();
}

// What is wrong with how check's options combine, as a usage error; empty
// when nothing is.
std::optional<Refusal> checkOptionsProblem(const CheckRequest& request) {
  if (request.DryRun && !request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--dry-run needs --fix-file-table");
  }
  if (request.InPlace && !request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--in-place needs --fix-file-table");
  }
  if (std::optional<Refusal> wrong = outputProblem(request, request.Rom, "check")) return wrong;
  if (!request.Needs.empty() && request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--needs and --fix-file-table cannot be combined");
  }
  if (request.Floors && request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--floors and --fix-file-table cannot be combined");
  }
  return std::nullopt;
}

// What checkRom, --needs and --floors find in the image opened, after the
// findings of how a compressed image stores its files.
void addImageFindings(const RomRun& context, const CheckRequest& request, const ObjectNeeds& needs,
                      const NamesFile& names, std::vector<Finding>& findings) {
  std::vector<Finding> virtualFindings = checkRom(context.Image);
  // A decompressed image's checksum words are its own, recomputed, and
  // the files that hold the bytes they sum may be left undecoded: only
  // the stored image's words are checked.
  if (context.Compressed.Active) {
    std::erase_if(virtualFindings, [](const Finding& f) { return f.Kind == FindingKind::ChecksumWords; });
  }
  findings.insert(findings.end(), virtualFindings.begin(), virtualFindings.end());
  if (!request.Needs.empty()) {
    const std::vector<Finding> missing = findMissingObjects(context.Image, needs, namesOf(names));
    findings.insert(findings.end(), missing.begin(), missing.end());
  }
  if (request.Floors) {
    const std::vector<Finding> standing = findActorsWithoutFloor(context.Image);
    findings.insert(findings.end(), standing.begin(), standing.end());
  }
}

// The findings as check prints them: lines, or the JSON document.
std::string findingsText(const std::vector<Finding>& findings, bool asJson) {
  if (asJson) {
    Json json;
    json["clean"] = findings.empty();
    json["findings"] = Json::array();
    for (const Finding& f : findings) {
      Json finding{{"kind", findingKindName(f.Kind)}, {"offset", f.Offset}, {"message", printableName(f.Text)}};
      if (f.Actor) {
        finding.update(Json{{"scene", f.Actor->Scene},
                            {"map", f.Actor->Map},
                            {"header", f.Actor->Header},
                            {"index", f.Actor->Index},
                            {"x", f.Actor->X},
                            {"z", f.Actor->Z}});
      }
      json["findings"].push_back(std::move(finding));
    }
    return dumpJson(json);
  }
  std::string text;
  for (const Finding& f : findings) text += std::string(findingKindName(f.Kind)) + ": " + printableName(f.Text) + "\n";
  if (findings.empty()) text = "clean: no findings\n";
  return text;
}

}  // namespace

RunResult runCheck(const CheckRequest& request, std::string& out) {
  std::string* jsonError = request.AsJson ? &out : nullptr;
  if (const std::optional<Refusal> wrong = checkOptionsProblem(request)) return usageError(*wrong, "check", jsonError);
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(request.Names, "check", names)) {
    return reportError(*refusal, jsonError);
  }
  ObjectNeeds needs;
  if (!request.Needs.empty()) {
    if (const std::optional<Refusal> refusal = readNeedsFile(request.Needs, "check", needs, namesOf(names))) {
      return reportError(*refusal, jsonError);
    }
  }
  const bool writes = request.FixFileTable && resultPlace(request) == ResultPlace::Image;
  return withEdit(request.Rom, "", writes, [&](RomRun& context) {
    StageLines stages;
    context.Out = &stages.Text;
    context.FileOptions.InPlace = request.InPlace;
    if (!request.FixFileTable) context.FileOptions.Pending = PendingJournal::Show;
    context.FileOptions.DecodeOnlyRead = !request.FixFileTable;
    const EditOutcome opened = openRom(context);
    std::vector<Finding> findings;
    if (opened == EditOutcome::Undecodable && !request.FixFileTable) {
      // A compressed image whose files cannot all be read: what is wrong
      // with them is the finding; the maps and lists cannot be checked.
      findings = checkStoredImage(context.Image, true);
    }
    if (opened != EditOutcome::Ok && findings.empty()) {
      // Whatever the refusal is, check did not check: it ends as not checked.
      RunResult result = reportRefusal(context, opened, stages, nullptr, jsonError);
      result.End = RunEnd::NotChecked;
      return result;
    }
    if (opened == EditOutcome::Ok && context.Compressed.Active) {
      if (request.FixFileTable) {
        stages.takeLines();
        const std::string line = context.RomPath +
                                 " is compressed: the file table of its stored files is not repaired in place; "
                                 "decompress it first ('mapgrow decompress " +
                                 context.RomPath + "'), repair that, then compress it again";
        Refusal refusal;
        refusal.Lines = {line};
        return reportError(refusal, jsonError);
      }
      // Every stream was decoded to load the image: only how they lie is
      // left to check.
      findings = checkStoredImage(context.Compressed.Original, false);
    }
    if (request.FixFileTable) return repairFileTable(context, request, stages, out);
    if (opened == EditOutcome::Ok) addImageFindings(context, request, needs, names, findings);
    stages.takeLines();
    out = findingsText(findings, request.AsJson);
    return endedAs(findings.empty() ? RunEnd::Success : RunEnd::Findings);
  });
}

void setUpCheck(CLI::App& command, CheckRequest& check) {
  command.add_option("ROM", check.Rom, "The ROM image")->required()->type_name("FILE");
  command.add_flag("--fix-file-table", check.FixFileTable, "Repair the stale file table entry an edit left");
  command.add_flag("--dry-run", check.DryRun, "With --fix-file-table: print the repair and write nothing");
  command.add_flag("--in-place", check.InPlace,
                   "With --fix-file-table: write over ROM in place, under a rollback journal");
  command.add_option("--needs", check.Needs, "Also find headers whose actors need an object their list lacks")
      ->type_name("FILE");
  command.add_flag("--floors", check.Floors,
                   "Also find actors that stand over no floor of their scene's collision (judged by x and z)");
  command.add_flag("--json", check.AsJson, "Print JSON instead of lines");
  addNamesOption(command, check.Names);
  command.footer(std::string(kNumbersNote) + kCheckExamples);
}
