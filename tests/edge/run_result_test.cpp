// The one door from a run's result to the exit status, and the one printer
// of errors: each kind of refusal ends the run as its kind says, and the
// JSON error names the kind, the edit and the path the refusal names.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "run_result.h"

namespace {

struct KindCase {
  RefusalKind kind;
  const char* name;
  RunEnd end;
  int status;
};

TEST(RunResult, EachKindOfRefusalEndsTheRunAsItsKindSays) {
  const KindCase cases[] = {
      {RefusalKind::Refused, "refused", RunEnd::Refused, 1},
      {RefusalKind::Unreadable, "unreadable", RunEnd::Refused, 1},
      {RefusalKind::Busy, "busy", RunEnd::Refused, 1},
      {RefusalKind::Usage, "usage", RunEnd::Usage, 2},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string json;
    const RunResult result = reportError(refusalOf(c.kind, "r.z64: the line"), &json);
    EXPECT_EQ(result.End, c.end);
    EXPECT_EQ(exitStatus(result), c.status);
    ASSERT_TRUE(result.Why.has_value());
    EXPECT_EQ(result.Why->Lines, std::vector<std::string>{"r.z64: the line"});
    const nlohmann::json document = nlohmann::json::parse(json);
    EXPECT_EQ(document["error"]["kind"], c.name);
    EXPECT_EQ(document["error"]["message"], "r.z64: the line");
    EXPECT_FALSE(document["error"].contains("edit"));
    EXPECT_FALSE(document["error"].contains("path"));
  }
}

TEST(RunResult, RunsWithoutARefusalEndAsTheyWereMade) {
  EXPECT_EQ(exitStatus(succeeded()), 0);
  EXPECT_EQ(exitStatus(endedAs(RunEnd::Findings)), 1);
  EXPECT_EQ(exitStatus(endedAs(RunEnd::NotChecked)), 2);
  EXPECT_FALSE(endedAs(RunEnd::Findings).Why.has_value());
}

TEST(RunResult, TheJsonErrorNamesThePlacesEditAndPathAndEscapesTheMessage) {
  Refusal refusal = usageRefusal("edits[1].scene: \"a\x1b\" is not a decimal number", "apply");
  refusal.Lines.push_back("second line");
  refusal.Edit = 1;
  refusal.HasPath = true;
  refusal.Path = "edits[1].scene";
  std::string json;
  const RunResult result = reportError(refusal, &json);
  EXPECT_EQ(result.End, RunEnd::Usage);
  const nlohmann::json error = nlohmann::json::parse(json)["error"];
  EXPECT_EQ(error["kind"], "usage");
  EXPECT_EQ(error["edit"], 1);
  EXPECT_EQ(error["path"], "edits[1].scene");
  // The control character is shown escaped, as on standard error, and the
  // lines are joined by line feeds (the --help line is standard error's only).
  const std::string message = error["message"];
  EXPECT_EQ(message.find('\x1b'), std::string::npos);
  EXPECT_EQ(message.substr(message.find('\n') + 1), "second line");
  EXPECT_EQ(message.find("--help"), std::string::npos);
}

}  // namespace
