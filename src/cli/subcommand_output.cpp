#include "subcommand_output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "command_line_numbers.h"
#include "output_path.h"
#include "rom_layout.h"
#include "run_records.h"
#include "scene_analysis.h"

// ----------------------------------------------------------------- words

namespace {

// What the interface says when a pipeline step refuses, one line per
// outcome. The line is preceded by where the edit stood ("map 2 of scene
// 5: ") and followed by what the stage itself said. The outcomes about a
// number out of range say the range in words of their own (rangeText).
struct OutcomeMessage {
  EditOutcome Outcome;
  const char* Text;
};
const OutcomeMessage kOutcomeMessages[] = {
    {EditOutcome::RomUnreadable, "cannot read the ROM file"},
    {EditOutcome::RomTooSmall, "the file is too small to hold a ROM's tables"},
    {EditOutcome::ByteOrderRefused, "the image's size does not fit its byte order"},
    {EditOutcome::NotCartridgeImage, "not a cartridge image"},
    {EditOutcome::OutsideImage, "the ROM is damaged: something the edit follows lies outside the image"},
    {EditOutcome::AmountOutOfRange, "a list holds at most 255 entries"},
    {EditOutcome::ListRefused, "the list cannot be grown"},
    {EditOutcome::NoMemory, "not enough memory"},
    {EditOutcome::OffsetOutOfRange,
     "the offset must be above 0 and at most 0x40000000, and the new map must end inside the image"},
    {EditOutcome::OffsetOverwrites, "the offset is refused: the new map would overwrite what the ROM holds"},
    {EditOutcome::NoRoom, "there is no room for the new map"},
    {EditOutcome::WriteFailed, "the edited image could not be written"},
    {EditOutcome::OutOfOrder, "a step of the edit was called out of order (a fault of this program)"},
    {EditOutcome::Undecodable, "the compressed image cannot be read"},
    {EditOutcome::NoRoomStored, "the edited image cannot be compressed like the ROM"},
};

const char* outcomeText(const RomRun& context, EditOutcome outcome) {
  if (const ListKind* kind = missingListKind(outcome, context.edit().Choice)) return kind->Missing;
  for (const OutcomeMessage& message : kOutcomeMessages) {
    if (message.Outcome == outcome) return message.Text;
  }
  return "the edit was refused";
}

// "scenes are numbered 0 to 109", "the scene has no maps": the range a
// number out of range should have been in, for the outcomes about one; and
// what the image is, for those about an image that is none: its first word,
// or its size against the tables'.
std::string rangeText(const RomRun& context, EditOutcome outcome) {
  const LevelInfo& level = context.edit().Level;
  switch (outcome) {
    case EditOutcome::NotCartridgeImage:
      if (const std::optional<Refusal> notImage = notCartridgeImage(context.Image)) return refusalText(*notImage);
      return "";
    case EditOutcome::RomTooSmall:
      return "the file is too small to hold a ROM's tables: it is " + hexUpper(context.Image.getSIZE()) +
             " bytes, and its scene table ends at " + hexUpper(SCENE_TABLE_END);
    case EditOutcome::SceneOutOfRange:
      return "scenes are numbered 0 to " + std::to_string(MAX_SCENE);
    case EditOutcome::MapOutOfRange:
      if (level.NoMap <= 0) return "the scene has no maps";
      return "maps are numbered 0 to " + std::to_string(level.NoMap - 1);
    case EditOutcome::NoAlternateHeaders:
      return "the map has no alternate headers (-1: the main header)";
    case EditOutcome::HeaderOutOfRange:
      return "alternate headers are numbered -1 to " + std::to_string(level.NoAltHeader - 1) + " (-1: the main header)";
    default:
      return "";
  }
}

// Where an edit (or a look at a ROM) stood when a step refused: the part of
// the ROM the refusal is about, its numbers as asked when given.
std::string whereEditStood(const RomRun& context, EditOutcome outcome, const AskedPlace* asked) {
  const MapEdit& edit = context.edit();
  const std::string scene = "scene " + (asked != nullptr ? asked->Scene.Shown : std::to_string(edit.Choice.Scene));
  const std::string map =
      "map " + (asked != nullptr ? asked->Map.Shown : std::to_string(edit.Choice.Map)) + " of " + scene;
  const std::string header = asked != nullptr ? asked->Header.Shown : std::to_string(edit.Header);
  switch (outcome) {
    case EditOutcome::RomUnreadable:
    case EditOutcome::RomTooSmall:
    case EditOutcome::ByteOrderRefused:
    case EditOutcome::NotCartridgeImage:
    case EditOutcome::Undecodable:
    case EditOutcome::NoRoomStored:
      return context.RomPath;
    case EditOutcome::WriteFailed:
      return context.writtenPath();
    case EditOutcome::SceneOutOfRange:
      return scene;
    case EditOutcome::MapOutOfRange:
      return map;
    case EditOutcome::NoAlternateHeaders:
    case EditOutcome::HeaderOutOfRange:
      return "alternate header " + header + " of " + map;
    case EditOutcome::AmountOutOfRange: {
      const int32_t existing = levelList(edit.Level, procedureListKind(edit.Choice)).Count;
      return headerName(edit.Header) + " of " + map + " (" + std::to_string(existing) + " entries, " +
             std::to_string(edit.Choice.Add) + " more asked for)";
    }
    case EditOutcome::NoList:
    case EditOutcome::ListRefused:
      return headerName(edit.Header) + " of " + map;
    case EditOutcome::OffsetOutOfRange:
      return "offset " + hexUpper(edit.Choice.InjectionOff) + " (the new map is " + hexUpper(edit.NewMap.getSIZE()) +
             " bytes, the image " + hexUpper(context.Image.getSIZE()) + ")";
    default:
      // As far as the choice stages had found the place.
      return edit.MapFound ? map : edit.SceneFound ? scene : context.RomPath;
  }
}

}  // namespace

