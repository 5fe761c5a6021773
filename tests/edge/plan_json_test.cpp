// The strict reader of a plan's JSON: what the JSON library reads, it reads
// alike, except a document nesting deeper than 64 levels or repeating a key,
// each refused with the path where it happens.
#include "plan_json.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Levels lists deep: "[[...]]".
std::string nested(size_t Levels) { return std::string(Levels, '[') + std::string(Levels, ']'); }

// "[0]" Count times: the path into the first element of nested lists.
std::string indices(size_t Count) {
  std::string path;
  for (size_t k = 0; k < Count; ++k) path += "[0]";
  return path;
}

TEST(PlanJson, ReadsWhatTheLibraryReads) {
  for (const std::string& text :
       std::vector<std::string>{R"({"edits": [{"set": {"scene": 5, "position": [1, -2, 3.5]}}], "grow": true})",
                                R"([null, "x", {"a": {}, "b": []}])", "17", nested(kMaxPlanDepth)}) {
    SCOPED_TRACE(text.substr(0, 40));
    Json read;
    JsonProblem problem;
    ASSERT_TRUE(readStrictJson(text, read, problem)) << problem.Why;
    EXPECT_EQ(read, Json::parse(text));
    // Keys keep their order, as the plan gave them.
    if (read.is_object()) {
      EXPECT_EQ(read.begin().key(), "edits");
    }
  }
}

TEST(PlanJson, RefusedWithThePathWhereItHappens) {
  const struct {
    const char* Name;
    std::string Text;
    bool NotJson;
    std::string Path;
    std::string Why;  // a piece of it
  } cases[] = {
      {"one level too deep", nested(kMaxPlanDepth + 1), false, indices(kMaxPlanDepth), "nests deeper than 64 levels"},
      // The document, the list of edits, the edit and the add: four levels.
      {"deep inside an edit", R"({"edits": [{"add": {"actors": )" + nested(200000) + "}}]}", false,
       "edits[0].add.actors" + indices(kMaxPlanDepth - 4), "nests deeper"},
      {"a key twice in an edit", R"({"edits": [{}, {"set": {"scene": 40, "map": 0, "scene": 5}}]})", false,
       "edits[1].set.scene", "given twice"},
      {"the edits twice", R"({"edits": [1], "edits": [2]})", false, "edits", "given twice"},
      {"a syntax error, where it stands", R"({"edits": [{"set": {"scene": 5,, }}]})", true, "edits[0].set.scene",
       "parse error"},
      {"nothing", "", true, "", "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Json read = Json::array({1});
    JsonProblem problem;
    EXPECT_FALSE(readStrictJson(c.Text, read, problem));
    EXPECT_EQ(problem.NotJson, c.NotJson);
    EXPECT_EQ(problem.Path, c.Path);
    EXPECT_NE(problem.Why.find(c.Why), std::string::npos) << problem.Why;
    EXPECT_EQ(read, Json::array({1})) << "a refused document is not given back";
  }
}

}  // namespace
