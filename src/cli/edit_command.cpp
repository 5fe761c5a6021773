#include "edit_command.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "compressed_report.h"
#include "edit_description.h"
#include "edit_report.h"
#include "input_file.h"
#include "patch_output.h"
#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "option_numbers.h"
#include "result_place.h"

namespace {

// Reports the session's refusal: the stage's outcome in the front end's
// words, or the lines the session worded. The stage lines go with an
// outcome, and are dropped with lines of the session's own.
RunResult reportSessionRefusal(const RomRun& context, const std::vector<EditRequest>& requests, const Refusal& refusal,
                               StageLines& stages, std::string* jsonError) {
  if (refusal.Outcome == EditOutcome::Ok) {
    stages.takeLines();
    return refuseInPlan(context, RefusalKind::Refused, refusal.Lines, jsonError, refusal.Element);
  }
  const AskedPlace* asked = refusal.Request >= 0 && static_cast<size_t>(refusal.Request) < requests.size()
                                ? &requests[static_cast<size_t>(refusal.Request)].Place
                                : nullptr;
  return reportRefusal(context, refusal.Outcome, stages, asked, jsonError);
}

// The step between the edit and the bytes: a compressed image is laid out
// and compressed again as it was loaded, and its files that only shifted
// are copied from their old stored places.
EditOutcome layOutLikeLoaded(RomRun& context, bool grow, FinishedEdit& finished) {
  if (const EditOutcome laid = compressLikeLoaded(context, context.Compressed, context.RomPath, grow);
      laid != EditOutcome::Ok) {
    return laid;
  }
  if (context.Compressed.Active) {
    finished.PatchHints = shiftedFileBlocks(context.Compressed);
    finished.Changed = differingRanges(context.Compressed.Original.getAddress(), context.Compressed.Original.getSIZE(),
                                       context.Image.getAddress(), context.Image.getSIZE());
  }
  return EditOutcome::Ok;
}

// What the result is made with: whether anything is written, and the
// patch's or the notes records' particulars for where the result goes.
FinishRequest finishRequest(const RomRun& context, const EditOptions& options, ResultPlace place) {
  FinishRequest finish;
  finish.DryRun = place == ResultPlace::Nowhere;
  if (place == ResultPlace::Patch) {
    std::string words;
    for (const MapEdit& edit : context.Edits) words += (words.empty() ? "" : "; ") + editWords(edit, false);
    finish.PatchSource = &context.File.Source;
    finish.PatchMetadata = "mapgrow " MAPGROW_VERSION ": " + words;
    finish.PatchName = options.Patch;
  } else if (place == ResultPlace::Image) {
    const PathParts written = splitPath(context.writtenPath());
    finish.Notes = true;
    finish.WrittenFolder = written.Directory;
    finish.WrittenName = written.Name;
    finish.Time = static_cast<int64_t>(std::time(nullptr));
  }
  return finish;
}

// What names the file when a notes record would be appended to the ROM, the
// output or an input of the run, under any name; empty when none would.
std::optional<Refusal> notesOverRunFile(const RomRun& context, const EditOptions& options,
                                        const FinishedEdit& finished) {
  std::vector<RunFile> files = {{context.RomPath, "the ROM"}, {context.OutputPath, "the output file"}};
  files.insert(files.end(), options.ReadFiles.begin(), options.ReadFiles.end());
  for (const NotesRecord& record : finished.Notes) {
    const std::string path = record.Folder + record.FileName;
    if (std::optional<Refusal> over = writesOverRunFile("the notes record \"" + path + "\"", path, files)) return over;
  }
  return std::nullopt;
}

// Writes the finished edit where it goes: the patch, or the image and its
// notes records. The refusal's result when it cannot be written.
std::optional<RunResult> writeResult(RomRun& context, const EditOptions& options, FinishedEdit& finished,
                                     ResultPlace place, StageLines& stages, std::string* jsonError) {
  if (place == ResultPlace::Patch) {
    releaseRomFile(context.File.Lock);
    if (std::optional<Refusal> unwritten = writePatchBytes(std::move(finished.Patch), options.Patch, &context.PatchSize)) {
      stages.takeLines();
      return refuseInPlan(context, RefusalKind::Refused, std::move(unwritten->Lines), jsonError);
    }
    context.PatchPath = options.Patch;
    return std::nullopt;
  }
  // A notes record is appended where it names: never to the ROM, the
  // output or an input of the run, under any name. Refused before the
  // image is written.
  if (const std::optional<Refusal> over = notesOverRunFile(context, options, finished)) {
    stages.takeLines();
    return reportLine(RefusalKind::Refused,
                      refusalText(*over) +
                          "; nothing was written: move it away, or write the "
                          "image elsewhere with --output",
                      jsonError);
  }
  if (const EditOutcome written = writeFinished(context, finished); written != EditOutcome::Ok) {
    return reportRefusal(context, written, stages, nullptr, jsonError);
  }
  writeNotesRecords(context, finished.Notes);
  return std::nullopt;
}

// Runs the requests over the ROM: every check first, then the placements,
// then the one write.
RunResult editRom(RomRun& context, const EditOptions& options, std::vector<EditRequest> requests,
                  const std::function<std::string(const RomRun&, bool)>& report, std::string& out) {
  std::string* jsonError = options.AsJson ? &out : nullptr;
  StageLines stages;
  context.Out = &stages.Text;
  EditOutcome opened = openRom(context);
  if (opened != EditOutcome::Ok) {
    return reportRefusal(context, opened, stages, requests.empty() ? nullptr : &requests.front().Place, jsonError);
  }
  if (context.Compressed.Active && options.KeepFileTable) {
    stages.takeLines();
    return usageError(
        "--keep-file-table: " + context.RomPath +
            " is compressed, and its layout is made from the file table: a map the table does not name would be lost",
        "", jsonError);
  }
  const uint64_t loadedSize = context.Image.getSIZE();

  EditSession session{context, std::move(requests), {}, {}};
  session.Options.Rule = options.Place == "end" ? PlaceRule::End : PlaceRule::Gap;
  session.Options.Grow = options.Grow;
  session.Options.KeepFileTable = options.KeepFileTable;
  session.Options.ImageName = context.RomPath;
  Refusal refusal;
  if (!planEdits(session, refusal) || !applyEdits(session, refusal)) {
    return reportSessionRefusal(context, session.Requests, refusal, stages, jsonError);
  }
  // Where the result goes: the plan of a dry run, a patch beside the ROM
  // (no notes record: no ROM was edited), or the image written to --output
  // or over the ROM, with the notes records beside it.
  const ResultPlace place = resultPlace(options);
  const FinishRequest finish = finishRequest(context, options, place);
  FinishedEdit finished = finishEdits(session, loadedSize);
  if (const EditOutcome laid = layOutLikeLoaded(context, options.Grow, finished); laid != EditOutcome::Ok) {
    return reportRefusal(context, laid, stages, nullptr, jsonError);
  }
  if (const std::optional<Refusal> unmade = makeResult(session, finish, finished)) {
    return reportSessionRefusal(context, session.Requests, *unmade, stages, jsonError);
  }

  if (place == ResultPlace::Nowhere) {
    stages.takeLines();
    out = report(context, false);
    if (!options.AsJson) out += storedFilesText(context.Compressed);
    return succeeded();
  }
  if (const std::optional<RunResult> refused = writeResult(context, options, finished, place, stages, jsonError)) {
    return *refused;
  }
  // A successful edit's stages say something only when the file table fix
  // found no entry for a map that grew where it is: worth knowing, but not
  // the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  out = report(context, true);
  return succeeded();
}

}  // namespace

