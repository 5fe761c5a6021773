// Names from a table, run end to end on the sample ROM: a name gives the
// same edit as its number wherever an actor or object number is taken (the
// command line, a plan, a needs table), rotations in degrees the same as
// their units, and info shows the names. A name the table lacks and a bad
// table, usage errors that leave the ROM as it was, are cases in tests/cli/
// (names_*).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "test_support.h"

namespace {

using e2e::sample;
using e2e::Workspace;
using Json = nlohmann::json;

const std::string kSampleNames = MAPGROW_GOLDEN_DIR "/../../examples/sample_names.txt";

// The workspace with the sample's names table as names.txt.
void withNames(const Workspace& ws) { std::filesystem::copy_file(kSampleNames, ws.file("names.txt")); }

// MAPGROW_NAMES for the runs of one scope.
class NamesVariable {
 public:
  explicit NamesVariable(const std::string& value) { setenv("MAPGROW_NAMES", value.c_str(), 1); }
  ~NamesVariable() { unsetenv("MAPGROW_NAMES"); }
};

std::vector<std::string> inWorkspace(const Workspace& ws, std::vector<std::string> args) {
  for (std::string& a : args) {
    if (a == "R") a = ws.rom();
    if (a == "N") a = ws.file("names.txt");
    if (a == "P") a = ws.file("plan.json");
    if (a == "D") a = ws.file("needs.txt");
  }
  return args;
}

TEST(NamesRun, ANameMakesTheSameEditAsItsNumber) {
  struct Case {
    const char* Name;
    std::vector<std::string> Named;
    std::vector<std::string> Numbered;
    std::string NamedFile;     // the plan or needs table of the named run
    std::string NumberedFile;  // and of the numbered one
    const char* File;          // "plan.json" or "needs.txt"
  };
  const std::vector<Case> cases = {
      {"add --actor and --object",
       {"add", "R", "--scene", "5", "--map", "1", "--actor", "Merchant,1,-120,0,64", "--object", "obj_door", "--names",
        "N"},
       {"add", "R", "--scene", "5", "--map", "1", "--actor", "0x21,1,-120,0,64", "--object", "4"},
       "",
       "",
       ""},
      {"set --number and --rotation in degrees",
       {"set", "R", "--scene", "5", "--map", "1", "--actor", "2", "--number", "Chest", "--rotation",
        "90deg,-22.5deg,180deg", "--names", "N"},
       {"set", "R", "--scene", "5", "--map", "1", "--actor", "2", "--number", "40", "--rotation", "16384,-4096,0x8000"},
       "",
       "",
       ""},
      {"remove --object",
       {"remove", "R", "--scene", "5", "--map", "1", "--object", "obj_crate", "--names", "N"},
       {"remove", "R", "--scene", "5", "--map", "1", "--object", "11"},
       "",
       "",
       ""},
      {"0x everywhere on the command line",
       {"remove", "R", "--scene", "0x5", "--map", "0x1", "--header", "-1", "--actor", "0x2"},
       {"remove", "R", "--scene", "5", "--map", "1", "--actor", "2"},
       "",
       "",
       ""},
      {"the needs table",
       {"add", "R", "--scene", "5", "--map", "1", "--actor", "Merchant", "--needs", "D", "--names", "N"},
       {"add", "R", "--scene", "5", "--map", "1", "--actor", "21", "--needs", "D"},
       "Merchant, obj_merchant\nDoor,obj_door\n",
       "21,15\n31,4\n",
       "needs.txt"},
      {"a plan's number, objects and rotation",
       {"apply", "R", "P", "--names", "N"},
       {"apply", "R", "P"},
       R"({"edits": [{"add": {"scene": 5, "map": 1, "actors": [{"number": "Merchant", "rotation": ["90deg", 0, "-1"]}],
                      "objects": ["obj_door", "0x44"]}},
                     {"set": {"scene": 5, "map": 0, "actor": 1, "number": "Guard", "variable": "0x7"}}]})",
       R"({"edits": [{"add": {"scene": 5, "map": 1, "actors": [{"number": 33, "rotation": [16384, 0, 65535]}],
                      "objects": [4, "0x44"]}},
                     {"set": {"scene": 5, "map": 0, "actor": 1, "number": "0x20", "variable": 7}}]})",
       "plan.json"},
  };
  for (const Case& c : cases) {
    Workspace named(sample().Image), numbered(sample().Image);
    withNames(named);
    if (*c.File != '\0') {
      testing_support::writeText(named.file(c.File), c.NamedFile);
      testing_support::writeText(numbered.file(c.File), c.NumberedFile);
    }
    const auto byName = named.command(inWorkspace(named, c.Named));
    const auto byNumber = numbered.command(inWorkspace(numbered, c.Numbered));
    ASSERT_EQ(byName.exitCode, 0) << c.Name << ": " << byName.err;
    ASSERT_EQ(byNumber.exitCode, 0) << c.Name << ": " << byNumber.err;
    EXPECT_FALSE(named.romBytes() == sample().Image) << c.Name << ": nothing was edited";
    EXPECT_TRUE(named.romBytes() == numbered.romBytes()) << c.Name;
  }
}

