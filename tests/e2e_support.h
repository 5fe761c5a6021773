// Helpers for the tests that run the built tool over a synthetic ROM: a
// directory holding a copy of the tool (so its notes file lands there), the
// ROM, and the checksum program or a stand-in that records how it was
// started. The same tests run a Windows build's programs through a launcher
// (see testing_support::toolLauncher).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compressed_image.h"
#include "fixtures.h"
#include "rom_layout.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace e2e {

using testing_support::ProcessResult;
using testing_support::TempDir;

// ".exe" when the programs under test are Windows programs, "" otherwise:
// what the tool's and the checksum program's file names end with.
inline std::string exeSuffix() {
  const std::string tool = MAPGROW_EXE;
  return tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0 ? ".exe" : "";
}

// A path as a Windows program run by the launcher sees it: wine shows the
// host's file system as drive Z:, so "/tmp/x/y" is "Z:\tmp\x\y". Unchanged
// when there is no launcher.
inline std::string asToolSees(const std::string& path) {
  if (testing_support::toolLauncher().empty()) return path;
  std::string seen = "Z:" + path;
  for (char& c : seen) {
    if (c == '/') c = '\\';
  }
  return seen;
}

// Text the tool printed, with the system's words for a missing file in the
// POSIX wording. Under the launcher, wine words the reason its own way
// ("File not found."); the file the message names is what the tests compare.
inline std::string systemWordsAsPosix(std::string Text) {
  if (testing_support::toolLauncher().empty()) return Text;
  for (const char* words : {"File not found.", "Path not found."}) {
    const std::string found = words;
    for (size_t at = Text.find(found); at != std::string::npos; at = Text.find(found, at)) {
      Text.replace(at, found.size(), "No such file or directory");
    }
  }
  return Text;
}

// Today's classic sample (make_sample_rom --classic), built once: the
// image every golden and folder case was made from.
inline const romgen::Rom& sample() {
  static const romgen::Rom rom = romgen::build(romgen::classicSampleSpec());
  return rom;
}

#ifdef MAPGROW_GOLDEN_DIR
// The golden file's text; rewritten first from Actual when the environment
// has MAPGROW_UPDATE_GOLDEN.
inline std::string golden(const std::string& Name, const std::string& Actual) {
  const std::string path = std::string(MAPGROW_GOLDEN_DIR) + "/" + Name;
  if (std::getenv("MAPGROW_UPDATE_GOLDEN") != nullptr) testing_support::writeText(path, Actual);
  return testing_support::readText(path);
}
#endif

// The sample with compressible, code-like filler, and the same compressed
// as make_sample_rom --compressed writes it: every file after the file
// table's own compressed (those that do not shrink stay as they are).
inline const std::vector<uint8_t>& compressibleSample() {
  static const std::vector<uint8_t> image = [] {
    romgen::RomSpec plan = romgen::classicSampleSpec();
    plan.CompressibleFiller = true;
    return romgen::build(plan).Image;
  }();
  return image;
}
inline const std::vector<uint8_t>& compressedSample() {
  static const std::vector<uint8_t> image = [] {
    const std::vector<uint8_t>& plain = compressibleSample();
    std::vector<StoredEntry> entries;
    CompressRequest request;
    if (readStoredEntries(plain.data(), plain.size(), entries)) std::abort();
    for (const StoredEntry& entry : entries) {
      if (entry.present() && entry.Words.VirtualStart > FILE_TABLE_OFF) request.Entries.push_back(entry.Number);
    }
    request.Jobs = 2;
    CompressedImage result;
    if (compressImage(plain.data(), plain.size(), request, result)) std::abort();
    return result.Image;
  }();
  return image;
}

// A working directory with a copy of the tool, a ROM and a copy of either
// the real checksum program or its stand-in (tests/stand_ins), which writes
// its arguments, one per line, to rn64crc.args, prints "rn64crc stand-in"
// and exits with 0 (or the status given to standInExitsWith). The tool and
// the ROM lie in Folder, a directory inside the workspace's temporary
// directory, when one is named.
class Workspace {
 public:
  explicit Workspace(const std::vector<uint8_t>& image, bool standInChecksum = true,
                     const std::string& romName = "rom.z64", const std::string& folder = "")
      : dir_(folder.empty() ? top_.path() : top_.file(folder)), rom_(file(romName)) {
    if (!folder.empty()) std::filesystem::create_directory(dir_);
    // Copies, not links: the tool must run for an unprivileged user too,
    // whatever the permissions of the directory it was built in.
    tool_ = file("mapgrow" + exeSuffix());
    std::error_code failed;
    std::filesystem::copy_file(MAPGROW_EXE, tool_, failed);
    if (failed) std::abort();
    std::filesystem::copy_file(standInChecksum ? STAND_IN_EXE : RN64CRC_EXE, file("rn64crc" + exeSuffix()), failed);
    if (failed) std::abort();
    if (!romgen::saveImage(rom_, image)) std::abort();
  }

  const std::string& dir() const { return dir_; }
  const std::string& tool() const { return tool_; }
  const std::string& rom() const { return rom_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<uint8_t> romBytes() const { return romgen::loadImage(rom_); }
  // The path of file Name beside the tool as the tool itself names it in
  // what it prints (its own directory followed by Name): file(Name), or
  // under the launcher the same path as a Windows program sees it.
  std::string besideTool(const std::string& name) const { return asToolSees(file(name)); }
  // Makes the checksum stand-in exit with Status after doing its work.
  void standInExitsWith(int status) const {
    testing_support::writeText(file("rn64crc.status"), std::to_string(status) + "\n");
  }

  // The dialogue, with the given answers on standard input.
  ProcessResult talk(const std::string& answers) const { return testing_support::runProcess({tool_}, answers, dir_); }
  // The command line: the arguments after the tool's path.
  ProcessResult command(const std::vector<std::string>& args, const std::string& input = "") const {
    std::vector<std::string> argv{tool_};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::runProcess(argv, input, dir_);
  }

 private:
  TempDir top_;
  std::string dir_;
  std::string rom_;
  std::string tool_;
};

// Arguments with "R" standing for the workspace's ROM and "O" for out.z64
// in it.
inline std::vector<std::string> expand(const Workspace& Ws, std::vector<std::string> Args) {
  for (std::string& a : Args) {
    if (a == "R") a = Ws.rom();
    if (a == "O") a = Ws.file("out.z64");
  }
  return Args;
}

}  // namespace e2e
