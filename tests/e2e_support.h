// Helpers for the tests that run the built tool over a synthetic ROM: a
// directory holding a copy of the tool (so its notes file lands there), the
// ROM, and the checksum program or a stand-in that records how it was
// started. The same tests run a Windows build's programs through a launcher
// (see testing_support::toolLauncher).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "synthetic_rom.h"
#include "test_support.h"

namespace e2e {

using testing_support::ProcessResult;
using testing_support::TempDir;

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
  ProcessResult talk(const std::string& answers) const {
    return testing_support::runProcess({tool_}, answers, dir_);
  }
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

// The expected image after the map at [start, end) with the list of Count
// entries of EntrySize bytes at file offset ListOff (command at CommandOff)
// gained Added (already laid out) and went to X.
struct ExpectedMove {
  uint32_t start, end;
  uint32_t listOff, count, entrySize;
  uint32_t commandOff;
  std::vector<uint8_t> added;
  uint32_t x;
};

// Builds the new map file as it must come out: the old map with its old list
// cleared, the command counting the new list and pointing at the old map's
// end, the old entries followed by the added ones.
inline std::vector<uint8_t> expectedNewMap(const std::vector<uint8_t>& image, const ExpectedMove& m) {
  std::vector<uint8_t> map(image.begin() + m.start, image.begin() + m.end);
  const uint32_t listBytes = m.count * m.entrySize;
  std::vector<uint8_t> list(map.begin() + m.listOff, map.begin() + m.listOff + listBytes);
  std::fill(map.begin() + m.listOff, map.begin() + m.listOff + listBytes, 0);
  list.insert(list.end(), m.added.begin(), m.added.end());
  const uint32_t size = m.end - m.start;
  map[m.commandOff + 1] = static_cast<uint8_t>(m.count + m.added.size() / m.entrySize);
  romgen::put32(map, m.commandOff + 4, 0x03000000u | size);
  map.insert(map.end(), list.begin(), list.end());
  return map;
}

// The whole image as a run that moved map Map of scene Scene to X must leave
// it: the old map cleared, the new map at X, the map's entry in the scene's
// map lists (main and alternate headers) naming it, and, when FileTable is
// set, its file table entry rewritten.
inline std::vector<uint8_t> expectedImage(const romgen::Rom& rom, int Scene, size_t Map,
                                          const std::vector<uint8_t>& NewMap, uint32_t X,
                                          bool FileTable) {
  const romgen::SceneLayout& scene = rom.Scenes.at(Scene);
  const romgen::MapLayout& map = scene.Maps.at(Map);
  const auto n = static_cast<uint32_t>(NewMap.size());
  std::vector<uint8_t> expected = rom.Image;
  std::fill(expected.begin() + map.Start, expected.begin() + map.End, 0);
  std::copy(NewMap.begin(), NewMap.end(), expected.begin() + X);
  std::vector<uint32_t> lists{scene.MapList};
  lists.insert(lists.end(), scene.AltMapLists.begin(), scene.AltMapLists.end());
  for (uint32_t list : lists) {
    const uint32_t entry = scene.Start + list + 8 * static_cast<uint32_t>(Map);
    romgen::put32(expected, entry, X);
    romgen::put32(expected, entry + 4, X + n);
  }
  if (FileTable) {
    const uint32_t entry = 0x12F70 + 16 * static_cast<uint32_t>(map.FileTableIndex);
    romgen::put32(expected, entry, X);
    romgen::put32(expected, entry + 4, X + n);
    romgen::put32(expected, entry + 8, X);
    romgen::put32(expected, entry + 12, 0);
  }
  return expected;
}

// Scene 5: map 0 with two actors and one object, and one alternate header;
// map 1 with one actor and no object list, and an alternate header without
// an actor list. The scene has one alternate header with its own map list.
// Scene 7: one plain map, the last file in the ROM.
inline romgen::RomSpec fixtureSpec() {
  romgen::RomSpec plan;
  romgen::SceneSpec five;
  five.AlternateHeaders = 1;
  romgen::MapSpec m0;
  m0.Main.Actors = {romgen::makeActor(0x0010, 0x0001, 1), romgen::makeActor(0x0011, 0x0002, 2)};
  m0.Main.Objects = {0x0003};
  romgen::MapHeaderSpec night;
  night.Actors = {romgen::makeActor(0x0020, 0x0003, 3)};
  night.Objects = {0x0003, 0x0015};
  m0.Alternates = {night};
  romgen::MapSpec m1;
  m1.Main.Actors = {romgen::makeActor(0x0030, 0x0000, 4)};
  m1.Main.HasObjectList = false;
  romgen::MapHeaderSpec noActors;
  noActors.HasActorList = false;
  noActors.Objects = {0x0007};
  m1.Alternates = {noActors};
  five.Maps = {m0, m1};
  plan.Scenes[5] = five;
  romgen::SceneSpec seven;
  romgen::MapSpec plain;
  plain.Main.Actors = {romgen::makeActor(0x0001, 0x0001, 5)};
  plain.Main.Objects = {0x0001};
  seven.Maps = {plain};
  plan.Scenes[7] = seven;
  plan.FreeTail = 0x20000;
  return plan;
}

}  // namespace e2e
