#include "test_support.h"

#include <fstream>
#include <iterator>

namespace testing_support {

CaptureStdout::CaptureStdout() : saved_(std::cout.rdbuf(out_.rdbuf())) {
  std::cout.flags(std::ios::dec | std::ios::skipws);
}

CaptureStdout::~CaptureStdout() {
  std::cout.rdbuf(saved_);
  std::cout.flags(std::ios::dec | std::ios::skipws);
}

FeedStdin::FeedStdin(const std::string& text) : in_(text), saved_(std::cin.rdbuf(in_.rdbuf())) {
  std::cin.clear();
  std::cin.flags(std::ios::dec | std::ios::skipws);
}

FeedStdin::~FeedStdin() {
  std::cin.rdbuf(saved_);
  std::cin.clear();
  std::cin.flags(std::ios::dec | std::ios::skipws);
}

const std::string& toolLauncher() {
  static const std::string launcher = MAPGROW_TOOL_LAUNCHER;
  return launcher;
}

std::string withoutCarriageReturns(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::string::size_type n = 0; n < text.size(); ++n) {
    if (text[n] == '\r' && n + 1 < text.size() && text[n + 1] == '\n') continue;
    lines += text[n];
  }
  return lines;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  return toolLauncher().empty() ? text : withoutCarriageReturns(text);
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace testing_support
