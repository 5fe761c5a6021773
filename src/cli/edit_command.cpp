#include "edit_command.h"

#include <algorithm>
#include <utility>

#include "compressed_report.h"
#include "compression.h"
#include "edit_description.h"
#include "edit_report.h"
#include "input_file.h"
#include "patch_output.h"
#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "list_combine.h"
#include "list_rebuild.h"
#include "rom_info.h"
#include "rom_layout.h"

namespace {

std::string mapWithRange(const RomRun& context) {
  const MapEdit& edit = context.edit();
  return "map " + std::to_string(edit.Choice.Map) + " of scene " + std::to_string(edit.Choice.Scene) + " (" +
         hexUpper(edit.Level.MapOff[0]) + "-" + hexUpper(edit.Level.MapOff[1]) + ")";
}

// An edit rewrites the map's file table entry as one stored uncompressed,
// and the stages read the map as it is stored. openRom has decompressed a
// compressed image already (compressed_run.h); what is refused here is an
// image still compressed, or a map whose own entry is stored at another
// size than the map's. The refusal's line, or empty.
std::string compressedRefusal(const RomRun& context) {
  const uint32_t start = context.edit().Level.MapOff[0];
  if (!compressedForEdit(context.Image, start)) return "";
  if (imageIsCompressed(context.Image)) {
    return context.RomPath + ": the image is compressed; it must be decompressed first";
  }
  return mapWithRange(context) + ": its file is stored compressed in " + context.RomPath +
         "; the image must be decompressed first";
}

// The file table fix finds the map's entry as the first one whose virtual
// start is the map's start. When none does, an earlier edit moved the map
// without fixing its entry, and moving it again would lose the last trace of
// which entry was its own: the edit is refused (the plan made at placement
// knows). A map that grows or is edited where it is keeps its start, and is
// not refused.
std::string staleFileTableRefusal(const RomRun& context) {
  const MapEdit& edit = context.edit();
  if (!edit.Repair.FileTableLooked || edit.Repair.FileEntryFound) return "";
  if (edit.Choice.InjectionOff == edit.Level.MapOff[0]) return "";
  return mapWithRange(context) + " has no file table entry (none starts at " + hexUpper(edit.Level.MapOff[0]) +
         "): an earlier edit left the file table stale; 'mapgrow check --fix-file-table " + context.RomPath +
         "' can repair it (or edit with --keep-file-table)";
}

// A map placed at the user's offset never covers a non-zero byte outside
// its own old range: bytes that no range of the space model names (the
// placement guard has passed) are unknown data, not free space. The
// refusal's line, or empty.
std::string unknownBytesRefusal(const EditContext& context) {
  const MapEdit& edit = context.edit();
  if (edit.PlacedBy != MapPlacement::Offset) return "";
  const uint64_t start = edit.Choice.InjectionOff;
  const uint64_t size = edit.NewMap.getSIZE();
  uint64_t at = 0;
  if (!firstNonZeroOutside(context.Image, start, start + size, edit.Level.MapOff[0], edit.Level.MapOff[1], at)) {
    return "";
  }
  return "the new map (" + hexUpper(size) + " bytes at " + hexUpper(start) + ") would overwrite non-zero bytes from " +
         hexUpper(at) + " that nothing the tables name holds; give an --offset over zero bytes, or leave --offset out";
}

// One line of refusal that the front end decides itself.
int refuseWith(const RomRun& context, const std::string& line, StageLines& stages, std::string* jsonError,
               const std::string& element = "") {
  stages.takeLines();
  return refuseInPlan(context, "refused", {line}, jsonError, element);
}

// "the main header of map 1 of scene 5", "alternate header 0 of map 1 of
// scene 5".
std::string headerWhere(const RomRun& context) {
  const MapEdit& edit = context.edit();
  return headerName(edit.Header) + " of map " + std::to_string(edit.Choice.Map) + " of scene " +
         std::to_string(edit.Choice.Scene);
}

// One map as the edits of a run leave it, before it is placed: its bytes
// (the old map's, then each edit's rebuild of them) and the header edits.
struct MapWork {
  int32_t Scene = 0;
  int32_t Map = 0;
  size_t FirstStep = 0;  // the first edit that names it
  DynamicArray Bytes{0};
  std::vector<HeaderEdit> Edits;
  bool Moves = false;  // a list was appended: the map must be placed anew
  bool OldListKept = false;
  bool HasOffset = false;
  uint64_t Offset = 0;
  // The headers whose edits are combined but not yet placed in Bytes.
  std::vector<PendingHeader> Pending;
};

// The list commands of the header at file offset HeaderOff of a map's bytes,
// as the header scan reads them from the image: the last command of each
// kind counts. False when the header does not end inside the bytes.
bool scanWorkingHeader(const DynamicArray& map, uint32_t headerOff, LevelInfo& level) {
  uint32_t failOff = 0;
  return walkHeader(
      map, headerOff, map.getSIZE(),
      [&](uint32_t at, uint8_t code) {
        uint8_t count = 0;
        uint32_t pointer = 0;
        if (code != CMD_ACTOR_LIST && code != CMD_OBJECT_LIST) return true;
        readByte(map, at + COMMAND_COUNT_BYTE, count);
        readWord32(map, at + COMMAND_POINTER, pointer);
        if (code == CMD_ACTOR_LIST) {
          level.NoAct = count;
          level.ActPtr = pointer & FILE_OFFSET_MASK;
        } else {
          level.NoObj = count;
          level.ObjPtr = pointer & FILE_OFFSET_MASK;
        }
        return true;
      },
      failOff);
}

// Chooses the step's scene, map and header in the image; Ok or the refusal
// already reported (*status set).
bool chooseStepHeader(RomRun& context, const ListEditStep& step, StageLines& stages, std::string* jsonError,
                      int& status) {
  EditOutcome outcome = chooseScene(context, step.Place.Scene.Value);
  if (outcome == EditOutcome::Ok) outcome = chooseMap(context, step.Place.Map.Value);
  if (outcome == EditOutcome::Ok) outcome = chooseHeaderByNumber(context, step.Place.Header.Value);
  if (outcome != EditOutcome::Ok) {
    status = reportRefusal(context, outcome, stages, &step.Place, jsonError);
    return false;
  }
  if (const std::string compressed = compressedRefusal(context); !compressed.empty()) {
    status = refuseWith(context, compressed, stages, jsonError);
    return false;
  }
  return true;
}

// Places the combined lists of the map's pending headers in its bytes, one
// header after the other; 0, or the refusal's status.
int flushPending(RomRun& context, const std::vector<ListEditStep>& steps, MapWork& work, StageLines& stages,
                 std::string* jsonError) {
  std::vector<PendingHeader> pending = std::move(work.Pending);
  work.Pending.clear();
  // A refusal names the edit that made the lists; the step that asked for
  // the placement goes on under its own name.
  const std::string path = context.ReportPath;
  const int64_t reportEdit = context.ReportEdit;
  for (PendingHeader& header : pending) {
    const ListEditStep& step = steps[header.FirstStep];
    context.ReportPath = step.Path;
    context.ReportEdit = step.Path.empty() ? -1 : static_cast<int64_t>(header.FirstStep);
    // Where the lists stand now: an earlier header's placement may have
    // re-laid them.
    LevelInfo level = header.Level;
    level.MapOff[0] = 0;
    level.MapOff[1] = work.Bytes.getSIZE();
    const Selection& choice = header.Choice;
    if (!scanWorkingHeader(work.Bytes, header.HeaderOff, level)) {
      return reportRefusal(context, EditOutcome::OutsideImage, stages, &step.Place, jsonError);
    }
    EditedMap placed;
    DynamicArray rebuilt(0);
    const StageResult built = buildEditedMap(context.out(), choice, level, work.Bytes, header.Lists, header.Combined,
                                             header.Rules, placed, rebuilt);
    if (built == StageResult::Refused && !placed.Refusal.empty()) {
      return refuseWith(context, header.Where + ": " + placed.Refusal, stages, jsonError);
    }
    if (built != StageResult::Done) {
      return reportRefusal(context, built == StageResult::NoMemory ? EditOutcome::NoMemory : EditOutcome::ListRefused,
                           stages, &step.Place, jsonError);
    }
    work.Bytes = std::move(rebuilt);
    work.Moves = work.Moves || !placed.InPlace;
    work.OldListKept = work.OldListKept || level.OldListKept;
    // The placement is the first edit's: the later ones of the header were
    // combined into it.
    work.Edits[header.FirstEdit].Placed = std::move(placed);
  }
  context.ReportPath = path;
  context.ReportEdit = reportEdit;
  return 0;
}

// Checks one step against its map as the earlier steps left it (Work) and
// combines its changes with those of the earlier steps of its header; 0, or
// the refusal's status.
int rebuildWithStep(RomRun& context, const std::vector<ListEditStep>& steps, size_t index, MapWork& work,
                    StageLines& stages, std::string* jsonError) {
  const ListEditStep& step = steps[index];
  MapEdit& edit = context.edit();
  EditOutcome outcome = EditOutcome::Ok;
  if (step.Maker.Actors) outcome = headerListOutcome(context, PROCEDURE_ADD_ACTORS);
  if (outcome == EditOutcome::Ok && step.Maker.Objects) outcome = headerListOutcome(context, PROCEDURE_ADD_OBJECTS);
  if (outcome != EditOutcome::Ok) return reportRefusal(context, outcome, stages, &step.Place, jsonError);

  ListRules rules;
  rules.AllSharingHeaders = step.Maker.AllSharingHeaders;
  rules.Append = step.HasOffset;
  const uint32_t headerOff = edit.Choice.MapScanningOff;
  auto pending = std::find_if(work.Pending.begin(), work.Pending.end(),
                              [&](const PendingHeader& p) { return p.HeaderOff == headerOff; });
  if (pending != work.Pending.end() &&
      (pending->Rules.AllSharingHeaders != rules.AllSharingHeaders || pending->Rules.Append != rules.Append)) {
    pending = work.Pending.end();
  }
  if (pending == work.Pending.end()) {
    // The header as the earlier edits of the map left it: its lists may have
    // moved and changed, its place in the map has not.
    LevelInfo level = edit.Level;
    level.MapOff[0] = 0;
    level.MapOff[1] = work.Bytes.getSIZE();
    if (!scanWorkingHeader(work.Bytes, headerOff, level)) {
      return reportRefusal(context, EditOutcome::OutsideImage, stages, &step.Place, jsonError);
    }
    // Edits of headers whose lists nothing else reads are placed in any
    // order; any other edit is placed after those before it.
    const bool alone =
        !rules.AllSharingHeaders && headerListsAlone(work.Bytes, 0, work.Bytes.getSIZE(), headerOff, level);
    const bool apart = std::all_of(work.Pending.begin(), work.Pending.end(),
                                   [&](const PendingHeader& p) { return p.Alone && p.HeaderOff != headerOff; });
    if (!(alone && apart)) {
      if (const int status = flushPending(context, steps, work, stages, jsonError); status != 0) return status;
      if (!scanWorkingHeader(work.Bytes, headerOff, level)) {
        return reportRefusal(context, EditOutcome::OutsideImage, stages, &step.Place, jsonError);
      }
    }
    PendingHeader fresh;
    fresh.HeaderOff = headerOff;
    fresh.Rules = rules;
    fresh.Alone = alone;
    fresh.FirstEdit = work.Edits.size();
    fresh.FirstStep = index;
    fresh.Where = headerWhere(context);
    fresh.Choice = edit.Choice;
    fresh.Level = edit.Level;
    std::string problem;
    if (!readHeaderContents(work.Bytes, level, fresh.Lists, problem)) {
      return refuseWith(context, headerWhere(context) + ": " + problem, stages, jsonError);
    }
    work.Pending.push_back(std::move(fresh));
    pending = work.Pending.end() - 1;
  }
  HeaderContents lists = pending->Lists;
  ListChanges changes;
  std::string element;
  if (const std::string refused = step.Maker.Make(headerWhere(context), lists, changes, element); !refused.empty()) {
    return refuseWith(context, refused, stages, jsonError, element);
  }
  // A list holds at most 255 entries.
  const struct {
    bool Changes;
    int32_t Procedure;
    size_t Count;
    size_t Added;
  } kinds[] = {
      {changes.changesActors(), PROCEDURE_ADD_ACTORS, lists.Actors.size(), changes.AddedActors.size()},
      {changes.changesObjects(), PROCEDURE_ADD_OBJECTS, lists.Objects.size(), changes.AddedObjects.size()},
  };
  for (const auto& kind : kinds) {
    if (!kind.Changes || kind.Count <= static_cast<size_t>(MAX_LIST_ENTRIES)) continue;
    edit.Choice.ProcedureType = kind.Procedure;
    edit.Choice.Add = static_cast<int32_t>(kind.Added);
    edit.Level.NoAct = static_cast<int32_t>(pending->Lists.Actors.size());
    edit.Level.NoObj = static_cast<int32_t>(pending->Lists.Objects.size());
    return reportRefusal(context, EditOutcome::AmountOutOfRange, stages, &step.Place, jsonError);
  }
  pending->Lists = std::move(lists);
  combineChanges(pending->Combined, changes);
  if (step.HasOffset) {
    work.HasOffset = true;
    work.Offset = step.Offset;
  }
  work.Edits.push_back(
      {edit.Header, edit.Choice.MapScanningOff, std::move(changes), EditedMap{}, static_cast<int64_t>(index)});
  // An edit for every sharing header changes lists that other headers'
  // later edits read: it is placed at once.
  if (rules.AllSharingHeaders) return flushPending(context, steps, work, stages, jsonError);
  return 0;
}

// Places one map rebuilt from its edits and applies it; 0, or the refusal's
// status.
int placeMap(RomRun& context, const EditOptions& options, const ListEditStep& first, MapWork& work, bool fixFileTable,
             StageLines& stages, std::string* jsonError) {
  int status = 0;
  if (!chooseStepHeader(context, first, stages, jsonError, status)) return status;
  const bool inPlace = !work.Moves;
  // A map whose tail shrank keeps its start: only its end moves.
  const MapEdit& old = context.edit();
  const bool shrinks = !inPlace && !work.HasOffset && work.Bytes.getSIZE() < old.Level.MapOff[1] - old.Level.MapOff[0];
  EditOutcome step = useRebuiltMap(context, std::move(work.Bytes), std::move(work.Edits), inPlace, work.OldListKept);
  if (step == EditOutcome::Ok) {
    step = inPlace   ? placeInPlace(context)
           : shrinks ? placeAt(context, context.edit().Level.MapOff[0])
           : work.HasOffset
               ? placeAt(context, static_cast<uint32_t>(work.Offset))
               : placeByRule(context, options.Place == "end" ? PlaceRule::End : PlaceRule::Gap, options.Grow);
    if (shrinks) context.edit().PlacedBy = MapPlacement::Kept;
  }
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &first.Place, jsonError);
  if (const std::string covered = unknownBytesRefusal(context); !covered.empty()) {
    return refuseWith(context, covered, stages, jsonError);
  }
  if (fixFileTable) {
    if (const std::string stale = staleFileTableRefusal(context); !stale.empty()) {
      return refuseWith(context, stale, stages, jsonError);
    }
  }
  if ((step = applyEdit(context, fixFileTable)) != EditOutcome::Ok) {
    return reportRefusal(context, step, stages, nullptr, jsonError);
  }
  return 0;
}

