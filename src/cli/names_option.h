// The names table of a run: `--names FILE` on info, add, remove, set, apply
// and check, or the file the environment variable MAPGROW_NAMES names (the
// option wins). With it, actor and object numbers are shown with their
// names and may be given by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "name_table.h"
#include "subcommand_output.h"

// The variable that names a table when --names is not given.
constexpr const char* kNamesVariable = "MAPGROW_NAMES";

// The table a run reads, and where it was read from (empty Path: none).
struct NamesFile {
  std::string Path;
  std::string From;  // "--names" or "MAPGROW_NAMES", for messages
  NameTable Table;
};

// The table, or null when the run has none.
const NameTable* namesOf(const NamesFile& Names);

// Reads the table that option (the --names value, empty when not given)
// or else MAPGROW_NAMES names, bounded as plans are read (input_file). The
// usage error when the file cannot be read or a line is not
// an entry.
std::optional<Refusal> readNamesOption(const std::string& Option, const std::string& Subcommand, NamesFile& Names);

// The usage error when --output or --patch would write over the names file
// (the caller names its subcommand), or empty.
std::optional<Refusal> namesWrittenOver(const NamesFile& Names, const std::string& Output, const std::string& Patch);

// An actor or object number of the command line: hexadecimal, or a name
// of the table. Fills value, or records what is wrong as readHex does
// ("is no object name in the names table \"names.txt\"").
bool readNamedNumber(const std::string& Option, const std::string& Text, NameKind Kind, const NamesFile& Names,
                     uint16_t& Value, std::optional<Refusal>& Problem);
