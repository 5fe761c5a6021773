#include "subcommand_output.h"

#include <algorithm>
#include <cstdio>

#include "command_line_numbers.h"
#include "run_records.h"

// ------------------------------------------------------------------ runs

int withEdit(const std::string& romPath, const std::string& outputPath, bool willWrite,
             const std::function<int(EditContext&)>& body) {
  EditContext context;
  context.RomPath = romPath;
  context.OutputPath = outputPath;
  context.WillWrite = willWrite;
  context.AnyByteOrder = true;
  // A refusal names the file and the reason in the subcommands' own words.
  context.SayFileReason = false;
  context.edit().Choice.Verbose = ANSWER_NO;
  return body(context);
}

// ----------------------------------------------------------------- words

namespace {

// What the interface says when a pipeline step refuses, one line per
// outcome. The line is preceded by where the edit stood ("map 2 of scene
// 5: ") and followed by what the stage itself said.
struct OutcomeMessage {
  EditOutcome Outcome;
  const char* Text;
};
const OutcomeMessage kOutcomeMessages[] = {
    {EditOutcome::RomUnreadable, "cannot read the ROM file"},
    {EditOutcome::RomTooSmall, "the file is too small to hold a ROM's tables"},
    {EditOutcome::ByteOrderRefused, "the image's size does not fit its byte order"},
    {EditOutcome::SceneOutOfRange, "there is no such scene; scenes are numbered 0 to 109"},
    {EditOutcome::MapOutOfRange, "there is no such map in the scene"},
    {EditOutcome::NoAlternateHeaders, "the map has no alternate headers"},
    {EditOutcome::HeaderOutOfRange, "there is no such alternate header"},
    {EditOutcome::OutsideImage, "the ROM is damaged: something the edit follows lies outside the image"},
    {EditOutcome::AmountOutOfRange, "a list holds at most 255 entries"},
    {EditOutcome::NoActorList, "the header has no actor list"},
    {EditOutcome::NoObjectList, "the header has no object list"},
    {EditOutcome::ListRefused, "the list cannot be grown"},
    {EditOutcome::NoMemory, "not enough memory"},
    {EditOutcome::OffsetOutOfRange,
     "the offset must be above 0 and at most 0x40000000, and the new map must end inside the image"},
    {EditOutcome::OffsetOverwrites, "the offset is refused: the new map would overwrite what the ROM holds"},
    {EditOutcome::NoRoom, "there is no room for the new map; give a place with --offset"},
    {EditOutcome::WriteFailed, "the edited image could not be written"},
    {EditOutcome::OutOfOrder, "a step of the edit was called out of order (a fault of this program)"},
};

const char* outcomeText(EditOutcome outcome) {
  for (const OutcomeMessage& message : kOutcomeMessages) {
    if (message.Outcome == outcome) return message.Text;
  }
  return "the edit was refused";
}

// Where an edit (or a look at a ROM) stood when a step refused: the part of
// the ROM the refusal is about.
std::string whereEditStood(const EditContext& context, EditOutcome outcome) {
  const std::string scene = "scene " + std::to_string(context.edit().Choice.Scene);
  const std::string map = "map " + std::to_string(context.edit().Choice.Map) + " of " + scene;
  switch (outcome) {
    case EditOutcome::RomUnreadable:
    case EditOutcome::RomTooSmall:
    case EditOutcome::ByteOrderRefused:
      return context.RomPath;
    case EditOutcome::WriteFailed:
      return context.writtenPath();
    case EditOutcome::SceneOutOfRange:
      return scene;
    case EditOutcome::MapOutOfRange:
      return map + " (the scene has " + std::to_string(context.edit().Level.NoMap) + " maps)";
    case EditOutcome::NoAlternateHeaders:
      return map;
    case EditOutcome::HeaderOutOfRange:
      return "alternate header " + std::to_string(context.edit().Header) + " of " + map + " (the map has " +
             std::to_string(context.edit().Level.NoAltHeader) + ")";
    case EditOutcome::AmountOutOfRange: {
      const int32_t existing = addsActors(context.edit().Choice) ? context.edit().Level.NoAct : context.edit().Level.NoObj;
      return headerName(context.edit().Header) + " of " + map + " (" + std::to_string(existing) + " entries, " +
             std::to_string(context.edit().Choice.Add) + " more asked for)";
    }
    case EditOutcome::NoActorList:
    case EditOutcome::NoObjectList:
    case EditOutcome::ListRefused:
      return headerName(context.edit().Header) + " of " + map;
    case EditOutcome::OffsetOutOfRange:
      return "offset " + hexUpper(context.edit().Choice.InjectionOff) + " (the new map is " +
             hexUpper(context.edit().NewMap.getSIZE()) + " bytes, the image " + hexUpper(context.Image.getSIZE()) + ")";
    default:
      return context.Step >= EditStep::MapChosen     ? map
             : context.Step >= EditStep::SceneChosen ? scene
                                                  : context.RomPath;
  }
}

}  // namespace

