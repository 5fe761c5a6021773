// The text inputs of a run besides the ROM: a plan and the needs tables.
// Each is read whole, within a bound, from a file, a pipe or FIFO, or
// standard input ("-"); a directory or a file too large is refused.
#pragma once

#include <cstdint>
#include <string>

// The most a plan or a needs table may hold: 64 MiB.
constexpr uint64_t kMaxInputFileSize = uint64_t{64} << 20;

// Reads the whole of the file at Path into Text; "-" is standard input,
// and a pipe or FIFO is read as it is. False, with Why saying so, when the
// file cannot be opened or read (the system's reason: "No such file or
// directory"), is a directory ("is a directory"), or holds more than
// kMaxInputFileSize bytes (read no further than that).
bool readInputFile(const std::string& Path, std::string& Text, std::string& Why);
