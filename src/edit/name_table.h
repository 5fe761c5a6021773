// Names for actor and object numbers, from a table the user writes: one
// "actor HEX NAME" or "object HEX NAME" entry per line. The subcommands
// show the names beside the numbers and take a name wherever they take an
// actor or object number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "refusal.h"

enum class NameKind { Actor, Object };

// The bounds of a table: a line and a name. The entries are bounded by the
// numbers: each is named at most once, so a kind has at most 65536.
constexpr size_t kMaxNameLineLength = 1024;
constexpr size_t kMaxNameLength = 80;

struct NameTable {
  std::map<uint16_t, std::string> ActorNames;
  std::map<uint16_t, std::string> ObjectNames;
  std::map<std::string, uint16_t, std::less<>> ActorNumbers;
  std::map<std::string, uint16_t, std::less<>> ObjectNumbers;
};

// The next line of a table's text (Text not empty), taken off Text's front
// (without its line feed) into Line and counted in LineNumber. A line longer
// than kMaxNameLineLength is refused ("line 3: the line is longer than 1024
// characters"), taken off all the same.
std::optional<Refusal> nextTableLine(std::string_view& Text, std::string_view& Line, size_t& LineNumber);

// Where a table's text has its first NUL byte, as a refusal says it ("holds
// a NUL byte at offset 17; a names table is text", What: "a names table"),
// or empty when it has none.
std::optional<Refusal> nulByteProblem(std::string_view Text, const std::string& What);

// A line or word as an error shows it: at most 60 characters, then "...".
std::string tableExcerpt(std::string_view Line);

// "actor" or "object".
const char* nameKindWord(NameKind Kind);

// True when word can be a name: it starts with a letter, holds only
// letters, digits, '_', '-' and '.', is at most kMaxNameLength long, and is
// not itself a hexadecimal number ("ff", "Beef"): a word that reads as a
// number is always the number.
bool isNameWord(std::string_view Word);

// Reads the table's text. A line holds the kind (actor or object), a
// hexadecimal number from 0 to FFFF (with or without 0x) and a name,
// separated by blanks; '#' starts a comment and blank lines are skipped.
// A refusal naming the line ("line 3: ..."), for a line that is
// no such entry, is longer than kMaxNameLineLength, or names a number or
// gives a name that an earlier line of the same kind already did, and for a
// text that holds a NUL byte; table is then empty.
std::optional<Refusal> parseNameTable(std::string_view Text, NameTable& Table);

// The name of number, or null when the table has none.
const std::string* nameOf(const NameTable& Table, NameKind Kind, uint16_t Number);

// The number the table gives name; false when it has no such name.
bool numberOfName(const NameTable& Table, NameKind Kind, std::string_view Name, uint16_t& Number);

// An actor or object number as text: hexadecimal (0 to FFFF, with or
// without 0x), or a name from table, into number. Otherwise a refusal
// saying what is wrong of the text, for the caller to put after it ("is not
// a hexadecimal number", "is out of range (0 to 0xFFFF)", "is no actor name
// in the names table"). Without a table (null) only numbers are read.
std::optional<Refusal> readNumberOrName(std::string_view Text, NameKind Kind, const NameTable* Table, uint16_t& Number);
