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
Json errorDocument(RefusalKind kind, const std::vector<std::string>& lines) {
  std::string message;
  for (const std::string& line : lines) message += (message.empty() ? "" : "\n") + printableName(line);
  Json error;
  error["kind"] = refusalKindName(kind);
  error["message"] = message;
  return Json{{"error", error}};
}

// "mapgrow: error: " and the line, on standard error, escaped.
void printError(const std::string& line) { reportToStandardError("error: " + printableName(line)); }

}  // namespace

RunResult succeeded() { return RunResult{}; }

RunResult endedAs(RunEnd end) {
  RunResult result;
  result.End = end;
  return result;
}

int exitStatus(const RunResult& result) {
  switch (result.End) {
    case RunEnd::Success:
      return kExitSuccess;
    case RunEnd::Findings:
    case RunEnd::Refused:
      return kExitRefused;
    case RunEnd::Usage:
    case RunEnd::NotChecked:
      return kExitUsage;
  }
  return kExitRefused;
}

RunEnd refusalEnd(const Refusal& refusal) {
  return refusal.Kind == RefusalKind::Usage ? RunEnd::Usage : RunEnd::Refused;
}

RunResult reportError(const Refusal& refusal, std::string* jsonError) {
  for (const std::string& line : refusal.Lines) printError(line);
  if (refusal.Kind == RefusalKind::Usage) {
    printError("see 'mapgrow " + (refusal.Subcommand.empty() ? std::string() : refusal.Subcommand + " ") + "--help'");
  }
  if (jsonError != nullptr) {
    Json document = errorDocument(refusal.Kind, refusal.Lines);
    if (refusal.Edit >= 0) document["error"]["edit"] = refusal.Edit;
    if (refusal.HasPath) document["error"]["path"] = refusal.Path;
    *jsonError = dumpJson(document);
  }
  RunResult result = endedAs(refusalEnd(refusal));
  result.Why = refusal;
  return result;
}

RunResult reportLine(RefusalKind kind, const std::string& line, std::string* jsonError) {
  return reportError(refusalOf(kind, line), jsonError);
}

Refusal usageRefusal(const std::string& line, const std::string& subcommand) {
  Refusal refusal;
  refusal.Kind = RefusalKind::Usage;
  refusal.Lines = {line};
  refusal.Subcommand = subcommand;
  return refusal;
}

RunResult usageError(const std::string& line, const std::string& subcommand, std::string* jsonError) {
  return reportError(usageRefusal(line, subcommand), jsonError);
}

RunResult usageError(Refusal Refusal, const std::string& subcommand, std::string* jsonError) {
  Refusal.Kind = RefusalKind::Usage;
  Refusal.Subcommand = subcommand;
  return reportError(Refusal, jsonError);
}
