// What the subcommands share: the wording of refusals and usage errors, the
// strict readers of numbers on the command line, the text and JSON
// formatting, and the one place a run over a ROM is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stage_lines.h"
#include "checksum.h"
#include "edit_session.h"
#include "rom_run.h"
#include "report_lines.h"
#include "subcommands.h"

using Json = nlohmann::ordered_json;

// ------------------------------------------------------------------ runs

// Makes a fresh edit over the ROM at romPath, to be written to outputPath
// (empty: over the ROM itself), and runs body on it; returns what body
// returns. The ROM is not read yet: body's first step is openRom, which
// locks the ROM when willWrite (a run that only looks takes no lock).
int withEdit(const std::string& romPath, const std::string& outputPath, bool willWrite,
             const std::function<int(RomRun&)>& body);

// ----------------------------------------------------------------- words

// "mapgrow: error: " and the line, on standard error; control characters
// in it (a file name's, an argument's) are shown escaped (printableName).
void printError(const std::string& line);

// The scene, map and header a subcommand was asked about (AskedPlace,
// edit_session.h) are read from the command line by readPlaceNumber.

// Each failure below is also given as JSON when the command line asked for
// it (jsonError not null): *jsonError is then the whole of standard output,
// {"error": {"kind": K, "message": M}}, where K is "usage", "unreadable" (the
// ROM file could not be read as a ROM), "refused" or "busy" (another run is
// editing the ROM) and M the error lines, each escaped as printError shows
// it, joined by line feeds. The lines
// still go to standard error and the exit status is the same.
std::string errorJson(const std::string& kind, const std::vector<std::string>& lines);

// How a run ended, and the one decision of its exit status: 0 success, 1 a
// refusal (or check's findings), 2 a usage error (or check could not check
// the image).
enum class RunEnd { Success, Findings, Refused, Usage, NotChecked };
int exitStatus(RunEnd end);

// What stopped a run, as the front end reports it. Kind is how the JSON
// error names it ("usage", "unreadable", "refused", "busy"); Lines the
// message; Subcommand, for a usage error, whose --help to read. Edit and
// Path (HasPath) say where in a plan the error stands: the JSON error then
// has "edit" (when Edit >= 0) and "path". NotChecked: check could not read
// what it checks.
struct Refusal {
  std::string Kind = "refused";
  std::vector<std::string> Lines;
  std::string Subcommand;
  int64_t Edit = -1;
  bool HasPath = false;
  std::string Path;
  bool NotChecked = false;
};

// The end a refusal makes.
RunEnd refusalEnd(const Refusal& refusal);

// The only printer of errors: each line on standard error as printError
// writes it (a usage error then names its --help), and with jsonError the
// JSON error document. Returns exitStatus(refusalEnd(refusal)).
int reportError(const Refusal& refusal, std::string* jsonError);

// The kind of a refused step, as errorJson names it.
const char* failureKind(const RomRun& context, EditOutcome outcome);

// Reports a refused step: where the edit stood and the outcome's message,
// the placement guard's line when it refused a place, then every line the
// stages printed that the outcome's line does not already say. The numbers
// of the place are the asked ones when given (a number too large for the
// pipeline is named as it was given), else the edit's. Returns kExitRefused.
int reportRefusal(const RomRun& context, EditOutcome outcome, StageLines& stages, const AskedPlace* asked = nullptr,
                  std::string* jsonError = nullptr);

// Prints refusal lines (kind as errorJson names it), the first prefixed with
// where in a plan the edit stands (context.ReportPath, then ".element" when
// given: "edits[1].remove.actors[0]: ..."); with --json the error document
// then also has "edit" (its index) and "path". Returns kExitRefused.
int refuseInPlan(const RomRun& context, const std::string& kind, std::vector<std::string> lines, std::string* jsonError,
                 const std::string& element = "");

// A command line that cannot be run as written, and where to read how it
// is written. Returns kExitUsage.
int usageError(const std::string& line, const std::string& subcommand, std::string* jsonError = nullptr);

