/*
 * Reads a text table that gives names to 16-bit actor and object numbers, then answers lookups in
 * both directions. parseNameTable takes the text apart line by line and fills a pair of maps for
 * each kind, number to name and name to number, so an actor and an object may share a number or a
 * name. After a refusal the table is empty, not half filled. readNumberOrName tries a word as a
 * number before it looks for a name, which stays unambiguous because isNameWord turns down words
 * made of hexadecimal digits alone.
 */
#include "name_table.h"

#include <cstdio>

#include "command_line_numbers.h"
#include "text_format.h"

namespace {

// Counting '\r' as blank keeps the line ending of a CRLF file out of the last word.
bool isBlank(char C) { return C == ' ' || C == '\t' || C == '\r'; }

bool isLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

// The next blank-separated word of rest, taken off its front; empty at the
// end.
std::string_view nextWord(std::string_view& Rest) {
  size_t from = 0;
  while (from < Rest.size() && isBlank(Rest[from])) ++from;
  size_t to = from;
  while (to < Rest.size() && !isBlank(Rest[to])) ++to;
  // Both indexes stop at Rest.size() at the latest, so the cut is in range even for an empty Rest.
  // From " actor 10" this returns "actor" and leaves " 10".
  const std::string_view word = Rest.substr(from, to - from);
  Rest.remove_prefix(to);
  return word;
}

}  // namespace

// Bounds how much of the input an error message repeats: 61 characters become the first 60 plus
// "...", while 60 are shown whole.
std::string tableExcerpt(std::string_view Line) {
  std::string text(Line.substr(0, 60));
  if (Line.size() > 60) text += "...";
  return text;
}

// Takes the next line off Text without its '\n'. The last line needs no newline: Text then becomes
// empty, which ends the caller's loop. The length limit counts blanks and any '#' comment too.
std::optional<Refusal> nextTableLine(std::string_view& Text, std::string_view& Line, size_t& LineNumber) {
  const size_t end = Text.find('\n');
  Line = Text.substr(0, end);
  Text = end == std::string_view::npos ? std::string_view() : Text.substr(end + 1);
  // Counted before the length check, so a refusal names the line just read, starting from 1.
  ++LineNumber;
  if (Line.size() <= kMaxNameLineLength) return std::nullopt;
  return refusalOf("line " + std::to_string(LineNumber) + ": the line is longer than " +
                   std::to_string(kMaxNameLineLength) + " characters");
}

std::optional<Refusal> nulByteProblem(std::string_view Text, const std::string& What) {
  const size_t at = Text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return refusalOf(nulByteReason(at, What));
}

const char* nameKindWord(NameKind Kind) { return Kind == NameKind::Actor ? "actor" : "object"; }

// "face" is refused because every letter is a hexadecimal digit; "door" passes because of its 'o'
// and 'r'.
bool isNameWord(std::string_view Word) {
  if (Word.empty() || Word.size() > kMaxNameLength || !isLetter(Word[0])) return false;
  for (char c : Word) {
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.') return false;
  }
  // A word of hexadecimal digits alone, of any length, is a number.
  return Word.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos;
}

