#include "subcommand_output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "command_line_numbers.h"
#include "output_path.h"
#include "rom_layout.h"
#include "run_records.h"

// ------------------------------------------------------------------ runs

RunResult withEdit(const std::string& romPath, const std::string& outputPath, bool willWrite,
                   const std::function<RunResult(RomRun&)>& body) {
  RomRun context;
  context.RomPath = romPath;
  context.OutputPath = outputPath;
  context.FileOptions.TakeLock = willWrite;
  // A run that makes a patch or shows a dry run from the ROM must not make
  // it from a ROM an interrupted edit left torn; the looks say so instead.
  context.FileOptions.Pending = willWrite ? PendingJournal::Say : PendingJournal::Refuse;
  context.FileOptions.AnyByteOrder = true;
  context.FileOptions.AcceptCompressed = true;
  // A refusal names the file and the reason in the subcommands' own words.
  context.FileOptions.SayFileReason = false;
  context.edit().Choice.Verbose = ANSWER_NO;
  return body(context);
}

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

const char* outcomeText(EditOutcome outcome) {
  if (const ListKind* kind = missingListKind(outcome)) return kind->Missing;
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
      return notCartridgeImage(context.Image);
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
      const int32_t existing = addsActors(edit.Choice) ? edit.Level.NoAct : edit.Level.NoObj;
      return headerName(edit.Header) + " of " + map + " (" + std::to_string(existing) + " entries, " +
             std::to_string(edit.Choice.Add) + " more asked for)";
    }
    case EditOutcome::NoActorList:
    case EditOutcome::NoObjectList:
    case EditOutcome::ListRefused:
      return headerName(edit.Header) + " of " + map;
    case EditOutcome::OffsetOutOfRange:
      return "offset " + hexUpper(edit.Choice.InjectionOff) + " (the new map is " + hexUpper(edit.NewMap.getSIZE()) +
             " bytes, the image " + hexUpper(context.Image.getSIZE()) + ")";
    default:
      return context.Step >= EditStep::MapChosen     ? map
             : context.Step >= EditStep::SceneChosen ? scene
                                                     : context.RomPath;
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
    lines.push_back(whereEditStood(context, outcome, asked) + ": " + (range.empty() ? outcomeText(outcome) : range));
    if (context.edit().HasOverwritten) lines.push_back(overwriteRefusal(context));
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

// --------------------------------------------------------------- numbers

Refusal numberProblem(const std::string& option, const std::string& text, const std::string& why) {
  return usageRefusal(option + ": \"" + text + "\" " + why, "");
}

