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

#include "checksum.h"
#include "edit_pipeline.h"
#include "report_lines.h"
#include "subcommands.h"

using Json = nlohmann::ordered_json;

// ------------------------------------------------------------------ runs

// Makes a fresh edit over the ROM at romPath, to be written to outputPath
// (empty: over the ROM itself), and runs body on it; returns what body
// returns. The ROM is not read yet: body's first step is openRom, which
// locks the ROM when willWrite (a run that only looks takes no lock).
int withEdit(const std::string& romPath, const std::string& outputPath, bool willWrite,
             const std::function<int(EditContext&)>& body);

// ----------------------------------------------------------------- words

// "mapgrow: error: " and the line, on standard error.
void printError(const std::string& line);

// Each failure below is also given as JSON when the command line asked for
// it (jsonError not null): *jsonError is then the whole of standard output,
// {"error": {"kind": K, "message": M}}, where K is "usage", "unreadable" (the
// ROM file could not be read as a ROM), "refused" or "busy" (another run is
// editing the ROM) and M the error lines joined by line feeds. The lines
// still go to standard error and the exit status is the same.
std::string errorJson(const std::string& kind, const std::vector<std::string>& lines);

// The kind of a refused step, as errorJson names it.
const char* failureKind(const EditContext& context, EditOutcome outcome);

// Reports a refused step: where the edit stood and the outcome's message,
// the placement guard's line when it refused a place, then every line the
// stages printed. Returns kExitRefused.
int reportRefusal(const EditContext& context, EditOutcome outcome, CapturedOutput& stages,
                  std::string* jsonError = nullptr);

// A command line that cannot be run as written, and where to read how it
// is written. Returns kExitUsage.
int usageError(const std::string& line, const std::string& subcommand, std::string* jsonError = nullptr);

// "the main header" or "alternate header 1".
std::string headerName(int32_t header);

// --------------------------------------------------------------- numbers

// What is wrong with an option's text: the first problem found is kept.
struct NumberProblem {
  std::string Option;
  std::string Text;
  std::string Wanted;
};

// Each reader fills value, or records what is wrong with the option's text
// (unless a problem is recorded already).
bool readDecimal(const std::string& option, const std::string& text, int64_t min, int64_t max, int64_t& value,
                 std::optional<NumberProblem>& problem);
bool readHex(const std::string& option, const std::string& text, uint64_t max, uint64_t& value,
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

// Indented JSON and a line end; bytes that are not UTF-8 are replaced.
std::string dumpJson(const Json& value);

// The checksum words and whether they match the image, in words and as JSON.
std::string checksumText(const ChecksumState& sum);
Json checksumJson(const ChecksumState& sum);

// ------------------------------------------------------------- the edit

// The header by its number: -1 the main header (the map's alternate header
// list is not read), 0 and up an alternate header.
EditOutcome chooseHeaderByNumber(EditContext& context, int32_t header);
