// The text inputs of a run besides the ROM: a plan and the needs tables.
// Each is read within a bound, from a file, a pipe or FIFO, or standard
// input ("-"); a directory or a file too large is refused. A file a plan
// names is read only when it is a regular file.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>

// The most a plan or a needs table may hold: 64 MiB.
constexpr uint64_t kMaxInputFileSize = uint64_t{64} << 20;

// Why a text is refused when it holds more than kMaxInputFileSize bytes.
std::string tooLargeReason();

// Reads the whole of the file at Path into Text; "-" is standard input,
// and a pipe or FIFO is read as it is. False, with Why saying so, when the
// file cannot be opened or read (the system's reason: "No such file or
// directory"), is a directory ("is a directory"), or holds more than
// kMaxInputFileSize bytes (read no further than that).
bool readInputFile(const std::string& Path, std::string& Text, std::string& Why);

// The same for a file that a plan names: anything but a regular file (a
// device, a FIFO, a directory, standard input) is refused before it is read.
bool readRegularInputFile(const std::string& Path, std::string& Text, std::string& Why);

// Opens the file at Path for a reader that takes it as it comes: Stream is
// then standard input ("-") or File. False, with Why as readInputFile says
// it, when it cannot be opened or is a directory.
bool openInputStream(const std::string& Path, std::ifstream& File, std::istream*& Stream, std::string& Why);

