#include "names_option.h"

#include <utility>

#include "environment.h"
#include "input_file.h"
#include "output_path.h"
#include "option_numbers.h"

const NameTable* namesOf(const NamesFile& names) { return names.Path.empty() ? nullptr : &names.Table; }

std::optional<Refusal> readNamesOption(const std::string& option, const std::string& subcommand, NamesFile& names) {
  names = NamesFile{};
  std::string variable;
  if (!option.empty()) {
    names.Path = option;
    names.From = "--names";
  } else if (environmentVariable(kNamesVariable, variable) && !variable.empty()) {
    names.Path = variable;
    names.From = kNamesVariable;
  } else {
    return std::nullopt;
  }
  const std::string which = names.From + " \"" + names.Path + "\"";
  std::string text, line;
  if (names.Path == "-") {
    line = which + ": a names table is a file (standard input is not read for it)";
  } else if (const std::optional<Refusal> unread = readInputFile(names.Path, text)) {
    line = which + " cannot be read: " + refusalText(*unread);
  } else if (const std::optional<Refusal> bad = parseNameTable(text, names.Table)) {
    line = which + ": " + refusalText(*bad);
  } else {
    return std::nullopt;
  }
  names = NamesFile{};
  return usageRefusal(line, subcommand);
}

std::optional<Refusal> namesWrittenOver(const NamesFile& names, const std::string& output, const std::string& patch) {
  for (const auto& [option, written] : {std::pair{"--output", &output}, std::pair{"--patch", &patch}}) {
    if (std::optional<Refusal> over = writesOverInput(option, *written, names.Path, "the names table")) return over;
  }
  return std::nullopt;
}

bool readNamedNumber(const std::string& option, const std::string& text, NameKind kind, const NamesFile& names,
                     uint16_t& value, std::optional<Refusal>& problem) {
  const std::optional<Refusal> notNumber = readNumberOrName(text, kind, namesOf(names), value);
  if (!notNumber) return true;
  std::string why = refusalText(*notNumber);
  if (namesOf(names) != nullptr && isNameWord(text)) why += " \"" + names.Path + "\"";
  if (!problem) problem = numberProblem(option, text, why);
  return false;
}
