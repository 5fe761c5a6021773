// The subcommands' command line as a script meets it, end to end on the
// sample ROM: an output that is the ROM itself, the file table fix by
// default, compressed images, the hint for a first word that is no command,
// file names in messages, and the examples the help texts give. What is a
// usage error (exit 2) and what a refusal (exit 1) of a value or a number,
// neither changing a file, are cases in tests/cli/ (usage_*, add_*, info_*).
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bps_by_hand.h"
#include "e2e_support.h"
#include "rom_layout.h"

namespace {

using e2e::Workspace;
using testing_support::fileExists;
using testing_support::readText;

using e2e::sample;

std::string hexUpperText(uint32_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", Value);
  return text;
}

using e2e::expand;

std::vector<std::string> linesOf(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Nothing was written: the ROM is as it was, and there is no output file
// and no notes record beside either.
void expectNothingWritten(const Workspace& Ws, const std::vector<uint8_t>& Before) {
  EXPECT_TRUE(Ws.romBytes() == Before) << "the ROM was changed";
  EXPECT_FALSE(fileExists(Ws.file("out.z64")));
  for (const auto& entry : std::filesystem::directory_iterator(Ws.dir())) {
    EXPECT_NE(entry.path().extension(), ".dat") << "a notes record was written: " << entry.path();
  }
}

const std::string kAddUsage = "mapgrow: error: see 'mapgrow add --help'\n";

std::vector<std::string> addArgs(std::vector<std::string> More) {
  std::vector<std::string> args{"add", "R", "--scene", "5", "--map", "0"};
  args.insert(args.end(), More.begin(), More.end());
  return args;
}

// An output file that is the ROM itself, under any name, is refused: the
// edit in place is asked for without --output. The same path and another
// spelling of it are cases in tests/cli/ (usage_output_is_the_rom*); here
// the links made to the ROM.
TEST(SubcommandArgs, AnOutputThatIsTheRomItself) {
  const std::vector<uint8_t>& image = sample().Image;
  struct Case {
    const char* Name;
    std::string (*Make)(const Workspace& Ws);  // makes the output's name
  };
  const std::vector<Case> cases = {
      {"a hard link",
       [](const Workspace& Ws) {
         const std::string link = Ws.file("hard.z64");
         std::filesystem::create_hard_link(Ws.rom(), link);
         return link;
       }},
      {"a symbolic link",
       [](const Workspace& Ws) {
         const std::string link = Ws.file("soft.z64");
         std::filesystem::create_symlink(Ws.rom(), link);
         return link;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(image);
    const std::string output = c.Make(ws);
    for (const bool dry : {false, true}) {
      std::vector<std::string> args{"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "1", "--output", output};
      if (dry) args.push_back("--dry-run");
      const auto result = ws.command(args);
      EXPECT_EQ(result.err, "mapgrow: error: --output \"" + output +
                                "\" is the ROM itself; leave --output out to edit it in place\n" + kAddUsage);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_TRUE(ws.romBytes() == image);
      EXPECT_FALSE(fileExists(ws.rom() + ".Scene5_Map0.dat"));
    }
  }
  // A file of its own with the same bytes is another file.
  Workspace ws(image);
  ASSERT_TRUE(romgen::saveImage(ws.file("copy.z64"), image));
  const auto copy =
      ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "1", "--output", ws.file("copy.z64")});
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_TRUE(ws.romBytes() == image);
  EXPECT_FALSE(romgen::loadImage(ws.file("copy.z64")) == image);
}

// ------------------------------------------------------------ file table

uint32_t mapListStart(const std::vector<uint8_t>& Image, int Scene) {
  const romgen::SceneLayout& scene = sample().Scenes.at(Scene);
  return romgen::get32(Image, scene.Start + scene.MapList);
}

// Without a flag the edit repairs the map's file table entry; with
// --keep-file-table it leaves it stale, and a later edit that would move
// that map is refused, dry run or not, before anything is written.
TEST(SubcommandArgs, TheFileTableFixIsTheDefault) {
  const romgen::Rom& rom = sample();
  const romgen::MapLayout& map = rom.Scenes.at(12).Maps.at(0);
  const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * static_cast<uint32_t>(map.FileTableIndex);

  Workspace fixed(rom.Image);
  const auto byDefault = fixed.command({"add", fixed.rom(), "--scene", "12", "--map", "0", "--actors", "1"});
  ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
  EXPECT_NE(byDefault.out.find(", file table entry fixed, checksum words updated; "), std::string::npos);
  const uint32_t movedTo = mapListStart(fixed.romBytes(), 12);
  EXPECT_NE(movedTo, map.Start);
  EXPECT_EQ(romgen::get32(fixed.romBytes(), entry), movedTo);
  EXPECT_EQ(fixed.command({"check", fixed.rom()}).exitCode, 0);

  Workspace kept(rom.Image);
  const auto dry = kept.command(
      {"add", kept.rom(), "--scene", "12", "--map", "0", "--actors", "1", "--keep-file-table", "--dry-run"});
  EXPECT_NE(dry.out.find("\nfile table:      left as it is (--keep-file-table)\n"), std::string::npos) << dry.out;
  ASSERT_EQ(
      kept.command({"add", kept.rom(), "--scene", "12", "--map", "0", "--actors", "1", "--keep-file-table"}).exitCode,
      0);
  const std::vector<uint8_t> stale = kept.romBytes();
  EXPECT_EQ(romgen::get32(stale, entry), map.Start) << "--keep-file-table changed the entry";
  EXPECT_EQ(kept.command({"check", kept.rom()}).exitCode, 1);
  const uint32_t start = mapListStart(stale, 12);
  const uint32_t end = romgen::get32(stale, rom.Scenes.at(12).Start + rom.Scenes.at(12).MapList + 4);
  const std::string notes = readText(kept.rom() + ".Scene12_Map0.dat");

  // Moving the map again would lose the trace of its entry.
  const std::string elsewhere = e2e::hx(rom.DataEnd + 0x400);
  const std::string refusal = "mapgrow: error: map 0 of scene 12 (" + hexUpperText(start) + "-" + hexUpperText(end) +
                              ") has no file table entry (none starts at " + hexUpperText(start) +
                              "): an earlier edit left the file table stale; 'mapgrow check --fix-file-table " +
                              kept.rom() + "' can repair it (or edit with --keep-file-table)\n";
  for (const std::vector<std::string>& more : {std::vector<std::string>{"--offset", elsewhere},
                                               {"--offset", elsewhere, "--dry-run"},
                                               {"--offset", elsewhere, "--fix-file-table"},
                                               {"--offset", elsewhere, "--output", kept.file("out.z64")}}) {
    std::vector<std::string> args{"add", kept.rom(), "--scene", "12", "--map", "0", "--object", "9"};
    args.insert(args.end(), more.begin(), more.end());
    SCOPED_TRACE(args.back());
    const auto result = kept.command(args);
    EXPECT_EQ(result.err, refusal);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(kept.romBytes() == stale);
    EXPECT_FALSE(fileExists(kept.file("out.z64")));
    EXPECT_EQ(readText(kept.rom() + ".Scene12_Map0.dat"), notes) << "a refused edit wrote a notes record";
  }
  // The map is the last thing in the image now: grown where it is, it keeps
  // its start, and the edit is not refused. Edited with --keep-file-table,
  // a move is made too.
  const auto inPlace = kept.command({"add", kept.rom(), "--scene", "12", "--map", "0", "--object", "9", "--dry-run"});
  EXPECT_EQ(inPlace.exitCode, 0) << inPlace.err;
  const auto moved = kept.command(
      {"add", kept.rom(), "--scene", "12", "--map", "0", "--object", "9", "--offset", elsewhere, "--keep-file-table"});
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_EQ(mapListStart(kept.romBytes(), 12), rom.DataEnd + 0x400);
}

// ------------------------------------------------------------ compressed

// Entry Number stored compressed: its physical end half way through.
void compressEntry(std::vector<uint8_t>& Image, uint32_t Number) {
  const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  const uint32_t start = romgen::get32(Image, at), end = romgen::get32(Image, at + 4);
  if (end > start) romgen::put32(Image, at + 12, romgen::get32(Image, at + 8) + (end - start) / 2);
}

// Every entry stored compressed as above, and entry 0's stored range a
// stream's magic in the free tail, which makes the image compressed.
void compressEveryEntry(std::vector<uint8_t>& Image) {
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) compressEntry(Image, e);
  const auto tail = static_cast<uint32_t>(Image.size() - 0x10);
  romgen::put32(Image, tail, 0x59617A30);  // "Yaz0"
  romgen::put32(Image, FILE_TABLE_OFF + 8, tail);
  romgen::put32(Image, FILE_TABLE_OFF + 12, tail + 0x10);
}

TEST(SubcommandArgs, CompressedImagesAreRefusedBeforeAnythingIsWritten) {
  const romgen::Rom& rom = sample();
  const romgen::MapLayout& map = rom.Scenes.at(5).Maps.at(0);
  std::vector<uint8_t> whole = rom.Image;
  compressEveryEntry(whole);
  std::vector<uint8_t> own = rom.Image;
  compressEntry(own, static_cast<uint32_t>(map.FileTableIndex));
  struct Case {
    const char* Name;
    const std::vector<uint8_t>* Image;
    std::string Line;  // "<rom>" for the ROM's path
  };
  const std::vector<Case> cases = {
      {"the image, malformed", &whole, "<rom>: the compressed image cannot be read"},
      {"the map's own file", &own,
       "map 0 of scene 5 (" + hexUpperText(map.Start) + "-" + hexUpperText(map.End) +
           "): its file is stored compressed in <rom>; the image must be decompressed first"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& more : {std::vector<std::string>{"--actors", "1"},
                                                 {"--object", "77", "--dry-run"},
                                                 {"--actor", "8", "--keep-file-table", "--output", "O"}}) {
      SCOPED_TRACE(std::string(c.Name) + " " + more.front() + " " + more.back());
      Workspace ws(*c.Image);
      std::vector<std::string> args = expand(ws, addArgs(more));
      const auto result = ws.command(args);
      std::string line = c.Line;
      line.replace(line.find("<rom>"), 5, ws.rom());
      EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), "mapgrow: error: " + line + "\n");
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exitCode, 1);
      expectNothingWritten(ws, *c.Image);
    }
  }
  // Another map of the image whose one map entry is compressed is edited.
  Workspace ws(own);
  const auto other = ws.command({"add", ws.rom(), "--scene", "12", "--map", "0", "--actors", "1"});
  EXPECT_EQ(other.exitCode, 0) << other.err;
}

