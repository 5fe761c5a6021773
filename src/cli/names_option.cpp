/*
 * Chooses where a run's names table comes from, loads it, and resolves numbers through it. The
 * path doubles as the marker for having a table, so readNamesOption must fill the NamesFile before
 * the other functions consult it. A failed load leaves it empty, and namesOf then gives null.
 */
#include "names_option.h"

#include <utility>

#include "environment.h"
#include "input_file.h"
#include "output_path.h"
#include "option_numbers.h"

const NameTable* namesOf(const NamesFile& Names) { return Names.Path.empty() ? nullptr : &Names.Table; }

std::optional<Refusal> readNamesOption(const std::string& Option, const std::string& Subcommand, NamesFile& Names) {
  Names = NamesFile{};
  std::string variable;
  if (!Option.empty()) {
    Names.Path = Option;
    Names.From = "--names";
  } else if (environmentVariable(kNamesVariable, variable) && !variable.empty()) {
    Names.Path = variable;
    Names.From = kNamesVariable;
  } else {
    return std::nullopt;
  }
  const std::string which = Names.From + " \"" + Names.Path + "\"";
  std::string text, line;
  if (Names.Path == "-") {
    line = which + ": a names table is a file (standard input is not read for it)";
  } else if (const std::optional<Refusal> unread = readInputFile(Names.Path, text)) {
    line = which + " cannot be read: " + refusalText(*unread);
  } else if (const std::optional<Refusal> bad = parseNameTable(text, Names.Table)) {
    line = which + ": " + refusalText(*bad);
  } else {
    return std::nullopt;
  }
  // Path is already set and the table may be partly filled, so both are dropped; line was built
  // beforehand and still quotes the path.
  Names = NamesFile{};
  return usageRefusal(line, Subcommand);
}

std::optional<Refusal> namesWrittenOver(const NamesFile& Names, const std::string& Output, const std::string& Patch) {
  // When both options name the table, --output is the one reported. With no table, the empty path
  // matches nothing.
  for (const auto& [option, written] : {std::pair{"--output", &Output}, std::pair{"--patch", &Patch}}) {
    if (std::optional<Refusal> over = writesOverInput(option, *written, Names.Path, "the names table")) return over;
  }
  return std::nullopt;
}

bool readNamedNumber(const std::string& Option, const std::string& Text, NameKind Kind, const NamesFile& Names,
                     uint16_t& Value, std::optional<Refusal>& Problem) {
  const std::optional<Refusal> notNumber = readNumberOrName(Text, Kind, namesOf(Names), Value);
  if (!notNumber) return true;
  std::string why = refusalText(*notNumber);
  if (namesOf(Names) != nullptr && isNameWord(Text)) why += " \"" + Names.Path + "\"";
  // An earlier problem is kept, but the result is still false.
  if (!Problem) Problem = numberProblem(Option, Text, why);
  return false;
}
