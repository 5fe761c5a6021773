#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "paths.h"
#include "regular_input.h"

namespace {

// Reads chunks from Read (the count read, 0 at the end, -1 on an error)
// into Text, refusing the text once it passes the bound.
bool readBounded(const std::function<int64_t(char*, size_t)>& Read, std::string& Text, std::string& Why) {
  std::vector<char> chunk(1 << 16);
  Text.clear();
  for (;;) {
    const int64_t got = Read(chunk.data(), chunk.size());
    if (got < 0) {
      Text.clear();
      Why = "the file cannot be read";
      return false;
    }
    if (got == 0) return true;
    if (Text.size() + static_cast<uint64_t>(got) > kMaxInputFileSize) {
      Text.clear();
      Why = tooLargeReason();
      return false;
    }
    Text.append(chunk.data(), static_cast<size_t>(got));
  }
}

bool readStream(std::istream& Stream, std::string& Text, std::string& Why) {
  return readBounded(
      [&](char* into, size_t size) -> int64_t {
        if (!Stream) return 0;
        Stream.read(into, static_cast<std::streamsize>(size));
        if (Stream.bad()) return -1;
        return Stream.gcount();
      },
      Text, Why);
}

}  // namespace

std::string tooLargeReason() {
  return "it holds more than 64 MiB (" + std::to_string(kMaxInputFileSize) + " bytes), the most that is read";
}

bool openInputStream(const std::string& Path, std::ifstream& File, std::istream*& Stream, std::string& Why) {
  if (Path == "-") {
    Stream = &std::cin;
    return true;
  }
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
  File.open(fileSystemPath(Path), std::ios::binary);
  if (!File.is_open()) {
    Why = errno != 0 ? std::strerror(errno) : failed ? failed.message() : "the file cannot be opened";
    return false;
  }
  Stream = &File;
  return true;
}

bool readInputFile(const std::string& Path, std::string& Text, std::string& Why) {
  std::ifstream file;
  std::istream* stream = nullptr;
  return openInputStream(Path, file, stream, Why) && readStream(*stream, Text, Why);
}

bool readRegularInputFile(const std::string& Path, std::string& Text, std::string& Why) {
  if (Path == "-") {
    Why = "is standard input, not a regular file";
    return false;
  }
  RegularInput file;
  if (!openRegularInput(Path, file, Why)) return false;
  const bool read = readBounded([&](char* into, size_t size) { return readRegularInput(file, into, size); }, Text, Why);
  closeRegularInput(file);
  return read;
}
