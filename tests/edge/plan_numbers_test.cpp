// The numbers of a plan: a JSON number is decimal, a string with 0x
// hexadecimal, and a string of bare digits where the command line reads
// hexadecimal is ambiguous.
#include "plan_numbers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

TEST(PlanNumbers, HexadecimalFieldsTakeNumbersStringsWith0xAndNames) {
  NameTable names;
  // The table's numbers are hexadecimal: 21 is read as 0x21, which the Merchant row expects. An
  // empty refusal means the table was read.
  ASSERT_FALSE(parseNameTable("actor 21 Merchant\nobject 44 obj_flame\n", names));
  // Named variables, since the rows hold pointers to them; a null Kind marks a field that takes no
  // name.
  const NameKind actor = NameKind::Actor, object = NameKind::Object;
  struct Case {
    const char* Name;
    Json Value;
    uint64_t Max;
    const NameKind* Kind;
    bool Ok;
    uint64_t Number;
    const char* Problem;
  };
  // Bare digits are refused with both readings spelled out: "17" could mean 0x17, which is 23, or
  // decimal 17. The 21 digits of 123456789012345678901 would need more than 64 bits as
  // hexadecimal, so that message leaves out the decimal form.
  const std::vector<Case> cases = {
      {"a JSON number is decimal", 17, 0xFFFF, &actor, true, 17, ""},
      {"a string with 0x", "0x17", 0xFFFF, &actor, true, 0x17, ""},
      {"a string with 0X", "0X1a", 0xFFFF, nullptr, true, 0x1A, ""},
      {"hexadecimal digits with a letter", "1a", 0xFFFF, nullptr, true, 0x1A, ""},
      {"an actor name", "Merchant", 0xFFFF, &actor, true, 0x21, ""},
      {"an object name", "obj_flame", 0xFFFF, &object, true, 0x44, ""},
      {"bare digits", "17", 0xFFFF, &actor, false, 0,
       "\"17\" is ambiguous: write \"0x17\" (hexadecimal) or 23 (decimal)"},
      {"bare digits for an offset", "100000", UINT32_MAX, nullptr, false, 0,
       "\"100000\" is ambiguous: write \"0x100000\" (hexadecimal) or 1048576 (decimal)"},
      {"bare digits past 64 bits", "123456789012345678901", UINT32_MAX, nullptr, false, 0,
       "\"123456789012345678901\" is ambiguous: write \"0x123456789012345678901\" (hexadecimal)"},
      {"a name of the other kind", "Merchant", 0xFFFF, &object, false, 0,
       "\"Merchant\" is no object name in the names table"},
      {"a name where no name is taken", "Merchant", 0xFFFF, nullptr, false, 0,
       "\"Merchant\" is not a hexadecimal number"},
      {"a string out of range", "0x10000", 0xFFFF, &actor, false, 0, "\"0x10000\" is out of range (0 to 0xFFFF)"},
      {"a number out of range", 65536, 0xFFFF, &actor, false, 0, "is out of range (0 to 0xFFFF)"},
      {"a negative number", -1, 0xFFFF, &actor, false, 0, "must be a number or a string such as \"0x10\" or a name"},
      {"a fraction", 1.5, 0xFFFF, nullptr, false, 0, "must be a number or a string such as \"0x10\""},
      {"an empty string", "", 0xFFFF, nullptr, false, 0, "\"\" is not a hexadecimal number"},
  };
  for (const Case& c : cases) {
    // 77 is no row's expected number, so finding it afterwards shows that a refusal left the
    // caller's variable untouched.
    uint64_t number = 77;
    const std::optional<Refusal> why = readPlanHex(c.Value, c.Max, c.Kind, &names, number);
    EXPECT_EQ(!why, c.Ok) << c.Name;
    EXPECT_EQ(number, c.Ok ? c.Number : 77u) << c.Name;
    EXPECT_EQ(refusalText(why), c.Problem) << c.Name;
  }
}

// A full turn is 65536 units, so 90deg is 90 / 360 * 65536 = 16384, or 0x4000. Whole numbers are
// taken from -32768 to 65535, and those above 32767 become the signed value of the same 16 bits:
// 65535 gives -1, and 0xF000 (61440) gives -4096. The string "-90" is read as decimal units, not
// degrees.
TEST(PlanNumbers, RotationsAreUnitsOrDegrees) {
  struct Case {
    Json Value;
    bool Ok;
    int16_t Units;
  };
  const std::vector<Case> cases = {
      {16384, true, 0x4000},   {-90, true, -90},   {65535, true, -1},       {-32768, true, INT16_MIN},
      {65536, false, 0},       {-32769, false, 0}, {"90deg", true, 0x4000}, {"-22.5deg", true, -4096},
      {"0xF000", true, -4096}, {"-90", true, -90}, {1.5, false, 0},         {"90 deg", false, 0},
      {true, false, 0},
  };
  for (const Case& c : cases) {
    int16_t units = 0x777;
    const std::optional<Refusal> why = readPlanRotation(c.Value, units);
    EXPECT_EQ(!why, c.Ok) << c.Value.dump();
    EXPECT_EQ(units, c.Ok ? c.Units : 0x777) << c.Value.dump();
    // A refusal must carry some text, but its wording is not fixed here.
    EXPECT_EQ(refusalText(why).empty(), c.Ok) << c.Value.dump();
  }
}

}  // namespace
