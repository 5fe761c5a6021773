// The text inputs of a run besides the ROM: a plan and the needs tables.
// Each is read within a bound, from a file, a pipe or FIFO, or standard
// input ("-"); a directory or a file too large is refused. A file a plan
// names is read only when it is a regular file.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <string>

#include "refusal.h"

// The most a plan or a needs table may hold: 64 MiB.
constexpr uint64_t kMaxInputFileSize = uint64_t{64} << 20;

// Why a text is refused when it holds more than kMaxInputFileSize bytes.
std::string tooLargeReason();

// Reads the whole of the file at Path into Text; "-" is standard input,
// and a pipe or FIFO is read as it is. A refusal saying why (Text empty),
// when the file cannot be opened or read (the system's reason: "No such file or
// directory"), is a directory ("is a directory"), or holds more than
// kMaxInputFileSize bytes (read no further than that).
std::optional<Refusal> readInputFile(const std::string& Path, std::string& Text);

// The same for a file that a plan names: anything but a regular file (a
// device, a FIFO, a directory, standard input) is refused before it is read.
std::optional<Refusal> readRegularInputFile(const std::string& Path, std::string& Text);

// Opens the file at Path for a reader that takes it as it comes: Stream is
// then standard input ("-") or File. A refusal as readInputFile words it,
// when it cannot be opened or is a directory.
std::optional<Refusal> openInputStream(const std::string& Path, std::ifstream& File, std::istream*& Stream);