// Every check of the steps, then the placements and applies, over the
// loaded image; 0, or the refusal's status.
int makeEdits(RomRun& context, const EditOptions& options, const std::vector<ListEditStep>& steps, StageLines& stages,
              std::string* jsonError) {
  const bool fixFileTable = !options.KeepFileTable;
  context.FileTableKept = options.KeepFileTable;
  std::vector<MapWork> maps;
  for (size_t k = 0; k < steps.size(); ++k) {
    const ListEditStep& step = steps[k];
    context.ReportPath = step.Path;
    context.ReportEdit = step.Path.empty() ? -1 : static_cast<int64_t>(k);
    if (k > 0) nextEdit(context);
    int status = 0;
    if (!chooseStepHeader(context, step, stages, jsonError, status)) return status;
    const MapEdit& edit = context.edit();
    auto work = std::find_if(maps.begin(), maps.end(), [&](const MapWork& w) {
      return w.Scene == edit.Choice.Scene && w.Map == edit.Choice.Map;
    });
    if (work == maps.end()) {
      const uint32_t start = edit.Level.MapOff[0], end = edit.Level.MapOff[1];
      if (end < start || !inImage(context.Image, start, end - start)) {
        // The rebuild names what is wrong with the map in its own words.
        Selection check = edit.Choice;
        mapIsWorkable(context.out(), check, edit.Level, context.Image);
        return reportRefusal(context, EditOutcome::ListRefused, stages, &step.Place, jsonError);
      }
      MapWork fresh;
      fresh.Scene = edit.Choice.Scene;
      fresh.Map = edit.Choice.Map;
      fresh.FirstStep = k;
      fresh.Bytes.setMEMBLOCK(end - start);
      if (fresh.Bytes.getAddress() == nullptr && end > start) {
        return reportRefusal(context, EditOutcome::NoMemory, stages, &step.Place, jsonError);
      }
      std::copy_n(context.Image.getAddress() + start, end - start, fresh.Bytes.getAddress());
      maps.push_back(std::move(fresh));
      work = maps.end() - 1;
    }
    if ((status = rebuildWithStep(context, steps, k, *work, stages, jsonError)) != 0) return status;
  }
  for (MapWork& work : maps) {
    if (const int status = flushPending(context, steps, work, stages, jsonError); status != 0) return status;
  }

  for (size_t m = 0; m < maps.size(); ++m) {
    const ListEditStep& first = steps[maps[m].FirstStep];
    context.ReportPath = first.Path;
    context.ReportEdit = first.Path.empty() ? -1 : static_cast<int64_t>(maps[m].FirstStep);
    nextEdit(context);
    if (const int status = placeMap(context, options, first, maps[m], fixFileTable, stages, jsonError); status != 0) {
      return status;
    }
  }
  return 0;
}

