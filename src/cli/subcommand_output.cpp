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

const char* outcomeText(const RomRun& Context, EditOutcome Outcome) {
  if (const ListKind* kind = missingListKind(Outcome, Context.edit().Choice)) return kind->Missing;
  for (const OutcomeMessage& message : kOutcomeMessages) {
    if (message.Outcome == Outcome) return message.Text;
  }
  return "the edit was refused";
}

// "scenes are numbered 0 to 109", "the scene has no maps": the range a
// number out of range should have been in, for the outcomes about one; and
// what the image is, for those about an image that is none: its first word,
// or its size against the tables'.
std::string rangeText(const RomRun& Context, EditOutcome Outcome) {
  const LevelInfo& level = Context.edit().Level;
  switch (Outcome) {
    case EditOutcome::NotCartridgeImage:
      if (const std::optional<Refusal> notImage = notCartridgeImage(Context.Image)) return refusalText(*notImage);
      return "";
    case EditOutcome::RomTooSmall:
      return "the file is too small to hold a ROM's tables: it is " + hexUpper(Context.Image.getSIZE()) +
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
std::string whereEditStood(const RomRun& Context, EditOutcome Outcome, const AskedPlace* Asked) {
  const MapEdit& edit = Context.edit();
  const std::string scene = "scene " + (Asked != nullptr ? Asked->Scene.Shown : std::to_string(edit.Choice.Scene));
  const std::string map =
      "map " + (Asked != nullptr ? Asked->Map.Shown : std::to_string(edit.Choice.Map)) + " of " + scene;
  const std::string header = Asked != nullptr ? Asked->Header.Shown : std::to_string(edit.Header);
  switch (Outcome) {
    case EditOutcome::RomUnreadable:
    case EditOutcome::RomTooSmall:
    case EditOutcome::ByteOrderRefused:
    case EditOutcome::NotCartridgeImage:
    case EditOutcome::Undecodable:
    case EditOutcome::NoRoomStored:
      return Context.RomPath;
    case EditOutcome::WriteFailed:
      return Context.writtenPath();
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
             " bytes, the image " + hexUpper(Context.Image.getSIZE()) + ")";
    default:
      // As far as the choice stages had found the place.
      return edit.MapFound ? map : edit.SceneFound ? scene : Context.RomPath;
  }
}

}  // namespace

RefusalKind failureKind(const RomRun& Context, EditOutcome Outcome) {
  if (Context.File.Lock.Problem.Kind == RomFileFailure::Busy) return RefusalKind::Busy;
  if (Outcome == EditOutcome::RomUnreadable || Outcome == EditOutcome::RomTooSmall ||
      Outcome == EditOutcome::ByteOrderRefused || Outcome == EditOutcome::NotCartridgeImage ||
      Outcome == EditOutcome::Undecodable) {
    return RefusalKind::Unreadable;
  }
  return RefusalKind::Refused;
}

RunResult reportRefusal(const RomRun& Context, EditOutcome Outcome, StageLines& Stages, const AskedPlace* Asked,
                        std::string* JsonError) {
  std::vector<std::string> said = Stages.takeLines();
  const RomFileProblem& file = Context.File.Lock.Problem;
  std::vector<std::string> lines;
  if ((Outcome == EditOutcome::RomUnreadable || Outcome == EditOutcome::WriteFailed) &&
      file.Kind != RomFileFailure::None) {
    // The file and the system's reason say it all: "r.z64: No such file or
    // directory", "r.z64: another run is editing this ROM ...".
    lines.push_back(romFileProblemLine(file));
  } else {
    const std::string range = rangeText(Context, Outcome);
    lines.push_back(whereEditStood(Context, Outcome, Asked) + ": " +
                    (range.empty() ? outcomeText(Context, Outcome) : range));
    if (const std::optional<Refusal> guard = overwriteRefusal(Context)) {
      lines.insert(lines.end(), guard->Lines.begin(), guard->Lines.end());
    }
    if (!Context.edit().NoRoomReason.empty()) lines.push_back(Context.edit().NoRoomReason);
    // The finder's own lines on finding no room, and the size check's on a
    // file too small, say what the outcome's line says already.
    if (Outcome != EditOutcome::NoRoom && Outcome != EditOutcome::RomTooSmall) {
      lines.insert(lines.end(), said.begin(), said.end());
    }
  }
  return refuseInPlan(Context, failureKind(Context, Outcome), lines, JsonError);
}

RunResult refuseInPlan(const RomRun& Context, RefusalKind Kind, std::vector<std::string> Lines, std::string* JsonError,
                       const std::string& Element) {
  Refusal refusal;
  refusal.Kind = Kind;
  std::string path = Context.ReportPath;
  if (!path.empty() && !Element.empty()) path += "." + Element;
  if (!path.empty() && !Lines.empty()) Lines.front() = path + ": " + Lines.front();
  refusal.Lines = std::move(Lines);
  if (Context.ReportEdit >= 0) {
    refusal.Edit = Context.ReportEdit;
    refusal.HasPath = true;
    refusal.Path = path;
  }
  return reportError(refusal, JsonError);
}

RunResult numberError(Refusal Problem, const std::string& Subcommand, std::string* JsonError) {
  Problem.Subcommand = Subcommand;
  return reportError(Problem, JsonError);
}
