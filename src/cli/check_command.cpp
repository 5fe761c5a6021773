/*
 * Checks an image and lists what it finds, or with --fix-file-table repairs a stale file table
 * entry. runCheck first checks the options and reads the names table and the needs file, then
 * works inside the callback it gives to withEdit: it opens the image and takes one of the two
 * ways. A check gathers findings about a compressed image's stored form, then those of checkRom,
 * and on request those about needed objects and floors; whether the list is empty decides how the
 * run ends. A repair pairs the entry with its map, plans the words, applies them and writes back,
 * and a dry run stops after the plan. The text and the JSON report are made from that same plan.
 */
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

// The order matters: the position of a write in the repair plan is used as the index here, so name
// k must describe word k of the entry.
const char* const kEntryWords[4] = {"virtual start", "virtual end", "physical start", "physical end"};

std::string entryWordName(const StaleEntryPairing& Pairing, size_t Word) {
  // The mask keeps the index inside the four names: word 3 is the physical end, and an index of 4
  // would wrap to the first name.
  return std::string(kEntryWords[Word & 3]) + " in file table entry " + std::to_string(Pairing.Entry);
}

std::string mapName(const StaleEntryPairing& Pairing) {
  return "map " + std::to_string(Pairing.Map) + " of scene " + std::to_string(Pairing.Scene);
}

// The repair as lines: each word of the entry (those already right listed
// apart), the checksum words, and what was written.
std::string repairText(const RomRun& Context, const StaleEntryPairing& Pairing, const StaleEntryRepair& Plan,
                       bool DryRun) {
  std::string text = DryRun ? "dry run: nothing was written\n" : "";
  text += "repair:          point file table entry " + std::to_string(Pairing.Entry) + " (at " +
          hexUpper(Pairing.EntryOffset) + "), which still names the old place of " + mapName(Pairing) +
          ", at the map (" + hexUpper(Pairing.MapStart) + "-" + hexUpper(Pairing.MapEnd) + ")\n";
  std::vector<std::vector<std::string>> written, unchanged;
  for (size_t k = 0; k < Plan.Writes.size(); ++k) {
    const WordWrite& w = Plan.Writes[k];
    // A word whose value stays the same is listed apart, so the count of word writes covers real
    // changes only. If two of four words differ, the text reports 2 word writes and then 2 words
    // that already hold their new value.
    if (w.Old != w.New) {
      written.push_back({"  at " + hexPadded(w.Offset, 8) + ":", hexPadded(w.Old, 8), "->", hexPadded(w.New, 8),
                         entryWordName(Pairing, k)});
    } else {
      unchanged.push_back({"  at " + hexPadded(w.Offset, 8) + ":", hexPadded(w.Old, 8), entryWordName(Pairing, k)});
    }
  }
  text += "word writes:     " + std::to_string(written.size()) + "\n" + formatTable(written, 4);
  if (!unchanged.empty()) {
    text += "unchanged:       " + std::to_string(unchanged.size()) +
            (unchanged.size() == 1 ? " word already holds its" : " words already hold their") + " new value\n" +
            formatTable(unchanged, 2);
  }
  const std::string oldWords = hexPadded(Plan.OldChecksum.CRC1, 8) + " " + hexPadded(Plan.OldChecksum.CRC2, 8);
  // Tested before the checksums are compared, because without a sum there is no new checksum to
  // compare with.
  if (!Plan.Summed) {
    text += "checksum words:  left as they are (the image cannot be summed)\n";
  } else if (Plan.OldChecksum.CRC1 == Plan.NewChecksum.CRC1 && Plan.OldChecksum.CRC2 == Plan.NewChecksum.CRC2) {
    text += "checksum words:  " + oldWords + ", unchanged\n";
  } else {
    text += "checksum words:  " + oldWords + " -> " + hexPadded(Plan.NewChecksum.CRC1, 8) + " " +
            hexPadded(Plan.NewChecksum.CRC2, 8) + "\n";
  }
  // A dry run has written no file, so there is no path to name.
  if (!DryRun) text += "wrote " + printableName(Context.writtenPath()) + "\n";
  return text;
}