// Runs the steps over the ROM: every check first, then the placements,
// then the one write.
int editRom(RomRun& context, const EditOptions& options, const std::vector<ListEditStep>& steps,
            const std::function<std::string(const RomRun&, bool)>& report, std::string& out) {
  std::string* jsonError = options.AsJson ? &out : nullptr;
  StageLines stages;
  context.Out = &stages.Text;
  EditOutcome opened = openRom(context);
  if (opened != EditOutcome::Ok) {
    return reportRefusal(context, opened, stages, steps.empty() ? nullptr : &steps.front().Place, jsonError);
  }
  if (context.Compressed.Active && options.KeepFileTable) {
    stages.takeLines();
    return usageError(
        "--keep-file-table: " + context.RomPath +
            " is compressed, and its layout is made from the file table: a map the table does not name would be lost",
        "", jsonError);
  }

  if (const int status = makeEdits(context, options, steps, stages, jsonError); status != 0) return status;
  context.ReportPath.clear();
  context.ReportEdit = -1;
  if (const EditOutcome laid = compressLikeLoaded(context, options.Grow); laid != EditOutcome::Ok) {
    return reportRefusal(context, laid, stages, nullptr, jsonError);
  }

  if (options.DryRun) {
    stages.takeLines();
    out = report(context, false);
    if (!options.AsJson) out += storedFilesText(context.Compressed);
    return kExitSuccess;
  }
  if (!options.Patch.empty()) {
    // The patch instead of the image: from the file as read to the image as
    // it would have been written, the moved maps copied from their old
    // places. No notes record: no ROM was edited.
    finishWithoutWriting(context);
    // A compressed image's files that only shifted are copied from their
    // old stored places; another image's moved maps from theirs.
    std::vector<CopiedBlock> hints = shiftedFileBlocks(context.Compressed);
    std::string words;
    for (const MapEdit& edit : context.Edits) {
      words += (words.empty() ? "" : "; ") + editWords(edit, false);
      if ((edit.WholeLists && edit.InPlace) || context.Compressed.Active) continue;
      const uint64_t oldSize = edit.Level.MapOff[1] - edit.Level.MapOff[0];
      hints.push_back(
          {edit.Choice.InjectionOff, edit.Level.MapOff[0], std::min<uint64_t>(oldSize, edit.NewMap.getSIZE())});
    }
    std::string problem;
    if (!writePatchFile(context.Source, context.Image, hints, "mapgrow " MAPGROW_VERSION ": " + words, options.Patch,
                        problem, &context.PatchSize)) {
      stages.takeLines();
      return refuseInPlan(context, "refused", {problem}, jsonError);
    }
    context.PatchPath = options.Patch;
    for (const std::string& line : stages.takeLines()) reportToStandardError(line);
    out = report(context, true);
    return kExitSuccess;
  }
  if (const EditOutcome written = writeBack(context); written != EditOutcome::Ok) {
    return reportRefusal(context, written, stages, nullptr, jsonError);
  }
  writeNotesBesideRom(context);
  // A successful edit's stages say something only when the file table fix
  // found no entry for a map that grew where it is: worth knowing, but not
  // the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  out = report(context, true);
  return kExitSuccess;
}

}  // namespace

