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
  return kExitRefused;
}

RunEnd refusalEnd(const Refusal& Refusal) {
  return Refusal.Kind == RefusalKind::Usage ? RunEnd::Usage : RunEnd::Refused;
}

RunResult reportError(const Refusal& Refusal, std::string* JsonError) {
  for (const std::string& line : Refusal.Lines) printError(line);
  if (Refusal.Kind == RefusalKind::Usage) {
    printError("see 'mapgrow " + (Refusal.Subcommand.empty() ? std::string() : Refusal.Subcommand + " ") + "--help'");
  }
  if (JsonError != nullptr) {
    Json document = errorDocument(Refusal.Kind, Refusal.Lines);
    if (Refusal.Edit >= 0) document["error"]["edit"] = Refusal.Edit;
    if (Refusal.HasPath) document["error"]["path"] = Refusal.Path;
    *JsonError = dumpJson(document);
  }
  RunResult result = endedAs(refusalEnd(Refusal));
  result.Why = Refusal;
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

RunResult usageError(Refusal Refusal, const std::string& Subcommand, std::string* JsonError) {
  Refusal.Kind = RefusalKind::Usage;
  Refusal.Subcommand = Subcommand;
  return reportError(Refusal, JsonError);
}
