// The command-line front end, end to end: standard output, exit status and
// the ROM file afterwards, for every kind of command line.
#include <algorithm>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "front_end_cases.h"

namespace {

using e2e::echo;
using e2e::hx;
using e2e::Workspace;

// Each case gets a Workspace of its own, so a run that rewrites the ROM or leaves a .dat file
// behind cannot affect the next case.
TEST(CommandLine, OutputStatusAndRomForEachKindOfLine) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  for (const front_end_cases::CommandLineRun& c : front_end_cases::commandLineRuns(rom)) {
    SCOPED_TRACE(c.Name);
    Workspace ws(rom.Image);
    std::vector<std::string> args = c.Args;
    // The ROM's path is known only once the Workspace exists, so the table writes "R" for it. Only
    // an argument that is exactly "R" is replaced, and this has to come before echo(args) builds
    // the expected output, which must hold the real path.
    for (std::string& a : args) {
      if (a == "R") a = ws.rom();
    }
    const auto result = ws.command(args, c.Input);
    EXPECT_EQ(result.out, echo(args) + front_end_cases::replaced(c.Out, "{CHECKSUM}", "rn64crc stand-in\n"));
    EXPECT_EQ(result.err, c.Err);
    // A process status keeps only the low eight bits, so a Result of -1 is expected as 255.
    EXPECT_EQ(result.exitCode, c.Result & 0xFF);
    // Compared as equality, so the case fails both when a run changes the ROM unannounced and when
    // an announced change does not happen. The .dat file is held to the same flag: it exists
    // exactly when the ROM changed.
    EXPECT_EQ(ws.romBytes() != rom.Image, c.ChangesRom);
    EXPECT_EQ(testing_support::fileExists(ws.file("Scene5_Map0.dat")) ||
                  testing_support::fileExists(ws.file("Scene5_Map1.dat")),
              c.ChangesRom);
  }
}

TEST(CommandLine, MissingRom) {
  Workspace ws(romgen::build(e2e::fixtureSpec()).Image);
  const auto result = ws.command({"-r", ws.file("none.z64"), "-s", "5"});
  // The arguments are echoed before the ROM is opened, so the echo comes first even when opening
  // fails.
  EXPECT_EQ(result.out, echo({"-r", ws.file("none.z64"), "-s", "5"}) + "Error opening ROM!\n");
  EXPECT_EQ(result.exitCode, 255);
}

TEST(CommandLine, ObjectsFromStandardInputOnAnAlternateHeaderWithFileTable) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  const auto& scene = rom.Scenes.at(5);
  const auto& map = scene.Maps[0];
  const auto& night = map.Alternates[0];
  Workspace ws(rom.Image);
  const uint32_t x = rom.DataEnd + 0x40;
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-h", "0", "-O", "2", "-i", hx(x), "-f"};
  // Both spellings are read as hexadecimal, with or without 0x, and each number is stored as two
  // big-endian bytes: abc becomes 0a bc and 0x7 becomes 00 07, the four bytes given to
  // expectedNewMap below.
  const auto result = ws.command(args, "abc\n0x7\n");
  EXPECT_EQ(result.out, echo(args) +
                            "Object #1 (Hexidecimal) : Object #2 (Hexidecimal) : "
                            "\nrn64crc stand-in\n\nSUCCESS! :D\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(testing_support::readText(ws.file("rn64crc.args")), "-u\n" + ws.rom() + "\n");

  const auto newMap = e2e::expectedNewMap(
      rom.Image, {map.Start, map.End, night.ObjectList, 2, 2, night.ObjectCommand, {0x0a, 0xbc, 0x00, 0x07}, x});
  const uint32_t n = static_cast<uint32_t>(newMap.size());
  // The whole image is compared, not just the new map, so a stray write anywhere in the ROM fails
  // the test.
  const std::vector<uint8_t> expected = e2e::expectedImage(rom, 5, 0, newMap, x, true);
  EXPECT_TRUE(ws.romBytes() == expected) << "the ROM file is not as the run must leave it";
  // The end offset is exclusive: a map of n bytes placed at x ends at x + n. The freed range is
  // the map's old place in the ROM, while the freed list is given relative to the map's start.
  EXPECT_EQ(testing_support::readText(ws.file("Scene5_Map0.dat")),
            "\nStart Offset : 0x" + hx(x) + "\nEnd Offset : 0x" + hx(x + n) + "\nHeader Offset in Map : 0x" +
                hx(night.Offset) + "\nFreed 0x" + hx(map.End - map.Start) + " bytes  of space at 0x" + hx(map.Start) +
                " in the full ROM.\nFreed 0x4 bytes of space in the map file at 0x" + hx(night.ObjectList) +
                " away from the start of the map\n");
}