RefusalKind failureKind(const RomRun& context, EditOutcome outcome) {
  if (context.File.Lock.Problem.Kind == RomFileFailure::Busy) return RefusalKind::Busy;
  if (outcome == EditOutcome::RomUnreadable || outcome == EditOutcome::RomTooSmall ||
      outcome == EditOutcome::ByteOrderRefused || outcome == EditOutcome::NotCartridgeImage ||
      outcome == EditOutcome::Undecodable) {
    return RefusalKind::Unreadable;
  }
  return RefusalKind::Refused;
}

RunResult reportRefusal(const RomRun& context, EditOutcome outcome, StageLines& stages, const AskedPlace* asked,
                        std::string* jsonError) {
  std::vector<std::string> said = stages.takeLines();
  const RomFileProblem& file = context.File.Lock.Problem;
  std::vector<std::string> lines;
  if ((outcome == EditOutcome::RomUnreadable || outcome == EditOutcome::WriteFailed) &&
      file.Kind != RomFileFailure::None) {
    // The file and the system's reason say it all: "r.z64: No such file or
    // directory", "r.z64: another run is editing this ROM ...".
    lines.push_back(romFileProblemLine(file));
  } else {
    const std::string range = rangeText(context, outcome);
    lines.push_back(whereEditStood(context, outcome, asked) + ": " +
                    (range.empty() ? outcomeText(context, outcome) : range));
    if (const std::optional<Refusal> guard = overwriteRefusal(context)) {
      lines.insert(lines.end(), guard->Lines.begin(), guard->Lines.end());
    }
    if (!context.edit().NoRoomReason.empty()) lines.push_back(context.edit().NoRoomReason);
    // The finder's own lines on finding no room, and the size check's on a
    // file too small, say what the outcome's line says already.
    if (outcome != EditOutcome::NoRoom && outcome != EditOutcome::RomTooSmall) {
      lines.insert(lines.end(), said.begin(), said.end());
    }
  }
  return refuseInPlan(context, failureKind(context, outcome), lines, jsonError);
}

RunResult refuseInPlan(const RomRun& context, RefusalKind kind, std::vector<std::string> lines, std::string* jsonError,
                       const std::string& element) {
  Refusal refusal;
  refusal.Kind = kind;
  std::string path = context.ReportPath;
  if (!path.empty() && !element.empty()) path += "." + element;
  if (!path.empty() && !lines.empty()) lines.front() = path + ": " + lines.front();
  refusal.Lines = std::move(lines);
  if (context.ReportEdit >= 0) {
    refusal.Edit = context.ReportEdit;
    refusal.HasPath = true;
    refusal.Path = path;
  }
  return reportError(refusal, jsonError);
}

RunResult numberError(Refusal problem, const std::string& subcommand, std::string* jsonError) {
  problem.Subcommand = subcommand;
  return reportError(problem, jsonError);
}
