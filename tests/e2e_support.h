// Helpers for the tests that run the built tool over a synthetic ROM: a
// directory holding a link to the tool (so its notes file lands there), the
// ROM, and a stand-in checksum program that records how it was started.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace e2e {

using testing_support::ProcessResult;
using testing_support::TempDir;

// The line the command line echoes first: every argument followed by a
// blank, then a line feed.
inline std::string echo(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += a + " ";
  return line + "\n";
}

// Lower-case hexadecimal without prefix.
inline std::string hx(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// As the console shows a number in hexadecimal with the prefix on: 0 bare.
inline std::string px(uint32_t value) { return value == 0 ? "0" : "0x" + hx(value); }

// Bytes as the detailed reports show raw commands and list entries: each in
// hexadecimal, right-aligned in three characters, then a line feed.
inline std::string row(const std::vector<uint8_t>& bytes, uint32_t off, uint32_t count) {
  std::string text;
  for (uint32_t k = 0; k < count; ++k) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%3x", bytes.at(off + k));
    text += cell;
  }
  return text + "\n";
}

// The commands of a header before its end command, one row each.
inline std::string headerRows(const std::vector<uint8_t>& image, uint32_t start) {
  std::string text;
  for (uint32_t at = start; image.at(at) != 0x14; at += 8) text += row(image, at, 8);
  return text;
}

// A working directory with the tool, a ROM and (optionally) a stand-in for
// the checksum program that writes its arguments, one per line, to
// rn64crc.args and prints "rn64crc stand-in".
class Workspace {
 public:
  explicit Workspace(const std::vector<uint8_t>& image, bool standInChecksum = true,
                     const std::string& romName = "rom.z64")
      : rom_(dir_.file(romName)) {
    // A copy, not a link: the tool must run for an unprivileged user too,
    // whatever the permissions of the directory it was built in.
    tool_ = dir_.file("mapgrow");
    std::error_code failed;
    std::filesystem::copy_file(MAPGROW_EXE, tool_, failed);
    if (failed) std::abort();
    if (standInChecksum) {
      testing_support::writeText(dir_.file("rn64crc"),
                                 "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/rn64crc.args\"\n"
                                 "echo 'rn64crc stand-in'\n");
      chmod(dir_.file("rn64crc").c_str(), 0755);
    } else if (symlink(RN64CRC_EXE, dir_.file("rn64crc").c_str()) != 0) {
      std::abort();
    }
    if (!romgen::saveImage(rom_, image)) std::abort();
  }

  const std::string& dir() const { return dir_.path(); }
  const std::string& tool() const { return tool_; }
  const std::string& rom() const { return rom_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::vector<uint8_t> romBytes() const { return romgen::loadImage(rom_); }

  // The dialogue, with the given answers on standard input.
  ProcessResult talk(const std::string& answers) const {
    return testing_support::runProcess({tool_}, answers, dir_.path());
  }
  // The command line: the arguments after the tool's path.
  ProcessResult command(const std::vector<std::string>& args, const std::string& input = "") const {
    std::vector<std::string> argv{tool_};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::runProcess(argv, input, dir_.path());
  }

 private:
  TempDir dir_;
  std::string rom_;
  std::string tool_;
};

}  // namespace e2e
