// The synthetic images the tests share, and the images a finished edit must
// leave, stated apart from the tool's own code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "checksum.h"
#include "run_records.h"
#include "synthetic_rom.h"

namespace e2e {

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

// The bytes of a buffer (none when it has no block).
inline std::vector<uint8_t> snapshot(const DynamicArray& Buffer) {
  if (Buffer.getAddress() == nullptr) return {};
  return std::vector<uint8_t>(Buffer.getAddress(), Buffer.getAddress() + Buffer.getSIZE());
}

// The checksum words travel with the edit: when the file table is fixed, or
// the edit changed a byte of the checksummed area, the words at 0x10 are the
// checksum of the edited image (unknown boot code summed as 6105).
inline std::vector<uint8_t> withChecksumWords(const std::vector<uint8_t>& Before, std::vector<uint8_t> After,
                                              bool FileTable) {
  const bool changed =
      !std::equal(Before.begin() + CHECKSUM_START, Before.begin() + CHECKSUM_END, After.begin() + CHECKSUM_START);
  if (!FileTable && !changed) return After;
  DynamicArray image(static_cast<unsigned>(After.size()));
  std::copy(After.begin(), After.end(), image.getAddress());
  BootVariant variant = BootVariant::Unknown;
  detectBootVariant(image, variant);
  if (variant == BootVariant::Unknown) variant = BootVariant::V6105;
  Checksum sum{};
  computeChecksum(image, variant, sum);
  romgen::put32(After, CRC1_OFF, sum.CRC1);
  romgen::put32(After, CRC2_OFF, sum.CRC2);
  return After;
}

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
                                          const std::vector<uint8_t>& NewMap, uint32_t X, bool FileTable) {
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
  return withChecksumWords(rom.Image, expected, FileTable);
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