int makeListEditsInMemory(RomRun& context, const EditOptions& options, const std::vector<ListEditStep>& steps) {
  StageLines stages;
  context.Out = &stages.Text;
  const int status = makeEdits(context, options, steps, stages, nullptr);
  stages.takeLines();
  return status;
}

std::string placeProblem(const std::string& place, bool hasOffset, uint64_t offset) {
  if (!place.empty() && place != "gap" && place != "end") return "--place \"" + place + "\": must be gap or end";
  if (hasOffset && offset % 16 != 0) {
    return "--offset " + hexUpper(offset) + ": a map starts on a multiple of 16 (" + hexUpper(offset - offset % 16) +
           " or " + hexUpper(offset - offset % 16 + 16) + ")";
  }
  return "";
}

std::optional<int> readEditOptions(const EditOptions& options, const std::string& subcommand, EditNumbers& numbers,
                                   std::string* jsonError) {
  if (options.FixFileTable && options.KeepFileTable) {
    return usageError("--fix-file-table and --keep-file-table cannot be combined", subcommand, jsonError);
  }
  std::optional<NumberProblem> problem;
  readPlaceNumber("--scene", options.Scene, numbers.Place.Scene, problem);
  readPlaceNumber("--map", options.Map, numbers.Place.Map, problem);
  readPlaceNumber("--header", options.Header, numbers.Place.Header, problem);
  if (!options.Offset.empty()) {
    numbers.HasOffset = readHex("--offset", options.Offset, UINT32_MAX, numbers.Offset, problem);
  }
  if (problem) return numberError(*problem, subcommand, jsonError);
  if (const std::string wrong = placeProblem(options.Place, numbers.HasOffset, numbers.Offset); !wrong.empty()) {
    return usageError(wrong, subcommand, jsonError);
  }
  return std::nullopt;
}

