// The strict numbers of the subcommand interface and the --actor entries
// built from them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actor_entry.h"
#include "command_line_numbers.h"
#include "rom_layout.h"

namespace {

// Runs number, rotation and actor texts through their parsers, table by table, and checks how the
// results are stored and shown. For the strict parsers the output variable is filled with a marker
// before each call, so one case proves both the verdict and that a refusal writes nothing. The
// actor cases compare stored bytes, which makes them depend on the store function that a later
// test checks against fixed bytes. The last test covers a lenient converter that has no way to
// refuse: it stops at the first unusable character and caps large values.
TEST(StrictNumbers, HexadecimalTakesOnlyTheWholeTextInRange) {
  struct Case {
    const char* Text;
    // Inclusive: with 0xFFFF as the limit, "FFFF" is accepted and "10000" is refused.
    uint64_t Max;
    bool Ok;
    uint64_t Value;
  };
  // A leading zero does not mean octal, so "010" is 0x10. Sixteen F digits fill 64 bits exactly;
  // "10000000000000000" is one more and would wrap to 0, so overflow has to be noticed while
  // digits are gathered, not by comparing the result with Max. The prefix counts once and needs a
  // digit after it.
  const std::vector<Case> cases = {
      {"1a", 0xFFFF, true, 0x1A},
      {"0x1A", 0xFFFF, true, 0x1A},
      {"0X1a", 0xFFFF, true, 0x1A},
      {"010", 0xFFFF, true, 0x10},
      {"0", 0xFFFF, true, 0},
      {"FFFF", 0xFFFF, true, 0xFFFF},
      {"10000", 0xFFFF, false, 0},
      {"FFFFFFFF", UINT32_MAX, true, 0xFFFFFFFF},
      {"100000000", UINT32_MAX, false, 0},
      {"FFFFFFFFFFFFFFFF", UINT64_MAX, true, UINT64_MAX},
      {"10000000000000000", UINT64_MAX, false, 0},
      {"", 0xFFFF, false, 0},
      {"0x", 0xFFFF, false, 0},
      {"abc", 0xFFFF, true, 0xABC},
      {"xyz", 0xFFFF, false, 0},
      {"1a ", 0xFFFF, false, 0},
      {" 1a", 0xFFFF, false, 0},
      {"1g", 0xFFFF, false, 0},
      {"-1", 0xFFFF, false, 0},
      {"+1", 0xFFFF, false, 0},
      {"0x0x1", 0xFFFF, false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 77, so a parser that writes before it refuses is caught.
    uint64_t value = 77;
    EXPECT_EQ(parseHexNumber(c.Text, c.Max, value), c.Ok) << '"' << c.Text << '"';
    EXPECT_EQ(value, c.Ok ? c.Value : 77u) << '"' << c.Text << "\": a refused text leaves the value alone";
  }
}

TEST(StrictNumbers, DecimalTakesOnlyTheWholeTextInRange) {
  struct Case {
    const char* Text;
    // Both ends are inclusive: -1 to 10 takes "-1" and refuses "-2" and "11".
    int64_t Min, Max;
    bool Ok;
    int64_t Value;
  };
  // The magnitude of INT64_MIN is one more than INT64_MAX, so "-9223372036854775808" must pass
  // while the same digits without the sign fail. Reading the digits into a signed value and
  // negating afterwards would break the first. The twenty nines exceed even an unsigned 64-bit
  // value.
  const std::vector<Case> cases = {
      {"5", 0, 109, true, 5},
      {"010", 0, 109, true, 10},
      {"0", 0, 109, true, 0},
      {"-1", -1, 10, true, -1},
      {"-0", -1, 10, true, 0},
      {"-2", -1, 10, false, 0},
      {"11", -1, 10, false, 0},
      {"-32768", INT16_MIN, INT16_MAX, true, -32768},
      {"32767", INT16_MIN, INT16_MAX, true, 32767},
      {"32768", INT16_MIN, INT16_MAX, false, 0},
      {"-32769", INT16_MIN, INT16_MAX, false, 0},
      {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
      {"2147483648", INT32_MIN, INT32_MAX, false, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
      {"99999999999999999999", INT64_MIN, INT64_MAX, false, 0},
      {"", 0, 10, false, 0},
      {"-", -10, 10, false, 0},
      {"abc", 0, 10, false, 0},
      {"5x", 0, 10, false, 0},
      {"1a", 0, 100, false, 0},
      {"0x5", 0, 10, false, 0},
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"+5", 0, 10, false, 0},
      {"--5", -10, 10, false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 77;
    EXPECT_EQ(parseDecimalNumber(c.Text, c.Min, c.Max, value), c.Ok) << '"' << c.Text << '"';
    EXPECT_EQ(value, c.Ok ? c.Value : 77) << '"' << c.Text << '"';
  }
}

TEST(ActorArgument, FieldsAndWhatOmittedOnesBecome) {
  struct Case {
    const char* Text;
    bool Ok;
    // Listed in storage order, with the variable last, while the text gives it second:
    // "10,ffff,-120,0,64" becomes number 0x0010, position -120, 0, 64 and variable 0xFFFF.
    ActorEntry Entry;
    const char* Problem;  // a part of the reason, when refused
  };
  // Number and variable are hexadecimal without a prefix, but positions are decimal unless written
  // with 0x, so "10" means 16 in the first field only. Fields left out become 0. "8," has a
  // second, empty field, so the refusal speaks of the variable and not of the count. A rotation of
  // 65535 is kept as -1, the same 16 bits, whereas a position stops at 0x7FFF.
  const std::vector<Case> cases = {
      {"8", true, {0x0008, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"0x10,0x1", true, {0x0010, 0, 0, 0, 0, 0, 0, 0x0001}, ""},
      {"10,ffff,-120,0,64", true, {0x0010, -120, 0, 64, 0, 0, 0, 0xFFFF}, ""},
      {"1a,2b,1,-2,3,-32768,32767,0", true, {0x001A, 1, -2, 3, -32768, 32767, 0, 0x002B}, ""},
      {"1,2,3", false, {}, "not 3"},
      {"1,2,3,4", false, {}, "not 4"},
      {"1,2,3,4,5,6,7,8,9", false, {}, "not 9"},
      {"", false, {}, "actor number"},
      {"10000", false, {}, "actor number"},
      {"zz", false, {}, "actor number"},
      {"8,", false, {}, "variable"},
      {"8,1,0x5g,0,0", false, {}, "X"},
      {"8,1,0,32768,0", false, {}, "Y"},
      {"8,1,0,0,1.5", false, {}, "Z"},
      {"8,1,0,0,0,0,0,-32769", false, {}, "RZ"},
      // Positions take 0x, rotations raw units to 65535 or degrees.
      {"8,1,0x10,-2,0X7FFF,90deg,-22.5deg,0xFFFF", true, {0x0008, 0x10, -2, 0x7FFF, 0x4000, -4096, -1, 0x0001}, ""},
      {"8,1,0,0,0,65535,-32768,180deg", true, {0x0008, 0, 0, 0, -1, -32768, -32768, 0x0001}, ""},
      {"8,1,0x8000,0,0", false, {}, "X"},
      {"8,1,0,0,0,65536,0,0", false, {}, "RX"},
      {"8,1,0,0,0,0,90,0deg5", false, {}, "RZ"},
  };
  for (const Case& c : cases) {
    ActorEntry entry;
    // A marker that no accepted case produces; after a refusal it must still be there.
    entry.Number = 0x7777;
    const std::optional<Refusal> refusal = parseActorArgument(c.Text, entry);
    const std::string problem = refusalText(refusal);
    const bool ok = !refusal;
    EXPECT_EQ(ok, c.Ok) << '"' << c.Text << "\": " << problem;
    if (ok) {
      // Comparing the stored forms checks all eight fields at once, including those the text
      // omitted.
      uint8_t got[ACTOR_SIZE], wanted[ACTOR_SIZE];
      storeActorEntry(entry, got);
      storeActorEntry(c.Entry, wanted);
      EXPECT_EQ(std::vector<uint8_t>(got, got + ACTOR_SIZE), std::vector<uint8_t>(wanted, wanted + ACTOR_SIZE))
          << '"' << c.Text << '"';
    } else {
      EXPECT_EQ(entry.Number, 0x7777) << "a refused argument leaves the entry alone";
      EXPECT_NE(problem.find(c.Problem), std::string::npos) << '"' << c.Text << "\": " << problem;
    }
  }
}

// A number that is decimal unless written with 0x.
TEST(StrictNumbers, AHexPrefixAlwaysMeansHexadecimal) {
  struct Case {
    const char* Text;
    int64_t Min, Max;
    bool Ok;
    int64_t Value;
  };
  // Hexadecimal takes no sign on either side of the prefix: "-0x5" fails although -5 is in range.
  // It is also read as a magnitude, not as a bit pattern, so 0x8000000000000000 is refused rather
  // than taken as INT64_MIN. "1a" without a prefix is not guessed to be hexadecimal.
  const std::vector<Case> cases = {
      {"10", 0, 255, true, 10},
      {"010", 0, 255, true, 10},
      {"0x10", 0, 255, true, 16},
      {"0X1f", 0, 255, true, 31},
      {"0x0", 0, 255, true, 0},
      {"0xFF", 0, 255, true, 255},
      {"0x100", 0, 255, false, 0},
      {"-5", -10, 10, true, -5},
      {"-0x5", -10, 10, false, 0},
      {"0x", 0, 255, false, 0},
      {"0x-1", -10, 10, false, 0},
      {"0x1g", 0, 255, false, 0},
      {"1a", 0, 255, false, 0},
      {"0x8000000000000000", INT64_MIN, INT64_MAX, false, 0},
      {"0x7FFFFFFFFFFFFFFF", INT64_MIN, INT64_MAX, true, INT64_MAX},
  };
  for (const Case& c : cases) {
    int64_t value = 77;
    EXPECT_EQ(parseDecimalOrHexNumber(c.Text, c.Min, c.Max, value), c.Ok) << '"' << c.Text << '"';
    EXPECT_EQ(value, c.Ok ? c.Value : 77) << '"' << c.Text << '"';
  }
}

// Raw units in signed decimal or 0x hexadecimal, or degrees: 360 degrees
// are 65536 units, rounded to the nearest, halves away from zero.
TEST(Rotation, UnitsAndDegreesAsTheyAreStored) {
  struct Case {
    const char* Text;
    bool Ok;
    // The 16-bit pattern as stored, so negative turns appear in two's complement: -90 raw units
    // are 65536 - 90 = 0xFFA6.
    uint16_t Units;
  };
  // Raw units span -32768 to 65535, covering the signed and unsigned readings of one word. Degrees
  // span -360 to 360, and a full turn wraps to 0. The fraction may have at most nine digits,
  // trailing zeros included. An exact half unit needs fourteen digits, so the cases sit on either
  // side of it: 0.002746582 gives 0 and 0.002746583 gives 1.
  const std::vector<Case> cases = {
      {"0", true, 0},
      {"16384", true, 0x4000},
      {"-90", true, 0xFFA6},
      {"-32768", true, 0x8000},
      {"65535", true, 0xFFFF},
      {"-32769", false, 0},
      {"65536", false, 0},
      {"0x4000", true, 0x4000},
      {"0xFFFF", true, 0xFFFF},
      {"0x10000", false, 0},
      {"90deg", true, 0x4000},
      {"-22.5deg", true, 0xF000},
      {"180deg", true, 0x8000},
      {"-180deg", true, 0x8000},
      {"360deg", true, 0},
      {"-360deg", true, 0},
      {"270deg", true, 0xC000},
      {"0deg", true, 0},
      {"-0deg", true, 0},
      {"1deg", true, 182},            // 182.04 units
      {"0.0027465820deg", false, 0},  // ten digits of fraction
      {"0.002746582deg", true, 0},    // 0.49999 units
      {"0.00274658204deg", false, 0},
      {"0.0027465821deg", false, 0},
      {"0.00823974609375deg", false, 0},  // too many digits
      {"0.008239746deg", true, 1},        // 1.49999 units
      {"0.00823975deg", true, 2},         // 1.500002 units
      {"0.0082397460deg", false, 0},      // ten digits again
      {"-0.00823975deg", true, 0xFFFE},   // -1.500002: away from zero
      {"0.0054931640625deg", false, 0},
      {"0.005493164deg", true, 1},  // 0.99999 units
      {"0.002746583deg", true, 1},  // 0.5000002 units: rounds up
      {"-0.002746583deg", true, 0xFFFF},
      {"360.000000001deg", false, 0},
      {"361deg", false, 0},
      {"90.deg", false, 0},
      {".5deg", false, 0},
      {"90 deg", false, 0},
      {"90DEG", false, 0},
      {"deg", false, 0},
      {"0x10deg", false, 0},
      {"+90deg", false, 0},
      {"90degs", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    uint16_t units = 0x7777;
    EXPECT_EQ(parseRotation(c.Text, units), c.Ok) << '"' << c.Text << '"';
    EXPECT_EQ(units, c.Ok ? c.Units : 0x7777) << '"' << c.Text << '"';
  }
}

// Degrees for people with one decimal, rounded half away from zero and
// never "-0.0"; for scripts the exact value.
TEST(Rotation, DegreesShownWithOneDecimal) {
  struct Case {
    int16_t Units;
    const char* Text;
    double Exact;
  };
  // One unit is 360 / 65536 degrees, about 0.0055. Nine units are 0.0494 and show as "0.0"; ten
  // are 0.0549 and show as "0.1". INT16_MAX shows as "180.0" though its exact value is smaller.
  const std::vector<Case> cases = {
      {0, "0.0", 0.0},
      {0x4000, "90.0", 90.0},
      {-0x4000, "-90.0", -90.0},
      {-4096, "-22.5", -22.5},
      {INT16_MIN, "-180.0", -180.0},
      {INT16_MAX, "180.0", 179.9945068359375},
      {1, "0.0", 0.0054931640625},
      {-1, "0.0", -0.0054931640625},
      {9, "0.0", 0.0494384765625},
      {10, "0.1", 0.054931640625},  // 0.0549: rounds up
      {-10, "-0.1", -0.054931640625},
      {2057, "11.3", 11.2994384765625},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rotationDegreesText(c.Units), c.Text) << c.Units;
    // Exact equality holds because units * 360 / 65536 equals units * 45 / 8192, and a double
    // represents a division by a power of two without rounding here.
    EXPECT_EQ(rotationDegrees(c.Units), c.Exact) << c.Units;
  }
}

TEST(ActorEntryBytes, EightBigEndianWordsSignedWhereThePositionAndRotationAre) {
  // Every word has its own value, so a swapped pair of fields shows up. 0xFF88 is -120 when read
  // as signed, while the last word stays unsigned as 0xABCD.
  const uint8_t bytes[ACTOR_SIZE] = {0x00, 0x10, 0xFF, 0x88, 0x00, 0x00, 0x00, 0x40,
                                     0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xAB, 0xCD};
  const ActorEntry entry = loadActorEntry(bytes);
  EXPECT_EQ(entry.Number, 0x0010);
  EXPECT_EQ(entry.X, -120);
  EXPECT_EQ(entry.Y, 0);
  EXPECT_EQ(entry.Z, 64);
  EXPECT_EQ(entry.RX, -32768);
  EXPECT_EQ(entry.RY, 32767);
  EXPECT_EQ(entry.RZ, -1);
  EXPECT_EQ(entry.Variable, 0xABCD);
  uint8_t back[ACTOR_SIZE] = {};
  storeActorEntry(entry, back);
  // The fields were checked against literals first, so this also pins the store order and not
  // merely that load and store agree.
  EXPECT_EQ(std::vector<uint8_t>(back, back + ACTOR_SIZE), std::vector<uint8_t>(bytes, bytes + ACTOR_SIZE));
  EXPECT_EQ(describeActorEntry(entry),
            "number 0x0010, variable 0xABCD, position (-120, 0, 64), rotation (-32768, 32767, -1)");
}

TEST(ConvertNumberTest, BehavesAsA32BitStrtoul) {
  struct Case {
    const char* Text;
    int Base;
    uint32_t Expected;
  };
  // The limit applies to the digits before the sign: "-4294967295" still fits and negates to 1,
  // while "-4294967296" is capped at 0xFFFFFFFF. "-18446744073709551615" tells a 32-bit limit from
  // a 64-bit one, since a 64-bit strtoul would return 1. Text without digits gives 0, which a
  // caller cannot tell from a real "0".
  const Case cases[] = {
      {"5", 10, 5},
      {"0", 10, 0},
      {"-1", 10, 0xFFFFFFFF},
      {"-5", 10, 0xFFFFFFFB},
      {"12abc", 10, 12},
      {"abc", 10, 0},
      {"", 10, 0},
      {"-", 10, 0},
      {"0x1A", 16, 0x1A},
      {"1a", 16, 0x1A},
      {"FFFFFFFF", 16, 0xFFFFFFFF},
      {"100000000", 16, 0xFFFFFFFF},
      {"4294967295", 10, 0xFFFFFFFF},
      {"4294967296", 10, 0xFFFFFFFF},
      {"-4294967295", 10, 1},
      {"-4294967296", 10, 0xFFFFFFFF},
      {"99999999999999999999999", 10, 0xFFFFFFFF},
      {"-18446744073709551615", 10, 0xFFFFFFFF},
      {"-0", 10, 0},
      {"  7", 10, 7},
      {"\t+9", 10, 9},
      {"109", 10, 109},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertNumber(c.Text, c.Base), c.Expected) << '"' << c.Text << "\" base " << c.Base;
  }
}

}  // namespace
