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

#include "stage_lines.h"
#include "checksum.h"
#include "edit_session.h"
#include "rom_run.h"
#include "json_output.h"
#include "report_lines.h"
#include "run_result.h"
#include "subcommands.h"

// ------------------------------------------------------------------ runs

// Makes a fresh edit over the ROM at romPath, to be written to outputPath
// (empty: over the ROM itself), and runs body on it; returns what body
// returns. The ROM is not read yet: body's first step is openRom, which
// locks the ROM when willWrite (a run that only looks takes no lock).
RunResult withEdit(const std::string& romPath, const std::string& outputPath, bool willWrite,
                   const std::function<RunResult(RomRun&)>& body);

// ----------------------------------------------------------------- words

// The scene, map and header a subcommand was asked about (AskedPlace,
// edit_session.h) are read from the command line by readPlaceNumber.

// Each failure below is printed by reportError (run_result.h), and given as
// JSON when the command line asked for it (jsonError not null).

// The kind of a refused step.
RefusalKind failureKind(const RomRun& context, EditOutcome outcome);

// Reports a refused step: where the edit stood and the outcome's message,
// the placement guard's line when it refused a place, then every line the
// stages printed that the outcome's line does not already say. The numbers
// of the place are the asked ones when given (a number too large for the
// pipeline is named as it was given), else the edit's.
RunResult reportRefusal(const RomRun& context, EditOutcome outcome, StageLines& stages,
                        const AskedPlace* asked = nullptr, std::string* jsonError = nullptr);

// Prints refusal lines of the kind given, the first prefixed with
// where in a plan the edit stands (context.ReportPath, then ".element" when
// given: "edits[1].remove.actors[0]: ..."); with --json the error document
// then also has "edit" (its index) and "path".
RunResult refuseInPlan(const RomRun& context, RefusalKind kind, std::vector<std::string> lines, std::string* jsonError,
                       const std::string& element = "");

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

// What is wrong with an option's text, as a usage error: "OPTION: \"TEXT\"
// WHY", why being "is not a decimal number", "is out of range (1 to 255)".
Refusal numberProblem(const std::string& option, const std::string& text, const std::string& why);

// Each reader fills value, or records what is wrong with the option's text
// (unless a problem is recorded already: the first problem found is kept). Text that is not a number is
// "not a decimal number" (or "not a hexadecimal number"); a number outside
// [min, max] is "out of range". A 0x prefix always means hexadecimal, in
// readDecimal and readPlaceNumber too.
bool readDecimal(const std::string& option, const std::string& text, int64_t min, int64_t max, int64_t& value,
                 std::optional<Refusal>& problem);
bool readHex(const std::string& option, const std::string& text, uint64_t max, uint64_t& value,
             std::optional<Refusal>& problem);

// A scene, map or header number: decimal (or hexadecimal with 0x), of any
// size. Whether it names a
// part of the ROM is the ROM's to say (a refusal naming the real range); a
// number beyond 32 bits lies outside every range, and is handed to the
// pipeline as the nearest 32-bit number while messages show it as given.
bool readPlaceNumber(const std::string& option, const std::string& text, PlaceNumber& number,
                     std::optional<Refusal>& problem);

// Reports a number that could not be read as a usage error of subcommand.
RunResult numberError(Refusal problem, const std::string& subcommand, std::string* jsonError = nullptr);

// ---------------------------------------------------------------- output

// "0x0010" style: upper-case hexadecimal, the prefix, at least digits digits.
std::string hexPadded(uint64_t value, int digits);

// Columns for people, two blanks apart, the first row the heading: cells
// right-aligned to their column's width, except the columns from leftFrom
// on, which are left-aligned (text). No line ends in blanks.
std::string formatTable(const std::vector<std::vector<std::string>>& rows, size_t leftFrom = SIZE_MAX);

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