void printError(const std::string& line) { reportToStandardError("error: " + line); }

std::string errorJson(const std::string& kind, const std::vector<std::string>& lines) {
  std::string message;
  for (const std::string& line : lines) message += (message.empty() ? "" : "\n") + line;
  Json error;
  error["kind"] = kind;
  error["message"] = message;
  return dumpJson(Json{{"error", error}});
}

const char* failureKind(const EditContext& context, EditOutcome outcome) {
  if (context.RomFile.Problem.Kind == RomFileFailure::Busy) return "busy";
  if (outcome == EditOutcome::RomUnreadable || outcome == EditOutcome::RomTooSmall ||
      outcome == EditOutcome::ByteOrderRefused) {
    return "unreadable";
  }
  return "refused";
}

int reportRefusal(const EditContext& context, EditOutcome outcome, CapturedOutput& stages, std::string* jsonError) {
  const std::vector<std::string> said = stages.takeLines();
  const RomFileProblem& file = context.RomFile.Problem;
  std::vector<std::string> lines;
  if ((outcome == EditOutcome::RomUnreadable || outcome == EditOutcome::WriteFailed) &&
      file.Kind != RomFileFailure::None) {
    // The file and the system's reason say it all: "r.z64: No such file or
    // directory", "r.z64: another run is editing this ROM ...".
    lines.push_back(romFileProblemLine(file));
  } else {
    lines.push_back(whereEditStood(context, outcome) + ": " + outcomeText(outcome));
    if (context.edit().HasOverwritten) lines.push_back(overwriteRefusal(context));
    lines.insert(lines.end(), said.begin(), said.end());
  }
  for (const std::string& line : lines) printError(line);
  if (jsonError != nullptr) *jsonError = errorJson(failureKind(context, outcome), lines);
  return kExitRefused;
}

int usageError(const std::string& line, const std::string& subcommand, std::string* jsonError) {
  printError(line);
  printError("see 'mapgrow " + (subcommand.empty() ? std::string() : subcommand + " ") + "--help'");
  if (jsonError != nullptr) *jsonError = errorJson("usage", {line});
  return kExitUsage;
}

std::string headerName(int32_t header) {
  return header == -1 ? "the main header" : "alternate header " + std::to_string(header);
}

// --------------------------------------------------------------- numbers

bool readDecimal(const std::string& option, const std::string& text, int64_t min, int64_t max, int64_t& value,
                 std::optional<NumberProblem>& problem) {
  if (parseDecimalNumber(text, min, max, value)) return true;
  if (!problem) {
    problem =
        NumberProblem{option, text, "a decimal number from " + std::to_string(min) + " to " + std::to_string(max)};
  }
  return false;
}

bool readHex(const std::string& option, const std::string& text, uint64_t max, uint64_t& value,
             std::optional<NumberProblem>& problem) {
  if (parseHexNumber(text, max, value)) return true;
  if (!problem) problem = NumberProblem{option, text, "a hexadecimal number from 0 to " + hexUpper(max)};
  return false;
}

int numberError(const NumberProblem& problem, const std::string& subcommand, std::string* jsonError) {
  return usageError(problem.Option + ": \"" + problem.Text + "\" is not " + problem.Wanted, subcommand, jsonError);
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

std::string dumpJson(const Json& value) {
  // Paths need not be valid UTF-8: such bytes are replaced, never thrown.
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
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

// ------------------------------------------------------------- the edit

EditOutcome chooseHeaderByNumber(EditContext& context, int32_t header) {
  if (header == -1) return chooseMainHeader(context);
  const EditOutcome read = readAlternateHeaders(context);
  return read == EditOutcome::Ok ? chooseHeader(context, header) : read;
}
