#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "paths.h"

namespace {

// Reads Stream to its end into Text, refusing it once it passes the bound.
bool readBounded(std::istream& Stream, std::string& Text, std::string& Why) {
  std::vector<char> chunk(1 << 16);
  Text.clear();
  while (Stream) {
    Stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(Stream.gcount());
    if (Text.size() + got > kMaxInputFileSize) {
      Text.clear();
      Why = "it holds more than 64 MiB (" + std::to_string(kMaxInputFileSize) + " bytes), the most that is read";
      return false;
    }
    Text.append(chunk.data(), got);
  }
  if (Stream.bad()) {
    Text.clear();
    Why = "the file cannot be read";
    return false;
  }
  return true;
}

}  // namespace

bool readInputFile(const std::string& Path, std::string& Text, std::string& Why) {
  if (Path == "-") return readBounded(std::cin, Text, Why);
  // A directory is named as one (a stream would open some, then fail to
  // read them); anything else that cannot be opened is named in the C
  // library's words, the same on every system.
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::status(fileSystemPath(Path), failed);
  if (!failed && std::filesystem::is_directory(status)) {
    Why = "is a directory";
    return false;
  }
  errno = 0;
  std::ifstream file(fileSystemPath(Path), std::ios::binary);
  if (!file.is_open()) {
    Why = errno != 0 ? std::strerror(errno) : failed ? failed.message() : "the file cannot be opened";
    return false;
  }
  return readBounded(file, Text, Why);
}
