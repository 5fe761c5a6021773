/*
 * Turns a refusal into what the user sees and what the process returns. The usage helpers build or
 * amend a Refusal and pass it to reportError, which prints its lines, fills the JSON document when
 * given a string for it, and wraps the refusal in a RunResult. exitStatus maps that result's end
 * to a number. Nothing is remembered between calls, so reporting one refusal twice prints it
 * twice.
 */
#include "run_result.h"

#include "json_output.h"
#include "report_lines.h"
#include "text_format.h"

namespace {

// The exit statuses of the subcommands, known only here.
constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// The message is the lines as standard error shows them: escaped alike,
// so that a word echoed in it cannot reach a terminal raw either way.
Json errorDocument(RefusalKind Kind, const std::vector<std::string>& Lines) {
  std::string message;
  // The line feeds are added outside printableName, so they stay real separators while control
  // characters inside a line are escaped.
  for (const std::string& line : Lines) message += (message.empty() ? "" : "\n") + printableName(line);
  Json error;
  error["kind"] = refusalKindName(Kind);
  error["message"] = message;
  return Json{{"error", error}};
}

// "mapgrow: error: " and the line, on standard error, escaped.
void printError(const std::string& Line) { reportToStandardError("error: " + printableName(Line)); }

}  // namespace

RunResult succeeded() { return RunResult{}; }

RunResult endedAs(RunEnd End) {
  RunResult result;
  result.End = End;
  return result;
}

int exitStatus(const RunResult& Result) {
  switch (Result.End) {
    case RunEnd::Success:
      return kExitSuccess;
    case RunEnd::Findings:
    case RunEnd::Refused:
      return kExitRefused;
    case RunEnd::Usage:
    case RunEnd::NotChecked:
      return kExitUsage;
  }
  // Reached only with a value outside the enumerators; it must not pass for success.
  return kExitRefused;
}

RunEnd refusalEnd(const Refusal& Why) { return Why.Kind == RefusalKind::Usage ? RunEnd::Usage : RunEnd::Refused; }

RunResult reportError(const Refusal& Why, std::string* JsonError) {
  for (const std::string& line : Why.Lines) printError(line);
  // Subcommand "set" gives see 'mapgrow set --help', an empty one see 'mapgrow --help'. The hint
  // goes to standard error only, not into the JSON message.
  if (Why.Kind == RefusalKind::Usage) {
    printError("see 'mapgrow " + (Why.Subcommand.empty() ? std::string() : Why.Subcommand + " ") + "--help'");
  }
  if (JsonError != nullptr) {
    Json document = errorDocument(Why.Kind, Why.Lines);
    // A negative Edit means that no edit is named; 0 is a real index and is written.
    if (Why.Edit >= 0) document["error"]["edit"] = Why.Edit;
    if (Why.HasPath) document["error"]["path"] = Why.Path;
    *JsonError = dumpJson(document);
  }
  RunResult result = endedAs(refusalEnd(Why));
  result.Why = Why;
  return result;
}

RunResult reportLine(RefusalKind Kind, const std::string& Line, std::string* JsonError) {
  return reportError(refusalOf(Kind, Line), JsonError);
}

Refusal usageRefusal(const std::string& Line, const std::string& Subcommand) {
  Refusal refusal;
  refusal.Kind = RefusalKind::Usage;
  refusal.Lines = {Line};
  refusal.Subcommand = Subcommand;
  return refusal;
}

RunResult usageError(const std::string& Line, const std::string& Subcommand, std::string* JsonError) {
  return reportError(usageRefusal(Line, Subcommand), JsonError);
}

// Why is taken by value, so the caller's refusal keeps its kind and subcommand while this copy
// ends as a usage error.
RunResult usageError(Refusal Why, const std::string& Subcommand, std::string* JsonError) {
  Why.Kind = RefusalKind::Usage;
  Why.Subcommand = Subcommand;
  return reportError(Why, JsonError);
}
