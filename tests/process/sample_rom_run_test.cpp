// Runs the built make_sample_rom: its help, its size option and refusals,
// the classic sample it still writes, and the new sample checked by the
// tool itself, plain and compressed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rom_layout.h"
#include "synthetic_rom.h"
#include "test_support.h"

// Only where this build's own sample builder is built (not when the tests
// run a Windows build's programs).
#ifdef MAKE_SAMPLE_ROM_EXE

namespace {

using Image = std::vector<uint8_t>;
using testing_support::fileExists;
using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

// Runs the sample builder as a process inside a temporary directory, so the relative output names
// in the tests land there. The files it writes are compared byte for byte with images romgen
// builds inside the test, or handed to mapgrow check. Refused command lines must leave no output
// file behind.
ProcessResult makeSample(const TempDir& Dir, std::vector<std::string> Args) {
  Args.insert(Args.begin(), MAKE_SAMPLE_ROM_EXE);
  return runProcess(Args, "", Dir.path());
}

TEST(MakeSampleRom, HelpPrintsTheUsageAndWritesNothing) {
  TempDir dir;
  for (const char* word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    const ProcessResult run = makeSample(dir, {word});
    EXPECT_EQ(run.exitCode, 0);
    // Finding the text at position 0 makes this a test of how the output begins.
    EXPECT_EQ(run.out.rfind("usage: make_sample_rom [--classic] [--compressed] [--size MIB] OUTPUT\n", 0), 0u)
        << run.out;
    // The two leading spaces match the list of options and not the usage line, where each option
    // follows a bracket.
    for (const char* option : {"--classic", "--compressed", "--size MIB", "--help"}) {
      EXPECT_NE(run.out.find(std::string("  ") + option), std::string::npos) << option;
    }
    EXPECT_EQ(run.err, "");
    // If the option were taken for an output name, a file called --help or -h would appear.
    EXPECT_FALSE(fileExists(dir.file(word)));
  }
}

TEST(MakeSampleRom, SizePadsTheSampleWithZerosToWholeMebibytes) {
  TempDir dir;
  ASSERT_EQ(makeSample(dir, {"plain.z64"}).exitCode, 0);
  const Image plain = romgen::loadImage(dir.file("plain.z64"));
  EXPECT_EQ(plain, romgen::build(romgen::sampleSpec()).Image);
  // The smallest and the largest size accepted. Both runs write padded.z64, so the second also has
  // to replace an existing file.
  for (const char* mib : {"12", "64"}) {
    SCOPED_TRACE(mib);
    const ProcessResult run = makeSample(dir, {"--size", mib, "padded.z64"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image padded = romgen::loadImage(dir.file("padded.z64"));
    // A shift by 20 turns MiB into bytes: 12 becomes 0xc00000. The size is settled first because
    // std::equal below reads plain.size() bytes of padded without checking its end.
    ASSERT_EQ(padded.size(), static_cast<size_t>(std::stoul(mib)) << 20);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), padded.begin()));
    EXPECT_TRUE(std::all_of(padded.begin() + static_cast<long>(plain.size()), padded.end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_NE(run.out.find(std::string("0x") + (std::string(mib) == "12" ? "c00000" : "4000000") + " bytes"),
              std::string::npos)
        << run.out;
  }
}

TEST(MakeSampleRom, RefusesBadCommandLinesAndWritesNothing) {
  struct Case {
    std::vector<std::string> Args;
    std::string Says;
  };
  // 11 and 65 lie just outside the accepted range. 0x10 would be 16, inside it, but only plain
  // decimal digits are taken.
  const std::vector<Case> cases = {
      {{"--size", "11", "out.z64"}, "from 12 to 64, not '11'"},
      {{"--size", "65", "out.z64"}, "from 12 to 64, not '65'"},
      {{"--size", "0x10", "out.z64"}, "not '0x10'"},
      {{"--size", "-12", "out.z64"}, "not '-12'"},
      {{"--size", "", "out.z64"}, "not ''"},
      {{"out.z64", "--size"}, "--size needs a number of MiB"},
      {{"--sizes", "out.z64"}, "unknown option '--sizes'"},
      {{"out.z64", "other.z64"}, "one output file only, not also 'other.z64'"},
      {{}, "no output file given"},
      {{"--classic"}, "no output file given"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so a file written by one can't be blamed on another.
    TempDir dir;
    std::string line;
    // The brackets keep an empty argument visible in the trace, as in [--size] [] [out.z64].
    for (const std::string& arg : c.Args) line += " [" + arg + "]";
    SCOPED_TRACE(line);
    const ProcessResult run = makeSample(dir, c.Args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("make_sample_rom: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.Says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: make_sample_rom"), std::string::npos);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fileExists(dir.file("out.z64")));
    EXPECT_FALSE(fileExists(dir.file("other.z64")));
  }
}

TEST(MakeSampleRom, ClassicIsTheEarlierSampleAndDiffersFromTheNewOne) {
  TempDir dir;
  ASSERT_EQ(makeSample(dir, {"--classic", "classic.z64"}).exitCode, 0);
  const Image classic = romgen::loadImage(dir.file("classic.z64"));
  EXPECT_EQ(classic, romgen::build(romgen::classicSampleSpec()).Image);
  // Without this, the check above would also pass if both specs built the same image.
  EXPECT_NE(classic, romgen::build(romgen::sampleSpec()).Image);
}

// The entries in use of an image's file table: virtual start and end.
std::vector<std::pair<uint32_t, uint32_t>> fileEntries(const Image& Rom) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
    // An entry counts as unused when its virtual end is 0. The start can't decide it, because the
    // first entry in use starts at 0.
    if (romgen::get32(Rom, at + 4) == 0) continue;
    // Only the virtual range is kept. The physical addresses in the entry's other two words may
    // differ once files are compressed, and would spoil the comparison between the images.
    entries.emplace_back(romgen::get32(Rom, at), romgen::get32(Rom, at + 4));
  }
  return entries;
}

TEST(MakeSampleRom, TheNewSampleChecksCleanPlainAndCompressedInTheSameFileOrder) {
  TempDir dir;
  ASSERT_EQ(makeSample(dir, {"plain.z64"}).exitCode, 0);
  const ProcessResult compressed = makeSample(dir, {"--compressed", "compressed.z64"});
  ASSERT_EQ(compressed.exitCode, 0) << compressed.err;
  for (const char* name : {"plain.z64", "compressed.z64"}) {
    SCOPED_TRACE(name);
    const ProcessResult check = runProcess({MAPGROW_EXE, "check", dir.file(name)});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "clean: no findings\n");
  }
  // The compressed image's entries name the same virtual ranges in the
  // same order, the cartridge's first three among them.
  const auto plain = fileEntries(romgen::loadImage(dir.file("plain.z64")));
  const auto packed = fileEntries(romgen::loadImage(dir.file("compressed.z64")));
  // Comparing whole vectors checks the order as well as the ranges, so the checks on plain below
  // hold for the compressed image too.
  EXPECT_EQ(packed, plain);
  ASSERT_GE(plain.size(), 3u);
  // The first three entries join without a gap: 0 to 0x1060, from there to the file table, then an
  // entry starting at the table itself.
  EXPECT_EQ(plain[0], std::make_pair(0u, 0x1060u));
  EXPECT_EQ(plain[1], std::make_pair(0x1060u, FILE_TABLE_OFF));
  EXPECT_EQ(plain[2].first, FILE_TABLE_OFF);
}

}  // namespace

#endif  // MAKE_SAMPLE_ROM_EXE
