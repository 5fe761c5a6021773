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
RunResult reportSessionRefusal(const RomRun& Context, const std::vector<EditRequest>& Requests, const Refusal& Why,
                               StageLines& Stages, std::string* JsonError) {
  if (Why.Outcome == EditOutcome::Ok) {
    Stages.takeLines();
    return refuseInPlan(Context, RefusalKind::Refused, Why.Lines, JsonError, Why.Element);
  }
  const AskedPlace* asked = Why.Request >= 0 && static_cast<size_t>(Why.Request) < Requests.size()
                                ? &Requests[static_cast<size_t>(Why.Request)].Place
                                : nullptr;
  return reportRefusal(Context, Why.Outcome, Stages, asked, JsonError);
}

// The step between the edit and the bytes: a compressed image is laid out
// and compressed again as it was loaded, and its files that only shifted
// are copied from their old stored places.
EditOutcome layOutLikeLoaded(RomRun& Context, bool Grow, FinishedEdit& Finished) {
  if (const EditOutcome laid = compressLikeLoaded(Context, Context.Compressed, Context.RomPath, Grow);
      laid != EditOutcome::Ok) {
    return laid;
  }
  if (Context.Compressed.Active) {
    Finished.PatchHints = shiftedFileBlocks(Context.Compressed);
    Finished.Changed = differingRanges(Context.Compressed.Original.getAddress(), Context.Compressed.Original.getSIZE(),
                                       Context.Image.getAddress(), Context.Image.getSIZE());
  }
  return EditOutcome::Ok;
}

// What the result is made with: whether anything is written, and the
// patch's or the notes records' particulars for where the result goes.
FinishRequest finishRequest(const RomRun& Context, const EditOptions& Options, ResultPlace Place) {
  FinishRequest finish;
  finish.DryRun = Place == ResultPlace::Nowhere;
  if (Place == ResultPlace::Patch) {
    std::string words;
    for (const MapEdit& edit : Context.Edits) words += (words.empty() ? "" : "; ") + editWords(edit, false);
    finish.PatchSource = &Context.File.Source;
    finish.PatchMetadata = "mapgrow " MAPGROW_VERSION ": " + words;
    finish.PatchName = Options.Patch;
  } else if (Place == ResultPlace::Image) {
    const PathParts written = splitPath(Context.writtenPath());
    finish.Notes = true;
    finish.WrittenFolder = written.Directory;
    finish.WrittenName = written.Name;
    finish.Time = static_cast<int64_t>(std::time(nullptr));
  }
  return finish;
}

// What names the file when a notes record would be appended to the ROM, the
// output or an input of the run, under any name; empty when none would.
std::optional<Refusal> notesOverRunFile(const RomRun& Context, const EditOptions& Options,
                                        const FinishedEdit& Finished) {
  std::vector<RunFile> files = {{Context.RomPath, "the ROM"}, {Context.OutputPath, "the output file"}};
  files.insert(files.end(), Options.ReadFiles.begin(), Options.ReadFiles.end());
  for (const NotesRecord& record : Finished.Notes) {
    const std::string path = record.Folder + record.FileName;
    if (std::optional<Refusal> over = writesOverRunFile("the notes record \"" + path + "\"", path, files)) return over;
  }
  return std::nullopt;
}