// ------------------------------------------------ the first word

// The words of the commands, as the help lists them.
std::vector<std::string> commandNames() {
  Workspace ws(sample().Image);
  const std::vector<std::string> lines = linesOf(ws.command({"--help"}).out);
  std::vector<std::string> names;
  auto at = std::find(lines.begin(), lines.end(), "Subcommands:");
  for (++at; at < lines.end() && at->rfind("  ", 0) == 0; ++at) {
    names.push_back(at->substr(2, at->find(' ', 2) - 2));
  }
  return names;
}

// A first word that is neither a command nor an option of the positional
// form: the positional form runs as it always did (its echo line and exit
// status), and standard error names the word and the commands.
TEST(SubcommandArgs, AFirstWordThatIsNoCommandGetsAHint) {
  const std::vector<std::string> names = commandNames();
  ASSERT_EQ(names, (std::vector<std::string>{"info", "room", "add", "remove", "set", "apply", "check", "patch",
                                             "decompress", "compress"}));
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  struct Case {
    std::vector<std::string> Args;
    bool Hint;
    std::string Shown;  // the word as the hint shows it
  };
  const std::vector<Case> cases = {
      {{"inof", "R"}, true, "inof"},
      {{"help"}, true, "help"},
      {{"-v"}, true, "-v"},
      {{"--json", "R"}, true, "--json"},
      {{"Info", "R", "5"}, true, "Info"},
      {{"-R", "R", "-s", "5"}, true, "-R"},
      {{"in\x1b[2Jfo", "R"}, true, "in\\x1b[2Jfo"},
      {{"ad\nd", "R"}, true, "ad\\nd"},
      {{""}, true, ""},
      // The positional form's own options, by their first two characters.
      {{"-r", "R", "-s", "5"}, false, ""},
      {{"-rom", "R", "-s", "5"}, false, ""},
      {{"-s", "5"}, false, ""},
      {{"-h", "x"}, false, ""},
      {{"-f"}, false, ""},
  };
  for (const Case& c : cases) {
    Workspace ws(sample().Image);
    const std::vector<std::string> args = expand(ws, c.Args);
    SCOPED_TRACE(c.Args.front());
    const auto result = ws.command(args);
    EXPECT_EQ(result.err,
              c.Hint ? "mapgrow: '" + c.Shown + "' is not a command (" + list + "); see mapgrow --help\n" : "");
    // The positional form: the echo line, then what it printed before.
    const bool countsMaps = c.Args.size() == 4 && (c.Args.front() == "-r" || c.Args.front() == "-rom");
    EXPECT_EQ(result.out, e2e::echo(args) + (countsMaps ? "3\n" : ""));
    EXPECT_EQ(result.exitCode, countsMaps ? 3 : 255);
    EXPECT_TRUE(ws.romBytes() == sample().Image);
  }
}

