/*
 * Gives tests scratch directories that clean up after themselves, and reads and writes whole files
 * in one call. File streams are opened in binary mode, so bytes reach and leave the disk
 * untranslated. Text reading alone then consults the launcher setting to decide whether to
 * normalise line ends.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace testing_support {

TempDir::TempDir() {
  std::random_device entropy;
  std::mt19937_64 pick((static_cast<uint64_t>(entropy()) << 32) ^ entropy());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // Shifting by 16 leaves 48 bits, at most 12 hex digits, so the name takes 25 characters plus
    // the terminator and fits.
    std::snprintf(name, sizeof name, "mapgrow-test-%012llx", static_cast<unsigned long long>(pick() >> 16));
    std::error_code failed;
    // An existing directory yields false without an error, so a taken name leads to another draw
    // instead of a shared directory.
    if (std::filesystem::create_directory(base / name, failed) && !failed) {
      std::filesystem::permissions(base / name, std::filesystem::perms::owner_all, failed);
      path_ = (base / name).string();
      return;
    }
  }
  std::abort();
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Make everything removable again (tests change permissions).
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec;
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Setting permissions follows links, so links are skipped to keep targets outside the tree
    // untouched. The mode changes before the iterator descends into the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::permissions(it->path(), open, ignored);
  }
  fs::permissions(path_, open, ignored);
  fs::remove_all(path_, ignored);
}

bool fileExists(const std::string& path) {
  std::error_code failed;
  // The link itself is examined, so a dangling symlink counts as existing.
  return std::filesystem::symlink_status(path, failed).type() != std::filesystem::file_type::not_found && !failed;
}

const std::string& toolLauncher() {
  static const std::string launcher = MAPGROW_TOOL_LAUNCHER;
  return launcher;
}

std::string withoutCarriageReturns(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::string::size_type n = 0; n < text.size(); ++n) {
    // Only the CR directly before an LF goes: "a\r\r\nb" becomes "a\r\nb", and a CR ending the
    // text stays.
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

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, just like an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