// Writes the finished edit where it goes: the patch, or the image and its
// notes records. The refusal's result when it cannot be written.
std::optional<RunResult> writeResult(RomRun& Context, const EditOptions& Options, FinishedEdit& Finished,
                                     ResultPlace Place, StageLines& Stages, std::string* JsonError) {
  if (Place == ResultPlace::Patch) {
    releaseRomFile(Context.File.Lock);
    if (std::optional<Refusal> unwritten =
            writePatchBytes(std::move(Finished.Patch), Options.Patch, &Context.PatchSize)) {
      Stages.takeLines();
      return refuseInPlan(Context, RefusalKind::Refused, std::move(unwritten->Lines), JsonError);
    }
    Context.PatchPath = Options.Patch;
    return std::nullopt;
  }
  // A notes record is appended where it names: never to the ROM, the
  // output or an input of the run, under any name. Refused before the
  // image is written.
  if (const std::optional<Refusal> over = notesOverRunFile(Context, Options, Finished)) {
    Stages.takeLines();
    return reportLine(RefusalKind::Refused,
                      refusalText(*over) +
                          "; nothing was written: move it away, or write the "
                          "image elsewhere with --output",
                      JsonError);
  }
  if (const EditOutcome written = writeFinished(Context, Finished); written != EditOutcome::Ok) {
    return reportRefusal(Context, written, Stages, nullptr, JsonError);
  }
  writeNotesRecords(Context, Finished.Notes);
  return std::nullopt;
}

// Runs the requests over the ROM: every check first, then the placements,
// then the one write.
RunResult editRom(RomRun& Context, const EditOptions& Options, std::vector<EditRequest> Requests,
                  const std::function<std::string(const RomRun&, bool)>& Report, std::string& Out) {
  std::string* jsonError = Options.AsJson ? &Out : nullptr;
  StageLines stages;
  Context.Out = &stages.Text;
  EditOutcome opened = openRom(Context);
  if (opened != EditOutcome::Ok) {
    return reportRefusal(Context, opened, stages, Requests.empty() ? nullptr : &Requests.front().Place, jsonError);
  }
  if (Context.Compressed.Active && Options.KeepFileTable) {
    stages.takeLines();
    return usageError(
        "--keep-file-table: " + Context.RomPath +
            " is compressed, and its layout is made from the file table: a map the table does not name would be lost",
        "", jsonError);
  }
  const uint64_t loadedSize = Context.Image.getSIZE();

  EditSession session{Context, std::move(Requests), {}, {}};
  session.Options.Rule = Options.Place == "end" ? PlaceRule::End : PlaceRule::Gap;
  session.Options.Grow = Options.Grow;
  session.Options.KeepFileTable = Options.KeepFileTable;
  session.Options.ImageName = Context.RomPath;
  Refusal refusal;
  if (!planEdits(session, refusal) || !applyEdits(session, refusal)) {
    return reportSessionRefusal(Context, session.Requests, refusal, stages, jsonError);
  }
  // Where the result goes: the plan of a dry run, a patch beside the ROM
  // (no notes record: no ROM was edited), or the image written to --output
  // or over the ROM, with the notes records beside it.
  const ResultPlace place = resultPlace(Options);
  const FinishRequest finish = finishRequest(Context, Options, place);
  FinishedEdit finished = finishEdits(session, loadedSize);
  if (const EditOutcome laid = layOutLikeLoaded(Context, Options.Grow, finished); laid != EditOutcome::Ok) {
    return reportRefusal(Context, laid, stages, nullptr, jsonError);
  }
  if (const std::optional<Refusal> unmade = makeResult(session, finish, finished)) {
    return reportSessionRefusal(Context, session.Requests, *unmade, stages, jsonError);
  }

  if (place == ResultPlace::Nowhere) {
    stages.takeLines();
    Out = Report(Context, false);
    if (!Options.AsJson) Out += storedFilesText(Context.Compressed);
    return succeeded();
  }
  if (const std::optional<RunResult> refused = writeResult(Context, Options, finished, place, stages, jsonError)) {
    return *refused;
  }
  // A successful edit's stages say something only when the file table fix
  // found no entry for a map that grew where it is: worth knowing, but not
  // the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  Out = Report(Context, true);
  return succeeded();
}

}  // namespace

