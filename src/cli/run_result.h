// How a subcommand's run ended, the one printer of its errors, and the one
// door from a run's result to the exit status.
//
// Every subcommand returns a RunResult; runSubcommands hands it to
// exitStatus, and nothing else in the subcommands turns a result into an
// exit number. An error is printed once, by reportError, when the run
// decides to stop: on standard error, and with --json also as the JSON
// error document that is then the whole of standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "refusal.h"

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
RunResult endedAs(RunEnd End);

// The one door to the exit status: 0 success, 1 a refusal (or check's
// findings), 2 a usage error (or check could not check the image).
int exitStatus(const RunResult& Result);

// The end a refusal makes.
RunEnd refusalEnd(const Refusal& Why);

// The only printer of errors: each line on standard error as "mapgrow:
// error: " and the line, its control characters (a file name's, an
// argument's) shown escaped (printableName); a usage error then names its
// --help. With jsonError also the JSON error document, {"error": {"kind":
// K, "message": M}} (K its kind's name, M the lines escaped alike, joined by
// line feeds), with "edit" and "path" when the refusal names them.
// Returns the run's result: ended as the refusal ends, with the refusal.
RunResult reportError(const Refusal& Why, std::string* JsonError);

// Reports refusalOf(kind, line).
RunResult reportLine(RefusalKind Kind, const std::string& Line, std::string* JsonError);

// A usage error: a command line that cannot be run as written, and the
// subcommand whose --help says how it is written.
Refusal usageRefusal(const std::string& Line, const std::string& Subcommand);

// Reports usageRefusal(line, subcommand).
RunResult usageError(const std::string& Line, const std::string& Subcommand, std::string* JsonError = nullptr);

// Reports Why, a usage error, as one of subcommand's.
RunResult usageError(Refusal Why, const std::string& Subcommand, std::string* JsonError = nullptr);