TEST(CommandLine, RepeatedObjectNumberWritesNothing) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-O", "3"};
  // The repeat is of the first number, not the one just before, and all three prompts appear in
  // the output before the complaint, so the numbers are compared only after the last is read.
  const auto result = ws.command(args, "20\n21\n20\n");
  EXPECT_EQ(result.out, echo(args) +
                            "Object #1 (Hexidecimal) : Object #2 (Hexidecimal) : Object #3 (Hexidecimal) : "
                            "There seems to be a repeat of object 0x20!\n");
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_TRUE(ws.romBytes() == rom.Image);
  EXPECT_FALSE(testing_support::fileExists(ws.file("Scene5_Map0.dat")));

  // Standard input ending before every number is read refuses the run too.
  const auto cut = ws.command(args, "20\n");
  EXPECT_EQ(cut.exitCode, 255);
  EXPECT_TRUE(ws.romBytes() == rom.Image);
}

TEST(CommandLine, FileTableRunEndsWithAMatchingChecksum) {
  // With the real checksum program beside the tool, on an image whose
  // checksum words are stale, so that only the run can make them match.
  romgen::RomSpec plan = e2e::fixtureSpec();
  plan.ChecksumWords = false;
  const romgen::Rom rom = romgen::build(plan);
  Workspace ws(rom.Image, /*standInChecksum=*/false);
  const auto before = testing_support::runProcess({RN64CRC_EXE, ws.rom()});
  // An assertion that stops the test: if the words already matched, the status 0 at the end would
  // prove nothing about the run.
  ASSERT_EQ(before.exitCode, 1) << "the image's checksum words should be stale before the run";
  const auto result = ws.command({"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "3", "-f"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto after = testing_support::runProcess({RN64CRC_EXE, ws.rom()});
  EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
}

TEST(CommandLine, AnImageInAnotherByteOrderIsReadAsBeforeAndNamedOnStandardError) {
  // Standard output stays what it always was (the swapped words read as
  // big-endian point outside the image); standard error says why.
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  struct Row {
    const char* Order;
    size_t Group;  // bytes reversed together
  };
  for (const Row& row : {Row{"byte-swapped", 2}, Row{"little-endian", 4}}) {
    SCOPED_TRACE(row.Order);
    std::vector<uint8_t> image = rom.Image;
    // Reversing turns a leading 80 37 12 40 into 37 80 40 12 for groups of two and 40 12 37 80 for
    // groups of four. The bound leaves a tail shorter than a group as it is, so no reversal
    // reaches past the end.
    for (size_t at = 0; at + row.Group <= image.size(); at += row.Group) {
      std::reverse(image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(at + row.Group));
    }
    Workspace ws(image);
    const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-a"};
    const auto result = ws.command(args);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out.substr(0, echo(args).size()), echo(args));
    EXPECT_NE(result.out.find("lies outside the ROM image!"), std::string::npos) << result.out;
    EXPECT_EQ(e2e::systemWordsAsPosix(result.err),
              "mapgrow: " + ws.rom() + " is a " + row.Order +
                  " image: this command line and the dialogue take big-endian images only; the subcommands "
                  "(mapgrow info, add, ...) read all three byte orders\n");
    // The file must also keep its byte order, not be rewritten as big-endian.
    EXPECT_TRUE(ws.romBytes() == image);
  }
}

}  // namespace

namespace {

TEST(CommandLine, AnImageWithoutAByteOrderMarkIsStillReadAsBigEndian) {
  // The subcommands refuse a first word that is none of the three marks;
  // this form reads the image as it always did, and says nothing more.
  std::vector<uint8_t> image = romgen::build(e2e::fixtureSpec()).Image;
  // Only the first byte changes, so the scene and map data are intact and can still be read.
  image[0] = 0x7B;  // "{"
  Workspace ws(image);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-a"};
  const auto result = ws.command(args);
  // The status is the number printed, so 2 is this run's answer and not an error.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, echo(args) + "2\n");
  EXPECT_EQ(result.err, "");

  const auto info = ws.command({"info", ws.rom(), "5", "0"});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_EQ(info.out, "");
  EXPECT_EQ(info.err, "mapgrow: error: " + ws.rom() + ": not a cartridge image: it starts with 0x7B371240\n");
  EXPECT_TRUE(ws.romBytes() == image);
}

}  // namespace
