// How a subcommand's run ended, the one printer of its errors, and the one
// door from a run's result to the exit status.
//
// Every subcommand returns a RunResult; runSubcommands hands it to
// exitStatus, and nothing else in the subcommands turns a result into an
// exit number. An error is printed once, by reportError, when the run
// decides to stop: on standard error, and with --json also as the JSON
// error document that is then the whole of standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// How a run ended: success, check's findings, a refusal, a usage error, or
// check could not check the image.
enum class RunEnd { Success, Findings, Refused, Usage, NotChecked };

// A run's result: how it ended, and the refusal when one stopped it (printed
// already by reportError).
struct RunResult {
  RunEnd End = RunEnd::Success;
  std::optional<Refusal> Why;

  bool succeeded() const { return End == RunEnd::Success; }
};

// A run that did what it was asked; one that ended as end without a refusal
// (check's findings, or the image it could not check, reported in its output).
RunResult succeeded();
RunResult endedAs(RunEnd end);

// The one door to the exit status: 0 success, 1 a refusal (or check's
// findings), 2 a usage error (or check could not check the image).
int exitStatus(const RunResult& result);

// "mapgrow: error: " and the line, on standard error; control characters
// in it (a file name's, an argument's) are shown escaped (printableName).
void printError(const std::string& line);

// The JSON error document, {"error": {"kind": K, "message": M}}, M the
// lines each escaped as printError shows it, joined by line feeds.
std::string errorJson(const std::string& kind, const std::vector<std::string>& lines);

// The end a refusal makes.
RunEnd refusalEnd(const Refusal& refusal);

// The only printer of errors: each line on standard error as printError
// writes it (a usage error then names its --help), and with jsonError the
// JSON error document (with "edit" and "path" when the refusal names them).
// Returns the run's result: ended as the refusal ends, with the refusal.
RunResult reportError(const Refusal& refusal, std::string* jsonError);

// A refusal of one line, of the kind given.
Refusal refusalOf(const std::string& kind, const std::string& line);

// A usage error: a command line that cannot be run as written, and the
// subcommand whose --help says how it is written.
Refusal usageRefusal(const std::string& line, const std::string& subcommand);

// Reports usageRefusal(line, subcommand).
RunResult usageError(const std::string& line, const std::string& subcommand, std::string* jsonError = nullptr);