std::optional<Refusal> placeProblem(const std::string& place, bool hasOffset, uint64_t offset) {
  if (!place.empty() && place != "gap" && place != "end") {
    return refusalOf(RefusalKind::Usage, "--place \"" + place + "\": must be gap or end");
  }
  if (hasOffset && offset % 16 != 0) {
    return refusalOf(RefusalKind::Usage, "--offset " + hexUpper(offset) + ": a map starts on a multiple of 16 (" +
                                             hexUpper(offset - offset % 16) + " or " +
                                             hexUpper(offset - offset % 16 + 16) + ")");
  }
  return std::nullopt;
}

std::optional<Refusal> readEditOptions(const EditOptions& options, const std::string& subcommand,
                                       EditNumbers& numbers) {
  if (options.FixFileTable && options.KeepFileTable) {
    return usageRefusal("--fix-file-table and --keep-file-table cannot be combined", subcommand);
  }
  std::optional<Refusal> problem;
  readPlaceNumber("--scene", options.Scene, numbers.Place.Scene, problem);
  readPlaceNumber("--map", options.Map, numbers.Place.Map, problem);
  readPlaceNumber("--header", options.Header, numbers.Place.Header, problem);
  if (!options.Offset.empty()) {
    numbers.HasOffset = readHex("--offset", options.Offset, UINT32_MAX, numbers.Offset, problem);
  }
  if (problem) {
    problem->Subcommand = subcommand;
    return problem;
  }
  if (std::optional<Refusal> wrong = placeProblem(options.Place, numbers.HasOffset, numbers.Offset)) {
    wrong->Subcommand = subcommand;
    return wrong;
  }
  return std::nullopt;
}

std::optional<Refusal> readNeedsFile(const std::string& path, const std::string& subcommand, ObjectNeeds& needs,
                                     const NameTable* names) {
  std::string text;
  if (const std::optional<Refusal> unread = readInputFile(path, text)) {
    return usageRefusal("--needs \"" + path + "\" cannot be read: " + refusalText(*unread), subcommand);
  }
  if (const std::optional<Refusal> bad = parseObjectNeeds(text, needs, names)) {
    return usageRefusal("--needs \"" + path + "\": " + refusalText(*bad), subcommand);
  }
  return std::nullopt;
}

RunResult runListEdits(const EditOptions& options, const std::string& subcommand, std::vector<EditRequest> requests,
                       const std::function<std::string(const RomRun&, bool written)>& report, std::string& out) {
  std::string* jsonError = options.AsJson ? &out : nullptr;
  if (const std::optional<Refusal> wrong = outputProblem(options, options.Rom, "edit")) {
    return usageError(*wrong, subcommand, jsonError);
  }
  // Only a run that writes the image takes the ROM's lock; a patch leaves
  // the ROM untouched, and is made from its bytes as read.
  const ResultPlace place = resultPlace(options);
  return withEdit(options.Rom, options.Output, place == ResultPlace::Image, [&](RomRun& context) {
    context.FileOptions.KeepSource = place == ResultPlace::Patch;
    context.FileOptions.InPlace = options.InPlace;
    return editRom(context, options, std::move(requests), report, out);
  });
}

RunResult runListEdit(const EditOptions& options, const std::string& subcommand, const EditNumbers& numbers,
                      EditKind what, std::string& out) {
  std::vector<EditRequest> requests(1);
  requests[0].Place = numbers.Place;
  requests[0].What = std::move(what);
  requests[0].HasOffset = numbers.HasOffset;
  requests[0].Offset = numbers.Offset;
  return runListEdits(
      options, subcommand, std::move(requests),
      [&](const RomRun& context, bool written) {
        const EditPlan plan = describeEdit(context);
        if (options.AsJson) return editJson(context, plan, written);
        return written ? describeDoneEdit(context, plan) : describePlan(context, plan);
      },
      out);
}
