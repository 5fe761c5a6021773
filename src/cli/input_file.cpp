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
std::optional<Refusal> readBounded(const std::function<int64_t(char*, size_t)>& Read, std::string& Text) {
  std::vector<char> chunk(1 << 16);
  Text.clear();
  for (;;) {
    const int64_t got = Read(chunk.data(), chunk.size());
    if (got < 0) {
      Text.clear();
      return refusalOf("the file cannot be read");
    }
    if (got == 0) return std::nullopt;
    if (Text.size() + static_cast<uint64_t>(got) > kMaxInputFileSize) {
      Text.clear();
      return refusalOf(tooLargeReason());
    }
    Text.append(chunk.data(), static_cast<size_t>(got));
  }
}

std::optional<Refusal> readStream(std::istream& Stream, std::string& Text) {
  return readBounded(
      [&](char* Into, size_t Size) -> int64_t {
        if (!Stream) return 0;
        Stream.read(Into, static_cast<std::streamsize>(Size));
        if (Stream.bad()) return -1;
        return Stream.gcount();
      },
      Text);
}

}  // namespace

std::string tooLargeReason() {
  return "it holds more than 64 MiB (" + std::to_string(kMaxInputFileSize) + " bytes), the most that is read";
}

std::optional<Refusal> openInputStream(const std::string& Path, std::ifstream& File, std::istream*& Stream) {
  if (Path == "-") {
    Stream = &std::cin;
    return std::nullopt;
  }
  // A directory is named as one (a stream would open some, then fail to
  // read them); anything else that cannot be opened is named in the C
  // library's words, the same on every system.
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::status(fileSystemPath(Path), failed);
  if (!failed && std::filesystem::is_directory(status)) {
    return refusalOf("is a directory");
  }
  errno = 0;
  File.open(fileSystemPath(Path), std::ios::binary);
  if (!File.is_open()) {
    return refusalOf(errno != 0 ? std::strerror(errno) : failed ? failed.message() : "the file cannot be opened");
  }
  Stream = &File;
  return std::nullopt;
}

std::optional<Refusal> readInputFile(const std::string& Path, std::string& Text) {
  std::ifstream file;
  std::istream* stream = nullptr;
  if (std::optional<Refusal> unopened = openInputStream(Path, file, stream)) return unopened;
  return readStream(*stream, Text);
}

std::optional<Refusal> readRegularInputFile(const std::string& Path, std::string& Text) {
  if (Path == "-") {
    return refusalOf("is standard input, not a regular file");
  }
  RegularInput file;
  if (std::optional<Refusal> unopened = openRegularInput(Path, file)) return unopened;
  std::optional<Refusal> unread =
      readBounded([&](char* Into, size_t Size) { return readRegularInput(file, Into, Size); }, Text);
  closeRegularInput(file);
  return unread;
}