// The repair as JSON; repair null when there is nothing to repair.
std::string repairJson(const RomRun& Context, const StaleEntryPairing* Pairing, const StaleEntryRepair& Plan,
                       bool DryRun) {
  Json json;
  json["dry_run"] = DryRun;
  // Plan is not read in this case, so the caller may pass one that was never filled in. Both keys
  // are still present as null, which lets a reader of the JSON look for them without a test.
  if (Pairing == nullptr) {
    json["repair"] = nullptr;
    json["written"] = nullptr;
    return dumpJson(json);
  }
  Json repair;
  repair["map"] =
      Json{{"scene", Pairing->Scene}, {"map", Pairing->Map}, {"start", Pairing->MapStart}, {"end", Pairing->MapEnd}};
  repair["entry"] = Json{{"number", Pairing->Entry}, {"offset", Pairing->EntryOffset}};
  repair["writes"] = Json::array();
  repair["unchanged_words"] = Json::array();
  for (size_t k = 0; k < Plan.Writes.size(); ++k) {
    const WordWrite& w = Plan.Writes[k];
    if (w.Old != w.New) {
      // Offsets and words go out as JSON numbers, thus in decimal, where repairText prints the
      // same values in hexadecimal.
      repair["writes"].push_back(
          Json{{"offset", w.Offset}, {"old", w.Old}, {"new", w.New}, {"what", entryWordName(*Pairing, k)}});
    } else {
      repair["unchanged_words"].push_back(
          Json{{"offset", w.Offset}, {"value", w.Old}, {"what", entryWordName(*Pairing, k)}});
    }
  }
  // Null when the image cannot be summed. Otherwise changed is true as soon as one of the two
  // words differs, the same test by which repairText chooses its line.
  repair["checksum"] = !Plan.Summed ? Json(nullptr)
                                    : Json{{"old", Json::array({Plan.OldChecksum.CRC1, Plan.OldChecksum.CRC2})},
                                           {"new", Json::array({Plan.NewChecksum.CRC1, Plan.NewChecksum.CRC2})},
                                           {"changed", Plan.OldChecksum.CRC1 != Plan.NewChecksum.CRC1 ||
                                                           Plan.OldChecksum.CRC2 != Plan.NewChecksum.CRC2}};
  json["repair"] = repair;
  json["written"] = DryRun ? Json(nullptr) : Json(Context.writtenPath());
  return dumpJson(json);
}

// `check --fix-file-table`: pairs the map an edit left without its file
// table entry with the stale entry, points the entry at the map and writes
// the image back with its checksum words (not with --dry-run).
RunResult repairFileTable(RomRun& Context, const CheckRequest& Request, StageLines& Stages, std::string& Out) {
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  const StaleEntryPairing pairing = pairStaleFileEntry(Context.Image);
  StaleEntryRepair plan;
  // The order of the tests matters: a plan is made only from a pairing that is certain. An
  // uncertain pairing and a plan that cannot be made both end in this branch.
  if (!pairing.Certain || !planStaleEntryRepair(Context.Image, pairing, plan)) {
    Stages.takeLines();
    // Separates success from refusal: there is nothing to repair only if no map lacks its entry
    // and the image has a file table at all. Without the second test an image with no table would
    // be reported as needing no repair.
    if (pairing.MapsWithoutEntry == 0 && fileTableInImage(Context.Image)) {
      Out = Request.AsJson ? repairJson(Context, nullptr, plan, Request.DryRun)
                           : "nothing to repair: " + pairing.Reason + "\n";
      return succeeded();
    }
    Refusal refusal;
    refusal.Lines = {Context.RomPath + ": the file table is not repaired: " + pairing.Reason};
    return reportError(refusal, jsonError);
  }
  if (!Request.DryRun) {
    // The repair changes nothing when the image does not hold what the plan
    // expects; the image is then not written.
    EditOutcome step = applyStaleEntryRepair(Context.Image, plan) ? EditOutcome::Ok : EditOutcome::OutsideImage;
    // The words are changed in memory first, and the file is written only if that worked. A
    // failure of either step leaves through the same refusal below.
    if (step == EditOutcome::Ok) step = writeBack(Context);
    if (step != EditOutcome::Ok) return reportRefusal(Context, step, Stages, nullptr, jsonError);
  }
  Stages.takeLines();
  // The report comes from the plan, not from the image, so a dry run shows the same words as a
  // real repair. Only the dry run mark and the written path differ.
  Out = Request.AsJson ? repairJson(Context, &pairing, plan, Request.DryRun)
                       : repairText(Context, pairing, plan, Request.DryRun);
  return succeeded();
}