std::optional<int> readNeedsFile(const std::string& path, const std::string& subcommand, ObjectNeeds& needs,
                                 std::string* jsonError, const NameTable* names) {
  std::string text, why;
  if (!readInputFile(path, text, why)) {
    return usageError("--needs \"" + path + "\" cannot be read: " + why, subcommand, jsonError);
  }
  if (!parseObjectNeeds(text, needs, why, names))
    return usageError("--needs \"" + path + "\": " + why, subcommand, jsonError);
  return std::nullopt;
}

int runListEdits(const EditOptions& options, const std::string& subcommand, const std::vector<ListEditStep>& steps,
                 const std::function<std::string(const RomRun&, bool written)>& report, std::string& out) {
  std::string* jsonError = options.AsJson ? &out : nullptr;
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  if (!options.Output.empty() && sameFile(options.Rom, options.Output)) {
    return usageError("--output \"" + options.Output + "\" is the ROM itself; leave --output out to edit it in place",
                      subcommand, jsonError);
  }
  if (!options.Patch.empty() && !options.Output.empty()) {
    return usageError("--output and --patch cannot be combined", subcommand, jsonError);
  }
  if (const std::string wrong = inPlaceProblem(options.InPlace, options.Output, options.Patch, options.DryRun);
      !wrong.empty()) {
    return usageError(wrong, subcommand, jsonError);
  }
  if (!options.Patch.empty() && sameFile(options.Rom, options.Patch)) {
    return usageError("--patch \"" + options.Patch + "\" is the ROM itself; a patch is written beside it", subcommand,
                      jsonError);
  }
  // A patch leaves the ROM untouched: the run only reads it.
  const bool patch = !options.Patch.empty();
  return withEdit(options.Rom, options.Output, !options.DryRun && !patch, [&](RomRun& context) {
    context.KeepSource = patch && !options.DryRun;
    context.RomFile.InPlace = options.InPlace;
    return editRom(context, options, steps, report, out);
  });
}

int runListEdit(const EditOptions& options, const std::string& subcommand, const EditNumbers& numbers,
                const ListMaker& maker, std::string& out) {
  ListEditStep step;
  step.Place = numbers.Place;
  step.Maker = maker;
  step.HasOffset = numbers.HasOffset;
  step.Offset = numbers.Offset;
  return runListEdits(
      options, subcommand, {step},
      [&](const RomRun& context, bool written) {
        const EditPlan plan = describeEdit(context);
        if (options.AsJson) return editJson(context, plan, written);
        return written ? describeDoneEdit(context, plan) : describePlan(context, plan);
      },
      out);
}