// ------------------------------------------------------- file names

// Control characters in a file name are shown escaped in every message:
// error lines, the result line and the notes record.
TEST(SubcommandArgs, FileNamesInMessagesShowControlCharactersEscaped) {
  if (!testing_support::toolLauncher().empty()) GTEST_SKIP() << "Windows names hold no control characters";
  const romgen::Rom& rom = sample();
  Workspace ws(rom.Image, true, "r\x1b[31m\n.z64");
  const std::string shown = ws.dir() + "/r\\x1b[31m\\n.z64";
  const auto missing = ws.command({"add", ws.file("no\tne.z64"), "--scene", "5", "--map", "0", "--actors", "1"});
  EXPECT_EQ(missing.err, "mapgrow: error: " + ws.dir() + "/no\\tne.z64: No such file or directory\n");
  EXPECT_EQ(missing.exitCode, 1);

  const auto added = ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "1"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out.substr(added.out.find("; wrote ")), "; wrote " + shown + "\n");
  const std::vector<std::string> record = linesOf(readText(ws.rom() + ".Scene5_Map0.dat"));
  ASSERT_GE(record.size(), 2u);
  EXPECT_EQ(record[1], "ROM : r\\x1b[31m\\n.z64");

  // A refusal that names the ROM.
  std::vector<uint8_t> image = rom.Image;
  compressEveryEntry(image);
  ASSERT_TRUE(romgen::saveImage(ws.rom(), image));
  const auto compressed = ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "1"});
  EXPECT_EQ(compressed.err.substr(0, compressed.err.find('\n') + 1),
            "mapgrow: error: " + shown + ": the compressed image cannot be read\n");
  // A usage error that echoes an argument.
  const auto usage = ws.command({"add", ws.rom(), "--scene", "5\x1b", "--map", "0", "--actors", "1"});
  EXPECT_EQ(usage.err, "mapgrow: error: --scene: \"5\\x1b\" is not a decimal number\n" + kAddUsage);
}