// What is wrong with how check's options combine, as a usage error; empty
// when nothing is.
std::optional<Refusal> checkOptionsProblem(const CheckRequest& Request) {
  // These two tests come before outputProblem so that a flag which makes sense only for a repair
  // gets the message saying so. With --dry-run and --in-place but no --fix-file-table, the message
  // about --dry-run is the one given.
  if (Request.DryRun && !Request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--dry-run needs --fix-file-table");
  }
  if (Request.InPlace && !Request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--in-place needs --fix-file-table");
  }
  if (std::optional<Refusal> wrong = outputProblem(Request, Request.Rom, "check")) return wrong;
  // A repair returns from runCheck before addImageFindings is reached, so --needs, and likewise
  // --floors below, would be ignored without a word if they were let through.
  if (!Request.Needs.empty() && Request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--needs and --fix-file-table cannot be combined");
  }
  if (Request.Floors && Request.FixFileTable) {
    return refusalOf(RefusalKind::Usage, "--floors and --fix-file-table cannot be combined");
  }
  return std::nullopt;
}

// What checkRom, --needs and --floors find in the image opened, after the
// findings of how a compressed image stores its files.
void addImageFindings(const RomRun& Context, const CheckRequest& Request, const ObjectNeeds& Needs,
                      const NamesFile& Names, std::vector<Finding>& Findings) {
  std::vector<Finding> virtualFindings = checkRom(Context.Image);
  // A decompressed image's checksum words are its own, recomputed, and
  // the files that hold the bytes they sum may be left undecoded: only
  // the stored image's words are checked.
  if (Context.Compressed.Active) {
    std::erase_if(virtualFindings, [](const Finding& F) { return F.Kind == FindingKind::ChecksumWords; });
  }
  // Findings are appended, not sorted, so they are printed in the order of the checks: stored
  // form, checkRom, needed objects, floors.
  Findings.insert(Findings.end(), virtualFindings.begin(), virtualFindings.end());
  // runCheck fills Needs only when the option is given, so this test keeps an empty table from
  // being used as if it had been read.
  if (!Request.Needs.empty()) {
    const std::vector<Finding> missing = findMissingObjects(Context.Image, Needs, namesOf(Names));
    Findings.insert(Findings.end(), missing.begin(), missing.end());
  }
  if (Request.Floors) {
    const std::vector<Finding> standing = findActorsWithoutFloor(Context.Image);
    Findings.insert(Findings.end(), standing.begin(), standing.end());
  }
}

