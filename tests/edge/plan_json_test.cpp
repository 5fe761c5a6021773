// The strict reader of a plan's JSON: what the JSON library reads, it reads
// alike, except a document nesting deeper than 64 levels, repeating a key or
// holding more than a plan could need, each refused with the path where it
// happens, and a text that is no plan's (a NUL byte, too long a word).
#include "plan_json.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "input_file.h"

namespace {

// Levels lists deep: "[[...]]".
std::string nested(size_t Levels) { return std::string(Levels, '[') + std::string(Levels, ']'); }

// "[V,V,...]": Count items.
std::string listOf(size_t Count, const std::string& Item = "0") {
  std::string text = "[";
  for (size_t k = 0; k < Count; ++k) text += (k == 0 ? "" : ",") + Item;
  return text + "]";
}

// "{"edits":0,"k1":0,...}": Count keys.
std::string objectOf(size_t Count) {
  std::string text = "{\"edits\":0";
  for (size_t k = 1; k < Count; ++k) text += ",\"k" + std::to_string(k) + "\":0";
  return text + "}";
}

// "[0]" Count times: the path into the first element of nested lists.
std::string indices(size_t Count) {
  std::string path;
  for (size_t k = 0; k < Count; ++k) path += "[0]";
  return path;
}

TEST(PlanJson, ReadsWhatTheLibraryReads) {
  for (const std::string& text :
       std::vector<std::string>{R"({"edits": [{"set": {"scene": 5, "position": [1, -2, 3.5]}}], "grow": true})",
                                R"([null, "x", {"a": {}, "b": []}])", "17", nested(kMaxPlanDepth),
                                // At the bounds: as many items, edits and keys as may be.
                                R"({"edits": [{"add": {"objects": )" + listOf(kMaxPlanListItems) + "}}]}",
                                R"({"edits": )" + listOf(kMaxPlanEdits, "{}") + "}", objectOf(kMaxPlanObjectKeys),
                                "\"" + std::string(kMaxPlanWordBytes, 'a') + "\""}) {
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
  const std::string edit = R"({"add": {"scene": 5, "objects": )";
  const std::string plan = R"({"edits": [{"set": {"scene": 5}}]})";
  // 64 values in a list in each of 64 lists of an edit: more than it may hold.
  const std::string crowdedEdit = R"({"edits": [{}, {"add": )" + listOf(64, listOf(64)) + "}]}";
  const struct {
    const char* Name;
    std::string Text;
    bool NotJson;
    std::string Path;
    std::string Why;       // a piece of it
    bool BadText = false;  // the text is no plan's: Path is empty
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
      // Each bound is found while the text is read: the list, the object or
      // the edit that passes it is named.
      {"a list of 256 items", R"({"edits": [)" + edit + listOf(kMaxPlanListItems + 1) + "}}]}", false,
       "edits[0].add.objects", "holds more than 255 items"},
      {"a list of 256 lists", "[" + listOf(kMaxPlanListItems + 1, "[]") + "]", false, "[0]", "more than 255 items"},
      {"10,001 edits", R"({"edits": )" + listOf(kMaxPlanEdits + 1, "{}") + "}", false, "edits",
       "holds more than 10000 edits"},
      {"edits past 255 inside an edit are a list's", R"({"edits": [{"x": {"edits": )" + listOf(256) + "}}]}", false,
       "edits[0].x.edits", "more than 255 items"},
      {"an object of 256 keys", R"({"edits": [{"add": )" + objectOf(kMaxPlanObjectKeys + 1) + "}]}", false,
       "edits[0].add", "more than 255 keys"},
      {"an edit of more than 4096 values", crowdedEdit, false, "edits[1]", "more than 4096 values"},
      {"more than 4096 values outside the edits", R"({"edits": [], "x": )" + listOf(64, listOf(64)) + "}", false, "",
       "a plan outside its edits"},
      // A text that is no plan's.
      {"a NUL byte after the document", plan + std::string(1, '\0') + R"({"not": json)", false, "",
       "NUL byte at offset " + std::to_string(plan.size()), true},
      {"a NUL byte in a string", std::string(R"({"edits": "a)") + '\0' + "\"}", false, "", "NUL byte at offset 12",
       true},
      {"a string longer than 64 KiB", "[\"" + std::string(kMaxPlanWordBytes + 1, 'a') + "\"]", false, "",
       "the string at offset 1 is longer than 65536 bytes", true},
      {"a number longer than 64 KiB", "[1, " + std::string(kMaxPlanWordBytes + 1, '7') + "]", false, "",
       "the word at offset 4 is longer", true},
      // Read as the end of the string, the escaped quote would leave a long word.
      {"an escaped quote in a long string", "[\"\\\"" + std::string(kMaxPlanWordBytes, 'a') + "\"]", false, "",
       "the string at offset 1", true},
      {"a text of more than 64 MiB", std::string(kMaxInputFileSize, ' ') + "17", false, "", "more than 64 MiB", true},
      // A syntax error before a NUL byte is the text's first problem.
      {"a syntax error before a NUL byte", std::string(R"({"edits": ])") + '\0', true, "edits", "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Json read = Json::array({1});
    JsonProblem problem;
    EXPECT_FALSE(readStrictJson(c.Text, read, problem));
    EXPECT_EQ(problem.NotJson, c.NotJson);
    EXPECT_EQ(problem.BadText, c.BadText);
    EXPECT_EQ(problem.Path, c.Path);
    EXPECT_NE(problem.Why.find(c.Why), std::string::npos) << problem.Why;
    EXPECT_EQ(read, Json::array({1})) << "a refused document is not given back";
  }
}

// The edit reader gets each edit once it is whole, in order, and the
// document keeps null in its place; its refusal stops the reading there.
TEST(PlanJson, EachEditIsHandedOverAndLetGo) {
  const std::string text = R"({"edits": [{"add": {"objects": [1, 2]}}, 7, {"set": {}}], "grow": true})";
  std::vector<std::pair<size_t, Json>> seen;
  Json read;
  JsonProblem problem;
  ASSERT_TRUE(readStrictJson(text, read, problem, [&](const Json& Edit, size_t Index) {
    seen.emplace_back(Index, Edit);
    return true;
  }));
  const Json whole = Json::parse(text);
  ASSERT_EQ(seen.size(), 3u);
  for (size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].first, k);
    EXPECT_EQ(seen[k].second, whole["edits"][k]);
  }
  EXPECT_EQ(read, Json::parse(R"({"edits": [null, null, null], "grow": true})"));

  seen.clear();
  EXPECT_FALSE(readStrictJson(text, read, problem, [&](const Json& Edit, size_t Index) {
    seen.emplace_back(Index, Edit);
    return Index < 1;
  }));
  EXPECT_TRUE(problem.Stopped);
  EXPECT_EQ(seen.size(), 2u) << "the reading stops at the refused edit";
}

}  // namespace