// The variable names the table when --names does not; the option wins.
TEST(NamesRun, TheVariableNamesTheTableAndTheOptionWins) {
  Workspace ws(sample().Image);
  withNames(ws);
  testing_support::writeText(ws.file("other.txt"), "actor 10 Lamp\n");
  const NamesVariable variable(ws.file("names.txt"));
  const auto fromVariable = ws.command({"info", ws.rom(), "5", "0"});
  ASSERT_EQ(fromVariable.exitCode, 0) << fromVariable.err;
  EXPECT_NE(fromVariable.out.find("0x0000  Lantern\n"), std::string::npos) << fromVariable.out;
  const auto fromOption = ws.command({"info", ws.rom(), "5", "0", "--names", ws.file("other.txt")});
  ASSERT_EQ(fromOption.exitCode, 0) << fromOption.err;
  EXPECT_NE(fromOption.out.find("0x0000  Lamp\n"), std::string::npos) << fromOption.out;
  EXPECT_EQ(fromOption.out.find("Lantern"), std::string::npos) << fromOption.out;
}

// info: a name column (names where the table has them), the numbers kept,
// rotations in degrees, and in JSON name, object_names, the hexadecimal
// strings and the degrees.
TEST(NamesRun, InfoShowsNamesBesideTheNumbers) {
  Workspace ws(sample().Image);
  testing_support::writeText(ws.file("names.txt"), "actor 10 Lantern\nobject 3 obj_common\n");
  const auto text = ws.command({"info", ws.rom(), "5", "0", "--names", ws.file("names.txt"), "--degrees"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("index  number      x      y      z    rx    ry    rz  variable  name\n"
                          "    0  0x0010    515   1029   1543  11.3  14.1  16.9    0x0000  Lantern\n"
                          "    1  0x0011   3856   4370   4884  29.7  32.5  35.3    0x0001  -\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("objects: 2\nnumber  name\n0x0003  obj_common\n0x0010  -\n"), std::string::npos) << text.out;

  const auto json = ws.command({"info", ws.rom(), "5", "0", "--names", ws.file("names.txt"), "--degrees", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const Json doc = Json::parse(json.out);
  const Json& first = doc["actors"][0];
  EXPECT_EQ(first["number"], 16);
  EXPECT_EQ(first["number_hex"], "0x0010");
  EXPECT_EQ(first["name"], "Lantern");
  EXPECT_EQ(first["variable_hex"], "0x0000");
  EXPECT_EQ(first["rx_degrees"], 2057 * 360.0 / 65536);
  EXPECT_TRUE(doc["actors"][1]["name"].is_null());
  EXPECT_EQ(doc["objects"], Json({3, 16}));
  EXPECT_EQ(doc["objects_hex"], Json({"0x0003", "0x0010"}));
  EXPECT_EQ(doc["object_names"], Json({"obj_common", nullptr}));

  // Without a table and --degrees: no names, no degrees, the strings stay.
  const auto plain = ws.command({"info", ws.rom(), "5", "0", "--json"});
  const Json bare = Json::parse(plain.out);
  EXPECT_FALSE(bare["actors"][0].contains("name"));
  EXPECT_FALSE(bare["actors"][0].contains("rx_degrees"));
  EXPECT_FALSE(bare.contains("object_names"));
  EXPECT_EQ(bare["actors"][0]["number_hex"], "0x0010");

  // --all --json names the lists of every header the same way.
  const auto all = ws.command({"info", ws.rom(), "--all", "--json", "--names", ws.file("names.txt")});
  const Json every = Json::parse(all.out);
  const Json& header = every["scenes"][5]["maps"][0]["headers"][0];
  EXPECT_EQ(header["actors"][0]["name"], "Lantern");
  EXPECT_EQ(header["object_names"], Json({"obj_common", nullptr}));
}

// check --needs: the table's names in the needs table and in the findings.
TEST(NamesRun, CheckNamesTheActorsAndObjectsItFinds) {
  Workspace ws(sample().Image);
  withNames(ws);
  testing_support::writeText(ws.file("needs.txt"), "Lantern, obj_flame\n");
  const auto r = ws.command({"check", ws.rom(), "--needs", ws.file("needs.txt"), "--names", ws.file("names.txt")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "missing_object: the main header of map 0 of scene 5: actor 0x0010 (Lantern) needs object 0x0044 "
            "(obj_flame), which its object list lacks\n");
  const auto unnamed = ws.command({"check", ws.rom(), "--needs", ws.file("needs.txt")});
  EXPECT_EQ(unnamed.exitCode, 2);
  EXPECT_EQ(unnamed.err.substr(0, unnamed.err.find('\n') + 1),
            "mapgrow: error: --needs \"" + ws.file("needs.txt") +
                "\": line 1: \"Lantern, obj_flame\" is not an actor,object pair of hexadecimal numbers\n");
}

}  // namespace
