// The names table: its lines, good and bad, the words that can be names,
// and names read wherever an actor or object number is.
#include "name_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actor_entry.h"
#include "object_needs.h"

namespace {

TEST(NameTable, EachLineIsAnEntryACommentOrBlank) {
  struct Case {
    const char* Name;
    std::string Text;
    bool Ok;
    std::string Problem;  // the whole problem when refused
  };
  // The long inputs sit on the limits. "actor 10 Lantern" is 16 characters, so 1008 spaces bring
  // the line to exactly 1024 without its line end, which is accepted, while "# " and 1100 dashes
  // make 1102, refused even as a comment. The name of "L" and 80 more letters is 81 long, and the
  // problem quotes its first 60 characters followed by "...". The NUL is appended as a char
  // because a C string literal would end at it; it lands at offset 19, after 17 bytes of the first
  // line and the 2 of "# ".
  const std::vector<Case> cases = {
      {"entries of both kinds", "actor 10 Lantern\nobject 0x0003 obj_common\n", true, ""},
      {"comments, blank lines, tabs and CR LF",
       "# the sample\n\n  actor\t0x10   Lantern  # a lamp\r\n\t\nobject 3 obj_common\r\n", true, ""},
      {"one name for an actor and an object", "actor 10 Crate\nobject 10 Crate\n", true, ""},
      {"every character a name may hold", "actor ffff Z_9-a.b\n", true, ""},
      {"an empty table", "", true, ""},
      {"no line end at the end", "actor 10 Lantern", true, ""},
      {"an unknown kind", "actor 10 Lantern\nscene 5 Field\n", false,
       "line 2: \"scene 5 Field\" is not an entry: actor HEX NAME or object HEX NAME"},
      {"a bad line ending in CR LF", "actor 10\r\n", false,
       "line 1: \"actor 10\" is not an entry: actor HEX NAME or object HEX NAME"},
      {"the kind in capitals", "Actor 10 Lantern\n", false,
       "line 1: \"Actor 10 Lantern\" is not an entry: actor HEX NAME or object HEX NAME"},
      {"no name", "actor 10\n", false, "line 1: \"actor 10\" is not an entry: actor HEX NAME or object HEX NAME"},
      {"a number past 16 bits", "actor 10000 Lantern\n", false,
       "line 1: \"actor 10000 Lantern\" is not an entry: actor HEX NAME or object HEX NAME"},
      {"a number that is no number", "object 1g obj_x\n", false,
       "line 1: \"object 1g obj_x\" is not an entry: actor HEX NAME or object HEX NAME"},
      {"a word after the name", "actor 10 Big Lantern\n", false,
       "line 1: \"actor 10 Big Lantern\" is not an entry: actor HEX NAME or object HEX NAME"},
      {"a name that is a hexadecimal number", "actor 10 Beef\n", false,
       "line 1: \"Beef\" cannot be a name: a name starts with a letter, holds letters, digits, '_', '-' and '.', "
       "is at most 80 characters long and is not a hexadecimal number"},
      {"a name that starts with a digit", "actor 10 2nd\n", false,
       "line 1: \"2nd\" cannot be a name: a name starts with a letter, holds letters, digits, '_', '-' and '.', "
       "is at most 80 characters long and is not a hexadecimal number"},
      {"a name with a character it may not hold", "object 3 obj/common\n", false,
       "line 1: \"obj/common\" cannot be a name: a name starts with a letter, holds letters, digits, '_', '-' and "
       "'.', is at most 80 characters long and is not a hexadecimal number"},
      {"a name too long", "actor 10 L" + std::string(80, 'x') + "\n", false,
       "line 1: \"L" + std::string(59, 'x') +
           "...\" cannot be a name: a name starts with a letter, holds letters, digits, '_', '-' and '.', is at "
           "most 80 characters long and is not a hexadecimal number"},
      {"a number named twice", "actor 10 Lantern\n\nactor 0x0010 Lamp\n", false,
       "line 3: actor 0x0010 is named on line 1 already"},
      {"a name given twice", "object 3 obj_common\nobject 4 obj_common\n", false,
       "line 2: the object name \"obj_common\" is given on line 1 already"},
      {"a line too long", "# " + std::string(1100, '-') + "\n", false,
       "line 1: the line is longer than 1024 characters"},
      {"a line of 1024 characters", "actor 10 Lantern" + std::string(1008, ' ') + "\n", true, ""},
      {"a NUL byte, even in a comment", std::string("actor 10 Lantern\n# ") + '\0' + "\n", false,
       "holds a NUL byte at offset 19; a names table is text"},
  };
  for (const Case& c : cases) {
    NameTable table;
    // An entry planted before the parse. It must be gone after a refusal, so the check below
    // covers what the table held before as well as what the text had added.
    table.ActorNames[1] = "Stale";
    // An empty optional means the text was accepted.
    const std::optional<Refusal> refusal = parseNameTable(c.Text, table);
    EXPECT_EQ(!refusal, c.Ok) << c.Name;
    // An accepted text has no Refusal to look into, so the checks below, which dereference it, are
    // for refused texts only.
    if (c.Ok) continue;
    EXPECT_EQ(refusalText(refusal), c.Problem) << c.Name;
    EXPECT_EQ(refusal->Kind, RefusalKind::Refused) << c.Name;
    // Both directions of both kinds must be empty, even where good lines came before the bad one,
    // as "actor 10 Lantern" does before "scene 5 Field".
    EXPECT_TRUE(table.ActorNames.empty() && table.ObjectNames.empty() && table.ActorNumbers.empty() &&
                table.ObjectNumbers.empty())
        << c.Name << ": a refused table is empty";
  }
}

// Number 10 is given to an actor and to an object under different names, and 0x21 to an actor
// only, so a lookup that mixed up the kinds would show. Numbers are hexadecimal with or without
// the 0x prefix.
TEST(NameTable, LooksUpBothWaysByKind) {
  NameTable table;
  ASSERT_FALSE(parseNameTable("actor 10 Lantern\nobject 10 obj_lantern\nactor 0x21 Merchant\n", table));
  // Asserted rather than expected, since the next line dereferences the pointer.
  ASSERT_NE(nameOf(table, NameKind::Actor, 0x10), nullptr);
  EXPECT_EQ(*nameOf(table, NameKind::Actor, 0x10), "Lantern");
  EXPECT_EQ(*nameOf(table, NameKind::Object, 0x10), "obj_lantern");
  // A number without a name of the asked kind gives a null pointer: 0x11 has no name at all, and
  // 0x21 has one only as an actor.
  EXPECT_EQ(nameOf(table, NameKind::Actor, 0x11), nullptr);
  EXPECT_EQ(nameOf(table, NameKind::Object, 0x21), nullptr);
  uint16_t number = 0;
  EXPECT_TRUE(numberOfName(table, NameKind::Actor, "Merchant", number));
  EXPECT_EQ(number, 0x21);
  EXPECT_FALSE(numberOfName(table, NameKind::Object, "Merchant", number));
  EXPECT_FALSE(numberOfName(table, NameKind::Actor, "merchant", number)) << "names are matched exactly";
}

// A word that reads as a hexadecimal number is always the number.
TEST(NameTable, NumbersWinOverNamesAndUnknownNamesAreNamed) {
  NameTable table;
  ASSERT_FALSE(parseNameTable("actor 21 Merchant\nobject 44 obj_flame\n", table));
  struct Case {
    const char* Text;
    NameKind Kind;
    // When false, readNumberOrName gets a null table and can read numbers only.
    bool WithTable;
    bool Ok;
    uint16_t Number;
    const char* Problem;
  };
  // Which problem is reported depends on the word. With a table, one that could be a name but
  // isn't listed for that kind is "no actor name"; one that could not be a name, such as "12 "
  // with its trailing space, is "not a hexadecimal number". Without a table even "Merchant" gets
  // the latter. "10000" is hexadecimal but is 0x10000, one past the 16-bit range, so it is refused
  // as out of range and not looked up as a name.
  const std::vector<Case> cases = {
      {"Merchant", NameKind::Actor, true, true, 0x21, ""},
      {"obj_flame", NameKind::Object, true, true, 0x44, ""},
      {"10", NameKind::Actor, true, true, 0x10, ""},
      {"0x10", NameKind::Object, true, true, 0x10, ""},
      {"ff", NameKind::Actor, true, true, 0xFF, ""},
      {"obj_flame", NameKind::Actor, true, false, 0, "is no actor name in the names table"},
      {"Merchant", NameKind::Actor, false, false, 0, "is not a hexadecimal number"},
      {"10000", NameKind::Actor, true, false, 0, "is out of range (0 to 0xFFFF)"},
      {"0x10000", NameKind::Actor, true, false, 0, "is out of range (0 to 0xFFFF)"},
      {"12 ", NameKind::Actor, true, false, 0, "is not a hexadecimal number"},
      {"", NameKind::Actor, true, false, 0, "is not a hexadecimal number"},
      {"a b", NameKind::Actor, true, false, 0, "is not a hexadecimal number"},
  };
  for (const Case& c : cases) {
    // A value no case expects, so that a refused word can be seen to leave the caller's number
    // untouched.
    uint16_t number = 0x7777;
    const std::optional<Refusal> why = readNumberOrName(c.Text, c.Kind, c.WithTable ? &table : nullptr, number);
    EXPECT_EQ(!why, c.Ok) << c.Text;
    EXPECT_EQ(number, c.Ok ? c.Number : 0x7777) << c.Text;
    EXPECT_EQ(refusalText(why), c.Problem) << c.Text;
  }
  // "x10" passes because without the leading 0 it is no hexadecimal prefix, and "G" because it is
  // the first letter past the hexadecimal digits.
  for (const char* word : {"Lantern", "x10", "obj.a-b_c", "G"}) EXPECT_TRUE(isNameWord(word)) << word;
  // "ABCDEF0123" is refused although it is too large for 16 bits: being written in hexadecimal
  // digits is enough to make it a number. '_' and '-' may stand inside a name but not begin it,
  // and "é" shows that letters outside ASCII do not count.
  for (const char* word : {"ff", "Beef", "ABCDEF0123", "0x10", "_a", "-a", "a b", "a,b", "", "é"}) {
    EXPECT_FALSE(isNameWord(word)) << word;
  }
}

// Names stand for numbers in an --actor entry and in a needs table.
TEST(NameTable, NamesInActorEntriesAndNeedsTables) {
  NameTable table;
  ASSERT_FALSE(parseNameTable("actor 21 Merchant\nactor 10 Lantern\nobject 15 obj_merchant\n", table));
  ActorEntry entry;
  // The name takes the place of the number in the first field only; the other fields are read as
  // usual. 90deg is a quarter turn, and a full turn is 0x10000, so RY becomes 0x10000 / 4 =
  // 0x4000.
  ASSERT_EQ(refusalText(parseActorArgument("Merchant,1,0,0,0,0,90deg,0", entry, &table)), "");
  EXPECT_EQ(entry.Number, 0x21);
  EXPECT_EQ(entry.RY, 0x4000);
  EXPECT_EQ(refusalText(parseActorArgument("Guard", entry, &table)),
            "the actor number \"Guard\" is no actor name in the names table");
  // With no table passed, the same word that was accepted above is refused, and the problem speaks
  // of the hexadecimal range instead of names.
  EXPECT_EQ(refusalText(parseActorArgument("Merchant", entry)),
            "the actor number \"Merchant\" is not hexadecimal from 0 to FFFF");

  ObjectNeeds needs;
  // Either side of a pair may be a name or a number, and blanks around the comma are ignored. The
  // left word is looked up among actors and the right one among objects.
  ASSERT_EQ(refusalText(parseObjectNeeds("Merchant, obj_merchant\nLantern,3\n0x40 , 0x44\n", needs, &table)), "");
  // Pairs keep the order of their lines, so "Lantern,3" comes second as 0x10, 0x03.
  const std::vector<std::pair<uint16_t, uint16_t>> pairs = {{0x21, 0x15}, {0x10, 0x03}, {0x40, 0x44}};
  EXPECT_EQ(needs.Pairs, pairs);
  EXPECT_EQ(refusalText(parseObjectNeeds("Lantern,3\nLantern,obj_lantern\n", needs, &table)),
            "line 2: \"obj_lantern\" is no object name in the names table");
  EXPECT_TRUE(needs.Pairs.empty()) << "a refused table leaves no pairs";
  // Without a table the problem quotes the whole line, not the single word that failed.
  EXPECT_EQ(refusalText(parseObjectNeeds("Lantern,3\n", needs)),
            "line 1: \"Lantern,3\" is not an actor,object pair of hexadecimal numbers");
}

}  // namespace