// The findings as check prints them: lines, or the JSON document.
std::string findingsText(const std::vector<Finding>& Findings, bool AsJson) {
  if (AsJson) {
    Json json;
    // Taken from the same list that decides how the run ends, so this value and the exit status
    // agree.
    json["clean"] = Findings.empty();
    json["findings"] = Json::array();
    for (const Finding& f : Findings) {
      Json finding{{"kind", findingKindName(f.Kind)}, {"offset", f.Offset}, {"message", printableName(f.Text)}};
      // Only findings that belong to an actor have these keys, so a reader of the JSON must expect
      // them to be absent. They are added beside kind, offset and message, not in an object of
      // their own.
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
  for (const Finding& f : Findings) text += std::string(findingKindName(f.Kind)) + ": " + printableName(f.Text) + "\n";
  if (Findings.empty()) text = "clean: no findings\n";
  return text;
}

}  // namespace

RunResult runCheck(const CheckRequest& Request, std::string& Out) {
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  if (const std::optional<Refusal> wrong = checkOptionsProblem(Request)) return usageError(*wrong, "check", jsonError);
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(Request.Names, "check", names)) {
    return reportError(*refusal, jsonError);
  }
  ObjectNeeds needs;
  if (!Request.Needs.empty()) {
    // Comes after the names table has been read, because that table is passed on to the reading of
    // the needs file.
    if (const std::optional<Refusal> refusal = readNeedsFile(Request.Needs, "check", needs, namesOf(names))) {
      return reportError(*refusal, jsonError);
    }
  }
  // True only for a repair whose result goes into the image itself. A plain check leaves this
  // false whatever the other options are.
  const bool writes = Request.FixFileTable && resultPlace(Request) == ResultPlace::Image;
  return withEdit(Request.Rom, "", writes, [&](RomRun& Context) {
    StageLines stages;
    // Context keeps a pointer into stages, so stages must live for as long as Context is used in
    // this callback.
    Context.Out = &stages.Text;
    Context.FileOptions.InPlace = Request.InPlace;
    // Set before openRom so that it holds for the opening. A repair keeps the default way of
    // treating a pending journal.
    if (!Request.FixFileTable) Context.FileOptions.Pending = PendingJournal::Show;
    Context.FileOptions.DecodeOnlyRead = !Request.FixFileTable;
    const EditOutcome opened = openRom(Context);
    std::vector<Finding> findings;
    if (opened == EditOutcome::Undecodable && !Request.FixFileTable) {
      // A compressed image whose files cannot all be read: what is wrong
      // with them is the finding; the maps and lists cannot be checked.
      findings = checkStoredImage(Context.Image, true);
    }
    // An undecodable image with findings passes this test and is reported as findings. Any other
    // failed opening ends here, and so does an undecodable image in which checkStoredImage found
    // nothing, so a failure to open cannot come out as a clean result.
    if (opened != EditOutcome::Ok && findings.empty()) {
      // Whatever the refusal is, check did not check: it ends as not checked.
      RunResult result = reportRefusal(Context, opened, stages, nullptr, jsonError);
      result.End = RunEnd::NotChecked;
      return result;
    }
    if (opened == EditOutcome::Ok && Context.Compressed.Active) {
      // Has to come before repairFileTable, which works on Context.Image. For a compressed image
      // that is the decompressed form, not the stored one whose table would need the repair.
      if (Request.FixFileTable) {
        stages.takeLines();
        const std::string line = Context.RomPath +
                                 " is compressed: the file table of its stored files is not repaired in place; "
                                 "decompress it first ('mapgrow decompress " +
                                 Context.RomPath + "'), repair that, then compress it again";
        Refusal refusal;
        refusal.Lines = {line};
        return reportError(refusal, jsonError);
      }
      // Every stream was decoded to load the image: only how they lie is
      // left to check.
      findings = checkStoredImage(Context.Compressed.Original, false);
    }
    // The image is known to be open here: with --fix-file-table the findings are still empty after
    // a failed opening, so that case has returned above.
    if (Request.FixFileTable) return repairFileTable(Context, Request, stages, Out);
    // Left out for an undecodable image, whose findings were already taken from its stored form.
    if (opened == EditOutcome::Ok) addImageFindings(Context, Request, needs, names, findings);
    stages.takeLines();
    Out = findingsText(findings, Request.AsJson);
    // A single finding of whatever kind is enough to end the run with findings instead of success.
    return endedAs(findings.empty() ? RunEnd::Success : RunEnd::Findings);
  });
}

void setUpCheck(CLI::App& Command, CheckRequest& Check) {
  Command.add_option("ROM", Check.Rom, "The ROM image")->required()->type_name("FILE");
  // The parser does not tie --dry-run and --in-place to this flag, although their help texts name
  // it; checkOptionsProblem enforces that.
  Command.add_flag("--fix-file-table", Check.FixFileTable, "Repair the stale file table entry an edit left");
  Command.add_flag("--dry-run", Check.DryRun, "With --fix-file-table: print the repair and write nothing");
  Command.add_flag("--in-place", Check.InPlace,
                   "With --fix-file-table: write over ROM in place, under a rollback journal");
  Command.add_option("--needs", Check.Needs, "Also find headers whose actors need an object their list lacks")
      ->type_name("FILE");
  Command.add_flag("--floors", Check.Floors,
                   "Also find actors that stand over no floor of their scene's collision (judged by x and z)");
  Command.add_flag("--json", Check.AsJson, "Print JSON instead of lines");
  addNamesOption(Command, Check.Names);
  Command.footer(std::string(kNumbersNote) + kCheckExamples);
}