// ------------------------------------------------------ help examples

// The compressed sample's decompressed image.
const std::vector<uint8_t>& decompressedSample() {
  static const std::vector<uint8_t> image = [] {
    DecompressedImage result;
    const std::vector<uint8_t>& packed = e2e::compressedSample();
    if (decompressImage(packed.data(), packed.size(), result)) std::abort();
    return result.Image;
  }();
  return image;
}

// Every example line of every help text ("  mapgrow ..." up to two blanks
// before its explanation) runs on a fresh copy of the sample ROM, given for
// the example's game.z64.
TEST(SubcommandArgs, EveryHelpExampleRunsOnTheSample) {
  std::vector<std::vector<std::string>> helps{{"--help"}};
  for (const std::string& name : commandNames()) helps.push_back({name, "--help"});
  size_t examples = 0;
  for (const auto& help : helps) {
    // The examples of decompress run on the compressed sample, those of
    // compress on its decompressed image, with it as their original.
    const bool decompress = help.front() == "decompress", compress = help.front() == "compress";
    const std::vector<uint8_t>& image = decompress ? e2e::compressedSample()
                                        : compress ? decompressedSample()
                                                   : sample().Image;
    Workspace ws(sample().Image);
    const auto text = ws.command(help);
    ASSERT_EQ(text.exitCode, 0);
    size_t own = 0;
    for (const std::string& line : linesOf(text.out)) {
      if (line.rfind("  mapgrow ", 0) != 0) continue;
      const std::string command = line.substr(2, line.find("  ", 2) - 2);
      SCOPED_TRACE(command);
      Workspace fresh(image);
      ASSERT_TRUE(romgen::saveImage(fresh.file("original.z64"), e2e::compressedSample()));
      // The examples' needs.txt is the sample's own table.
      std::filesystem::copy_file(MAPGROW_GOLDEN_DIR "/../../examples/sample_needs.txt", fresh.file("needs.txt"));
      std::filesystem::copy_file(MAPGROW_GOLDEN_DIR "/../../examples/sample_plan.json", fresh.file("plan.json"));
      std::filesystem::copy_file(MAPGROW_GOLDEN_DIR "/../../examples/sample_names.txt", fresh.file("names.txt"));
      // The examples' edit.bps, made by hand for the sample, changes one byte of it.
      ASSERT_TRUE(romgen::saveImage(fresh.file("edit.bps"), bps_by_hand::oneByteChanged(sample().Image, 0x1000, 0x5A)));
      std::istringstream words(command.substr(std::string("mapgrow ").size()));
      std::vector<std::string> args;
      for (std::string word; words >> word;) args.push_back(word == "game.z64" ? fresh.rom() : word);
      ASSERT_NE(std::find(args.begin(), args.end(), fresh.rom()), args.end()) << "an example without game.z64";
      const auto result = fresh.command(args);
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.err, "");
      ++own;
    }
    if (help.size() == 2) {
      EXPECT_GT(own, 0u) << help.front() << " --help gives no example";
    }
    examples += own;
  }
  EXPECT_GE(examples, 11u);
}

}  // namespace