std::optional<Refusal> placeProblem(const std::string& Place, bool HasOffset, uint64_t Offset) {
  if (!Place.empty() && Place != "gap" && Place != "end") {
    return refusalOf(RefusalKind::Usage, "--place \"" + Place + "\": must be gap or end");
  }
  if (HasOffset && Offset % 16 != 0) {
    return refusalOf(RefusalKind::Usage, "--offset " + hexUpper(Offset) + ": a map starts on a multiple of 16 (" +
                                             hexUpper(Offset - Offset % 16) + " or " +
                                             hexUpper(Offset - Offset % 16 + 16) + ")");
  }
  return std::nullopt;
}

std::optional<Refusal> readEditOptions(const EditOptions& Options, const std::string& Subcommand,
                                       EditNumbers& Numbers) {
  if (Options.FixFileTable && Options.KeepFileTable) {
    return usageRefusal("--fix-file-table and --keep-file-table cannot be combined", Subcommand);
  }
  std::optional<Refusal> problem;
  readPlaceNumber("--scene", Options.Scene, Numbers.Place.Scene, problem);
  readPlaceNumber("--map", Options.Map, Numbers.Place.Map, problem);
  readPlaceNumber("--header", Options.Header, Numbers.Place.Header, problem);
  if (!Options.Offset.empty()) {
    Numbers.HasOffset = readHex("--offset", Options.Offset, UINT32_MAX, Numbers.Offset, problem);
  }
  if (problem) {
    problem->Subcommand = Subcommand;
    return problem;
  }
  if (std::optional<Refusal> wrong = placeProblem(Options.Place, Numbers.HasOffset, Numbers.Offset)) {
    wrong->Subcommand = Subcommand;
    return wrong;
  }
  return std::nullopt;
}

std::optional<Refusal> readNeedsFile(const std::string& Path, const std::string& Subcommand, ObjectNeeds& Needs,
                                     const NameTable* Names) {
  std::string text;
  if (const std::optional<Refusal> unread = readInputFile(Path, text)) {
    return usageRefusal("--needs \"" + Path + "\" cannot be read: " + refusalText(*unread), Subcommand);
  }
  if (const std::optional<Refusal> bad = parseObjectNeeds(text, Needs, Names)) {
    return usageRefusal("--needs \"" + Path + "\": " + refusalText(*bad), Subcommand);
  }
  return std::nullopt;
}

RunResult runListEdits(const EditOptions& Options, const std::string& Subcommand, std::vector<EditRequest> Requests,
                       const std::function<std::string(const RomRun&, bool Written)>& Report, std::string& Out) {
  std::string* jsonError = Options.AsJson ? &Out : nullptr;
  if (const std::optional<Refusal> wrong = outputProblem(Options, Options.Rom, "edit")) {
    return usageError(*wrong, Subcommand, jsonError);
  }
  // Only a run that writes the image takes the ROM's lock; a patch leaves
  // the ROM untouched, and is made from its bytes as read.
  const ResultPlace place = resultPlace(Options);
  return withEdit(Options.Rom, Options.Output, place == ResultPlace::Image, [&](RomRun& Context) {
    Context.FileOptions.KeepSource = place == ResultPlace::Patch;
    Context.FileOptions.InPlace = Options.InPlace;
    return editRom(Context, Options, std::move(Requests), Report, Out);
  });
}

RunResult runListEdit(const EditOptions& Options, const std::string& Subcommand, const EditNumbers& Numbers,
                      EditKind What, std::string& Out) {
  std::vector<EditRequest> requests(1);
  requests[0].Place = Numbers.Place;
  requests[0].What = std::move(What);
  requests[0].HasOffset = Numbers.HasOffset;
  requests[0].Offset = Numbers.Offset;
  return runListEdits(
      Options, Subcommand, std::move(requests),
      [&](const RomRun& Context, bool Written) {
        const EditPlan plan = describeEdit(Context);
        if (Options.AsJson) return editJson(Context, plan, Written);
        return Written ? describeDoneEdit(Context, plan) : describePlan(Context, plan);
      },
      Out);
}