std::optional<Refusal> parseNameTable(std::string_view Text, NameTable& Table) {
  Table = NameTable{};
  // The line each number and name was given on, to name it in a repeat.
  std::map<std::pair<NameKind, uint16_t>, size_t> numberLines;
  std::map<std::pair<NameKind, std::string>, size_t> nameLines;
  size_t lineNumber = 0;
  const auto fail = [&](const std::string& Why) {
    // Earlier lines may already have filled the table, so it is emptied before the refusal goes
    // out.
    Table = NameTable{};
    return refusalOf("line " + std::to_string(lineNumber) + ": " + Why);
  };
  if (std::optional<Refusal> nul = nulByteProblem(Text, "a names table")) return nul;
  std::string_view line;
  while (!Text.empty()) {
    // The refusal already carries its line number, so it bypasses fail, which would add a second
    // one.
    if (std::optional<Refusal> tooLong = nextTableLine(Text, line, lineNumber)) {
      Table = NameTable{};
      return tooLong;
    }
    // The line as an error shows it, without the blanks around it.
    std::string_view whole = line;
    while (!whole.empty() && isBlank(whole.front())) whole.remove_prefix(1);
    while (!whole.empty() && isBlank(whole.back())) whole.remove_suffix(1);
    // A '#' starts a comment even inside a word: "actor 10 Door#1" gives the name "Door".
    if (const size_t comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
    std::string_view rest = line;
    const std::string_view kindWord = nextWord(rest);
    // Blank and comment-only lines are skipped but still counted.
    if (kindWord.empty()) continue;
    const std::string_view numberWord = nextWord(rest);
    const std::string_view name = nextWord(rest);
    const std::string_view extra = nextWord(rest);
    uint64_t number = 0;
    if ((kindWord != "actor" && kindWord != "object") || !parseHexNumber(numberWord, 0xFFFF, number) || name.empty() ||
        !extra.empty()) {
      return fail("\"" + tableExcerpt(whole) + "\" is not an entry: actor HEX NAME or object HEX NAME");
    }
    if (!isNameWord(name)) {
      return fail("\"" + tableExcerpt(name) +
                  "\" cannot be a name: a name starts with a letter, holds letters, digits, '_', '-' and '.', is at "
                  "most " +
                  std::to_string(kMaxNameLength) + " characters long and is not a hexadecimal number");
    }
    const NameKind kind = kindWord == "actor" ? NameKind::Actor : NameKind::Object;
    auto& names = kind == NameKind::Actor ? Table.ActorNames : Table.ObjectNames;
    auto& numbers = kind == NameKind::Actor ? Table.ActorNumbers : Table.ObjectNumbers;
    const auto value = static_cast<uint16_t>(number);
    // Repeats are refused per kind, even when the line is identical to the earlier one. Both
    // checks must precede the emplace calls, which would silently keep an existing entry.
    if (const auto at = numberLines.find({kind, value}); at != numberLines.end()) {
      return fail(std::string(kindWord) + " " + hexWord(value) + " is named on line " + std::to_string(at->second) +
                  " already");
    }
    if (const auto at = nameLines.find({kind, std::string(name)}); at != nameLines.end()) {
      return fail("the " + std::string(kindWord) + " name \"" + std::string(name) + "\" is given on line " +
                  std::to_string(at->second) + " already");
    }
    numberLines[{kind, value}] = lineNumber;
    nameLines[{kind, std::string(name)}] = lineNumber;
    names.emplace(value, std::string(name));
    numbers.emplace(std::string(name), value);
  }
  return std::nullopt;
}

// The pointer refers into Table, so it must not outlive that entry; null means the number has no
// name.
const std::string* nameOf(const NameTable& Table, NameKind Kind, uint16_t Number) {
  const auto& names = Kind == NameKind::Actor ? Table.ActorNames : Table.ObjectNames;
  const auto at = names.find(Number);
  return at == names.end() ? nullptr : &at->second;
}

// Number is left untouched when the name is not found.
bool numberOfName(const NameTable& Table, NameKind Kind, std::string_view Name, uint16_t& Number) {
  const auto& numbers = Kind == NameKind::Actor ? Table.ActorNumbers : Table.ObjectNumbers;
  const auto at = numbers.find(Name);
  if (at == numbers.end()) return false;
  Number = at->second;
  return true;
}

std::optional<Refusal> readNumberOrName(std::string_view Text, NameKind Kind, const NameTable* Table,
                                        uint16_t& Number) {
  uint64_t value = 0;
  if (parseHexNumber(Text, 0xFFFF, value)) {
    Number = static_cast<uint16_t>(value);
    return std::nullopt;
  }
  // Without a table, a word that could be a name falls through to the "not a hexadecimal number"
  // refusal.
  if (Table != nullptr && isNameWord(Text)) {
    if (numberOfName(*Table, Kind, Text, Number)) return std::nullopt;
    return refusalOf(std::string("is no ") + nameKindWord(Kind) + " name in the names table");
  }
  // Hexadecimal digits that are too many are a number out of range.
  const std::string_view digits = hasHexPrefix(Text) ? Text.substr(2) : Text;
  const bool hexDigits =
      !digits.empty() && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  // "12345" is out of range, while a bare "0x" has no digits left and is not a number.
  return refusalOf(hexDigits ? "is out of range (0 to 0xFFFF)" : "is not a hexadecimal number");
}