namespace {

// Decimal digits with an optional leading '-': a decimal number of any size.
bool isDecimalText(const std::string& text) {
  const size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
  if (from == text.size()) return false;
  for (size_t k = from; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

bool isHexText(const std::string& text) {
  uint64_t ignored = 0;
  if (parseHexNumber(text, UINT64_MAX, ignored)) return true;
  // Digits beyond 64 bits are still a number, if a large one.
  const size_t from = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  if (from == text.size()) return false;
  for (size_t k = from; k < text.size(); ++k) {
    if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  return true;
}

void keepProblem(std::optional<Refusal>& problem, const std::string& option, const std::string& text,
                 const std::string& why) {
  if (!problem) problem = numberProblem(option, text, why);
}

}  // namespace

bool readDecimal(const std::string& option, const std::string& text, int64_t min, int64_t max, int64_t& value,
                 std::optional<Refusal>& problem) {
  // A 0x prefix always means hexadecimal.
  if (parseDecimalOrHexNumber(text, min, max, value)) return true;
  keepProblem(problem, option, text,
              isDecimalText(text) || (hasHexPrefix(text) && isHexText(text))
                  ? "is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")"
                  : "is not a decimal number");
  return false;
}

bool readHex(const std::string& option, const std::string& text, uint64_t max, uint64_t& value,
             std::optional<Refusal>& problem) {
  if (parseHexNumber(text, max, value)) return true;
  keepProblem(problem, option, text,
              isHexText(text) ? "is out of range (0 to " + hexUpper(max) + ")" : "is not a hexadecimal number");
  return false;
}

bool readPlaceNumber(const std::string& option, const std::string& text, PlaceNumber& number,
                     std::optional<Refusal>& problem) {
  if (hasHexPrefix(text) && isHexText(text)) {
    // Hexadecimal with 0x, of any size; shown in decimal when it fits.
    uint64_t value = 0;
    if (parseHexNumber(text, UINT64_MAX, value)) {
      number.Shown = std::to_string(value);
      number.Value = value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
    } else {
      number.Shown = text;
      number.Value = INT32_MAX;
    }
    return true;
  }
  if (!isDecimalText(text)) {
    keepProblem(problem, option, text, "is not a decimal number");
    return false;
  }
  const bool negative = text[0] == '-';
  const size_t digits = negative ? 1 : 0;
  const size_t first = std::min(text.find_first_not_of('0', digits), text.size() - 1);
  const std::string magnitude = text.substr(first);
  number.Shown = (negative && magnitude != "0" ? "-" : "") + magnitude;
  int64_t value = 0;
  if (parseDecimalNumber(number.Shown, INT32_MIN, INT32_MAX, value)) {
    number.Value = static_cast<int32_t>(value);
  } else {
    number.Value = negative ? INT32_MIN : INT32_MAX;
  }
  return true;
}

RunResult numberError(Refusal problem, const std::string& subcommand, std::string* jsonError) {
  problem.Subcommand = subcommand;
  return reportError(problem, jsonError);
}

// ---------------------------------------------------------------- output

std::string hexPadded(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string formatTable(const std::vector<std::vector<std::string>>& rows, size_t leftFrom) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      const std::string pad(widths[c] - row[c].size(), ' ');
      line += c >= leftFrom ? row[c] + pad : pad + row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

Json headerJson(int32_t header, uint32_t fileOffset) { return Json{{"header", header}, {"file_offset", fileOffset}}; }

Json headerAtJson(const std::vector<uint32_t>& alternates, uint32_t fileOffset) {
  if (fileOffset == 0) return headerJson(-1, 0);
  const auto at = std::find(alternates.begin(), alternates.end(), fileOffset);
  if (at == alternates.end()) return Json{{"header", nullptr}, {"file_offset", fileOffset}};
  return headerJson(static_cast<int32_t>(at - alternates.begin()), fileOffset);
}

Json headersAtJson(const std::vector<uint32_t>& alternates, const std::vector<uint32_t>& fileOffsets) {
  Json headers = Json::array();
  for (uint32_t offset : fileOffsets) headers.push_back(headerAtJson(alternates, offset));
  return headers;
}

namespace {

std::string bootVariantText(const ChecksumState& sum) {
  if (sum.Variant == BootVariant::Unknown) return "boot code unknown, summed as 6105";
  return "boot code " + std::to_string(static_cast<int>(sum.Variant));
}

}  // namespace

std::string checksumText(const ChecksumState& sum) {
  const std::string words = hexPadded(sum.Stored.CRC1, 8) + " " + hexPadded(sum.Stored.CRC2, 8);
  if (!sum.Summed) return words + ", not summed: the image is byte-swapped";
  if (sum.matches()) return words + ", match (" + bootVariantText(sum) + ")";
  return words + ", stale: the image sums to " + hexPadded(sum.Computed.CRC1, 8) + " " +
         hexPadded(sum.Computed.CRC2, 8) + " (" + bootVariantText(sum) + ")";
}

Json checksumJson(const ChecksumState& sum) {
  Json words;
  words["crc1"] = sum.Stored.CRC1;
  words["crc2"] = sum.Stored.CRC2;
  words["summed"] = sum.Summed;
  words["matches"] = sum.matches();
  words["computed_crc1"] = sum.Summed ? Json(sum.Computed.CRC1) : Json(nullptr);
  words["computed_crc2"] = sum.Summed ? Json(sum.Computed.CRC2) : Json(nullptr);
  words["boot_variant"] = sum.Variant == BootVariant::Unknown ? Json(nullptr) : Json(static_cast<int>(sum.Variant));
  return words;
}

std::string outputProblem(const OutputOptions& options, const std::string& rom, const std::string& verb) {
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  const std::vector<RunFile> romFile = {{rom, "the ROM"}};
  if (const std::string line = writesOverRunFile("--output \"" + options.Output + "\"", options.Output, romFile);
      !line.empty()) {
    return line + "; leave --output out to " + verb + " it in place";
  }
  if (!options.Patch.empty() && !options.Output.empty()) return "--output and --patch cannot be combined";
  if (options.InPlace) {
    const char* other = !options.Output.empty()  ? "--output"
                        : !options.Patch.empty() ? "--patch"
                        : options.DryRun         ? "--dry-run"
                                                 : nullptr;
    if (other != nullptr) {
      return std::string("--in-place and ") + other + " cannot be combined: --in-place writes over the ROM, " + other +
             " leaves it as it is";
    }
  }
  if (const std::string line = writesOverRunFile("--patch \"" + options.Patch + "\"", options.Patch, romFile);
      !line.empty()) {
    return line + "; a patch is written beside it";
  }
  return "";
}

ResultPlace resultPlace(const OutputOptions& options) {
  if (options.DryRun) return ResultPlace::Nowhere;
  return options.Patch.empty() ? ResultPlace::Image : ResultPlace::Patch;
}

const std::string& resultPath(const OutputOptions& options, const std::string& rom) {
  return options.Output.empty() ? rom : options.Output;
}