// What is wrong with where options send the result of a run over the ROM
// at rom, or "": the first of --output naming the ROM itself ("...; leave
// --output out to <verb> it in place"), --output with --patch, --in-place
// with --output, --patch or --dry-run (which leave the ROM as it is), and
// --patch naming the ROM itself.
std::string outputProblem(const OutputOptions& options, const std::string& rom, const std::string& verb);

// Where a run's result goes, decided here only: nowhere (a dry run shows
// what would be written), a patch (the ROM untouched), or an image written
// to --output or over the ROM (in place with --in-place).
enum class ResultPlace { Nowhere, Patch, Image };
ResultPlace resultPlace(const OutputOptions& options);

// The file an image result is written to: --output, or the ROM itself.
const std::string& resultPath(const OutputOptions& options, const std::string& rom);

// --------------------------------------------------------------- numbers

// What is wrong with an option's text: the first problem found is kept.
struct NumberProblem {
  std::string Option;
  std::string Text;
  std::string Why;  // "is not a decimal number", "is out of range (1 to 255)"
};

// Each reader fills value, or records what is wrong with the option's text
// (unless a problem is recorded already). Text that is not a number is
// "not a decimal number" (or "not a hexadecimal number"); a number outside
// [min, max] is "out of range". A 0x prefix always means hexadecimal, in
// readDecimal and readPlaceNumber too.
bool readDecimal(const std::string& option, const std::string& text, int64_t min, int64_t max, int64_t& value,
                 std::optional<NumberProblem>& problem);
bool readHex(const std::string& option, const std::string& text, uint64_t max, uint64_t& value,
             std::optional<NumberProblem>& problem);

// A scene, map or header number: decimal (or hexadecimal with 0x), of any
// size. Whether it names a
// part of the ROM is the ROM's to say (a refusal naming the real range); a
// number beyond 32 bits lies outside every range, and is handed to the
// pipeline as the nearest 32-bit number while messages show it as given.
bool readPlaceNumber(const std::string& option, const std::string& text, PlaceNumber& number,
                     std::optional<NumberProblem>& problem);

// The usage error for a number that could not be read.
int numberError(const NumberProblem& problem, const std::string& subcommand, std::string* jsonError = nullptr);

// ---------------------------------------------------------------- output

// "0x0010" style: upper-case hexadecimal, the prefix, at least digits digits.
std::string hexPadded(uint64_t value, int digits);

// Columns for people, two blanks apart, the first row the heading: cells
// right-aligned to their column's width, except the columns from leftFrom
// on, which are left-aligned (text). No line ends in blanks.
std::string formatTable(const std::vector<std::vector<std::string>>& rows, size_t leftFrom = SIZE_MAX);

// The form of the JSON documents: every document's top level starts with
// "format": kJsonFormat. 2: a header is named by headerJson.
constexpr int kJsonFormat = 2;

// A JSON document, indented, and a line end: an object gets "format" first
// (unless it has one); bytes that are not UTF-8 are replaced.
std::string dumpJson(const Json& value);

// A header of a map, wherever a JSON document names one: {"header": H,
// "file_offset": O}, H -1 for the main header and 0 and up for the alternate
// headers as --header numbers them, O its file offset in the map.
Json headerJson(int32_t header, uint32_t fileOffset);

// The same for the header at fileOffset of a map whose accepted alternate
// headers lie at alternates (entry n: alternate header n): file offset 0 is
// the main header, any other the first alternate header there; an offset no
// header has gets header null.
Json headerAtJson(const std::vector<uint32_t>& alternates, uint32_t fileOffset);
Json headersAtJson(const std::vector<uint32_t>& alternates, const std::vector<uint32_t>& fileOffsets);

// The checksum words and whether they match the image, in words and as JSON.
std::string checksumText(const ChecksumState& sum);
Json checksumJson(const ChecksumState& sum);
