// The subcommand interface (info, add, check), end to end on the demo's
// sample ROM: standard output, standard error, exit status, the ROM and the
// output file afterwards. The lines that are only arguments, exit status,
// output and ROM are cases in tests/cli/.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "rom_layout.h"

namespace {

using e2e::Workspace;
using testing_support::fileExists;
using testing_support::readText;

using e2e::sample;

// The workspace's directory as "<dir>", so outputs naming files compare.
std::string normalised(const Workspace& Ws, std::string Text) {
  Text = e2e::systemWordsAsPosix(Text);
  const std::string dir = Ws.dir();
  for (size_t at = Text.find(dir); at != std::string::npos; at = Text.find(dir, at))
    Text.replace(at, dir.size(), "<dir>");
  return Text;
}

using e2e::expand;

std::string hexUpperText(uint32_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", Value);
  return text;
}

// What stays here needs the program itself: its first word picks the
// subcommands or the compatible form ("-h" alone is help, "-h" with more the
// compatible form, which the subcommands never see), and a file that is not
// there is named in the system's own words, which differ by platform. The
// other lines of each kind are cases in tests/cli/.
TEST(Subcommands, LinesThatNeedTheProgram) {
  const romgen::Rom& rom = sample();
  const std::string help = readText(MAPGROW_GOLDEN_DIR "/../cli/mapgrow/help/stdout.txt");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::string Out;
    std::string Err;
    int Status;
  } cases[] = {
      {"--version", {"--version"}, "mapgrow 1.0.0\n", "", 0},
      {"-h alone is help", {"-h"}, help, "", 0},
      {"-h with more is the compatible form", {"-h", "x"}, e2e::echo({"-h", "x"}), "", 255},
      {"info of a missing file",
       {"info", "missing.z64"},
       "",
       "mapgrow: error: missing.z64: No such file or directory\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(rom.Image);
    const auto result = ws.command(expand(ws, c.Args));
    EXPECT_EQ(normalised(ws, result.out), c.Out);
    EXPECT_EQ(normalised(ws, result.err), c.Err);
    EXPECT_EQ(result.exitCode, c.Status);
    EXPECT_TRUE(ws.romBytes() == rom.Image);
    EXPECT_FALSE(fileExists(ws.rom() + ".Scene5_Map0.dat"));
    EXPECT_FALSE(fileExists(ws.file("Scene5_Map0.dat")));
    EXPECT_FALSE(fileExists(ws.file("rn64crc.args")));
  }
}

// ------------------------------------------------------- the dry run's plan

struct Plan {
  uint32_t OldStart = 0, NewOffset = 0, NewSize = 0;
  struct Command {
    uint32_t FileOff;
    std::vector<uint8_t> Old, New;
  };
  std::vector<Command> Commands;
  struct Write {
    uint32_t Off, Old, New;
  };
  std::vector<Write> Writes;
  std::vector<std::pair<uint32_t, uint32_t>> Unchanged;  // a word and the value it keeps
  std::vector<std::pair<uint32_t, uint32_t>> Freed;
  uint32_t OldCrc[2] = {}, NewCrc[2] = {};
};

bool startsWith(const std::string& Line, const char* Prefix) { return Line.rfind(Prefix, 0) == 0; }

// Reads the plan the dry run printed; every line must be understood.
Plan readPlan(const std::string& Text) {
  Plan plan;
  std::istringstream in(Text);
  int sizes = 0, sums = 0;
  for (std::string line; std::getline(in, line);) {
    const char* l = line.c_str();
    unsigned a = 0, b = 0, c = 0, d = 0;
    unsigned char o[8] = {}, n[8] = {};
    if (std::sscanf(l, "old map: 0x%x-0x%x", &a, &b) == 2) {
      plan.OldStart = a;
    } else if (std::sscanf(l, "new map: 0x%x bytes at 0x%x (to 0x%*x)", &a, &b) == 2) {
      plan.NewSize = a;
      plan.NewOffset = b;
      ++sizes;
    } else if (std::sscanf(l,
                           "list command: at file offset 0x%x of the map (0x%*x in the new map): "
                           "%hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx -> %hhx %hhx %hhx %hhx %hhx %hhx %hhx %hhx",
                           &a, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &n[0], &n[1], &n[2], &n[3],
                           &n[4], &n[5], &n[6], &n[7]) == 17) {
      plan.Commands.push_back({a, std::vector<uint8_t>(o, o + 8), std::vector<uint8_t>(n, n + 8)});
    } else if (startsWith(line, "  at ") && std::sscanf(l, "  at 0x%x: 0x%x -> 0x%x", &a, &b, &c) == 3) {
      plan.Writes.push_back({a, b, c});
    } else if (startsWith(line, "  at ") && std::sscanf(l, "  at 0x%x: 0x%x %c", &a, &b, &o[0]) == 3 &&
               line.find("->") == std::string::npos) {
      plan.Unchanged.emplace_back(a, b);
    } else if (std::sscanf(l, "frees: 0x%x-0x%x (", &a, &b) == 2) {
      plan.Freed.emplace_back(a, b);
    } else if (std::sscanf(l, "checksum words: 0x%x 0x%x -> 0x%x 0x%x", &a, &b, &c, &d) == 4) {
      plan.OldCrc[0] = a;
      plan.OldCrc[1] = b;
      plan.NewCrc[0] = c;
      plan.NewCrc[1] = d;
      ++sums;
    } else if (std::sscanf(l, "checksum words: 0x%x 0x%x, unchanged", &a, &b) == 2 &&
               line.find(", unchanged") != std::string::npos) {
      plan.OldCrc[0] = plan.NewCrc[0] = a;
      plan.OldCrc[1] = plan.NewCrc[1] = b;
      ++sums;
    } else {
      const bool known = startsWith(line, "dry run: ") || startsWith(line, "edit: ") || startsWith(line, "old map: ") ||
                         startsWith(line, "pointer writes: ") || startsWith(line, "file table: ") ||
                         startsWith(line, "frees: ") || startsWith(line, "unchanged: ") ||
                         startsWith(line, "placed by: ") || startsWith(line, "shared list: ") ||
                         startsWith(line, "tail run: ");
      EXPECT_TRUE(known) << "a plan line not understood: " << line;
    }
  }
  EXPECT_EQ(sizes, 1);
  EXPECT_EQ(sums, 1);
  return plan;
}

// The text plan of a dry run against the real run's bytes: every byte that
// changed is one the plan names.
void checkTextPlan(const testing_support::ProcessResult& planned, const testing_support::ProcessResult& done,
                   const Workspace& real) {
  const romgen::Rom& rom = sample();
  const Plan plan = readPlan(planned.out);
  const std::vector<uint8_t>& before = rom.Image;
  const std::vector<uint8_t> after = real.romBytes();
  ASSERT_EQ(after.size(), before.size());
  // Where the plan says a byte may change.
  std::vector<bool> predicted(before.size(), false);
  for (uint32_t k = 0; k < plan.NewSize; ++k) predicted.at(plan.NewOffset + k) = true;
  for (const auto& [start, end] : plan.Freed) {
    for (uint32_t k = start; k < end; ++k) {
      predicted.at(k) = true;
      EXPECT_EQ(after[k], 0) << "a freed byte at " << e2e::hx(k) << " is not cleared";
    }
  }
  // Each word once; a write changes its word, an unchanged word keeps
  // its value.
  std::vector<uint32_t> words;
  for (const Plan::Write& w : plan.Writes) words.push_back(w.Off);
  for (const auto& [off, value] : plan.Unchanged) {
    words.push_back(off);
    EXPECT_EQ(romgen::get32(before, off), value) << "unchanged word at " << e2e::hx(off);
    EXPECT_EQ(romgen::get32(after, off), value) << "unchanged word at " << e2e::hx(off);
  }
  std::sort(words.begin(), words.end());
  EXPECT_TRUE(std::adjacent_find(words.begin(), words.end()) == words.end()) << "a word listed twice";
  for (const Plan::Write& w : plan.Writes) {
    EXPECT_NE(w.Old, w.New) << "a write that changes nothing at " << e2e::hx(w.Off);
    EXPECT_EQ(romgen::get32(before, w.Off), w.Old) << "old value at " << e2e::hx(w.Off);
    EXPECT_EQ(romgen::get32(after, w.Off), w.New) << "new value at " << e2e::hx(w.Off);
    for (uint32_t k = 0; k < 4; ++k) predicted.at(w.Off + k) = true;
  }
  EXPECT_EQ(romgen::get32(before, CRC1_OFF), plan.OldCrc[0]);
  EXPECT_EQ(romgen::get32(before, CRC2_OFF), plan.OldCrc[1]);
  EXPECT_EQ(romgen::get32(after, CRC1_OFF), plan.NewCrc[0]);
  EXPECT_EQ(romgen::get32(after, CRC2_OFF), plan.NewCrc[1]);
  for (uint32_t k = 0; k < 8; ++k) predicted.at(CRC1_OFF + k) = true;
  // The summary of the real run says what the plan said of the words.
  const bool sumChanged = plan.OldCrc[0] != plan.NewCrc[0] || plan.OldCrc[1] != plan.NewCrc[1];
  EXPECT_EQ(done.out.find("checksum words updated") != std::string::npos, sumChanged) << done.out;
  // The edited header's command, and those of the lists a re-laid tail
  // moved.
  ASSERT_FALSE(plan.Commands.empty());
  const uint32_t oldStart = plan.OldStart;
  for (const Plan::Command& c : plan.Commands) {
    EXPECT_EQ(std::vector<uint8_t>(before.begin() + oldStart + c.FileOff, before.begin() + oldStart + c.FileOff + 8),
              c.Old);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + plan.NewOffset + c.FileOff,
                                   after.begin() + plan.NewOffset + c.FileOff + 8),
              c.New);
  }
  size_t unpredicted = 0;
  for (size_t k = 0; k < before.size(); ++k) {
    if (before[k] != after[k] && !predicted[k] && ++unpredicted <= 5) {
      ADD_FAILURE() << "the byte at " << e2e::hx(static_cast<uint32_t>(k)) << " changed outside the plan";
    }
  }
  EXPECT_EQ(unpredicted, 0u);
}

// The JSON plan of a dry run: the edit the real run makes, and the real
// run's document says the same plus where it wrote.
void checkJsonPlan(const std::vector<std::string>& edit, const testing_support::ProcessResult& planned,
                   const testing_support::ProcessResult& done, const Workspace& real) {
  using nlohmann::json;
  using Bytes = std::vector<uint8_t>;
  const auto keysOf = [](const json& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    return keys;
  };
  const romgen::Rom& rom = sample();
  const json plan = json::parse(planned.out), made = json::parse(done.out);
  const std::set<std::string> keys{"format",          "dry_run",     "edit",           "in_place",
                                   "old_map",         "new_map",     "list_command",   "list_commands",
                                   "list_bytes",      "shared_with", "needed_objects", "pointer_writes",
                                   "unchanged_words", "frees",       "checksum",       "file_table_fixed",
                                   "written",         "notes_file",  "placed_by",      "grew_to",
                                   "tail_run",        "relaid"};
  EXPECT_EQ(keysOf(plan), keys);
  EXPECT_EQ(plan.at("dry_run"), true);
  EXPECT_EQ(made.at("dry_run"), false);
  EXPECT_TRUE(plan.at("written").is_null());
  EXPECT_TRUE(plan.at("notes_file").is_null());
  EXPECT_EQ(made.at("written"), real.rom());
  const std::string notes = real.rom() + ".Scene" + edit[1] + "_Map" + edit[3] + ".dat";
  EXPECT_EQ(made.at("notes_file"), notes);
  EXPECT_TRUE(fileExists(notes));
  for (const char* key : {"edit", "old_map", "new_map", "list_command", "pointer_writes", "unchanged_words", "frees",
                          "checksum", "file_table_fixed"}) {
    EXPECT_EQ(plan.at(key), made.at(key)) << key;
  }
  EXPECT_EQ(plan.at("file_table_fixed"), edit.back() != "--keep-file-table");

  const Bytes& before = rom.Image;
  const Bytes after = real.romBytes();
  std::vector<uint32_t> words;
  for (const json& w : plan.at("pointer_writes")) {
    EXPECT_EQ(keysOf(w), (std::set<std::string>{"offset", "old", "new", "what"}));
    const uint32_t at = w.at("offset");
    words.push_back(at);
    EXPECT_NE(w.at("old"), w.at("new")) << "a write that changes nothing at " << e2e::hx(at);
    EXPECT_EQ(romgen::get32(before, at), w.at("old").get<uint32_t>());
    EXPECT_EQ(romgen::get32(after, at), w.at("new").get<uint32_t>());
  }
  for (const json& w : plan.at("unchanged_words")) {
    const uint32_t at = w.at("offset");
    words.push_back(at);
    EXPECT_EQ(romgen::get32(before, at), w.at("value").get<uint32_t>());
    EXPECT_EQ(romgen::get32(after, at), w.at("value").get<uint32_t>());
  }
  std::sort(words.begin(), words.end());
  EXPECT_TRUE(std::adjacent_find(words.begin(), words.end()) == words.end()) << "a word listed twice";

  const json& sum = plan.at("checksum");
  EXPECT_EQ(sum.at("old"), json::array({romgen::get32(before, CRC1_OFF), romgen::get32(before, CRC2_OFF)}));
  EXPECT_EQ(sum.at("new"), json::array({romgen::get32(after, CRC1_OFF), romgen::get32(after, CRC2_OFF)}));
  EXPECT_EQ(sum.at("changed"), sum.at("old") != sum.at("new"));

  const json& newMap = plan.at("new_map");
  const uint32_t start = newMap.at("start"), size = newMap.at("size");
  EXPECT_EQ(newMap.at("end").get<uint32_t>(), start + size);
  const json& command = plan.at("list_command");
  const uint32_t commandAt = command.at("offset");
  EXPECT_EQ(Bytes(after.begin() + commandAt, after.begin() + commandAt + 8), command.at("new").get<Bytes>());
  const uint32_t oldAt = plan.at("old_map").at("start").get<uint32_t>() + (commandAt - start);
  EXPECT_EQ(Bytes(before.begin() + oldAt, before.begin() + oldAt + 8), command.at("old").get<Bytes>());
  if (!plan.at("frees").is_null()) {
    for (uint32_t k = plan.at("frees").at("start"); k < plan.at("frees").at("end").get<uint32_t>(); ++k) {
      ASSERT_EQ(after[k], 0) << "a freed byte at " << e2e::hx(k);
    }
  }
}

TEST(Subcommands, TheDryRunPredictsExactlyWhatTheRunDoes) {
  const romgen::Rom& rom = sample();
  const romgen::MapLayout& last = rom.Scenes.at(40).Maps.at(1);
  const std::string freeAt = e2e::hx(rom.DataEnd + 0x200);
  const struct {
    std::vector<std::string> Edit;
    bool Json;  // the plan as JSON
  } cases[] = {
      {{"--scene", "5", "--map", "0", "--actors", "3", "--keep-file-table"}, false},
      {{"--scene", "5", "--map", "0", "--actors", "3"}, false},
      {{"--scene", "5", "--map", "0", "--header", "0", "--actor", "77,1,-3,4,-5,6,-7,8", "--offset", freeAt}, false},
      {{"--scene", "5", "--map", "1", "--object", "1a", "--object", "2b", "--fix-file-table", "--offset", freeAt},
       false},
      // The last map of the image grows where it is.
      {{"--scene", "40", "--map", "1", "--actors", "2", "--fix-file-table"}, false},
      // Over its own old place, which the edit frees: a part stays freed.
      {{"--scene", "40", "--map", "1", "--object", "99", "--offset", e2e::hx(last.Start + 0x10)}, false},
      {{"--scene", "5", "--map", "0", "--actors", "3", "--keep-file-table"}, true},
      // Eight objects: more than the padding after the list holds.
      {{"--scene",  "5",  "--map",    "0",  "--header", "1",  "--object",        "1a",
        "--object", "1b", "--object", "1c", "--object", "1d", "--object",        "1e",
        "--object", "1f", "--object", "20", "--object", "21", "--fix-file-table"},
       true},
      {{"--scene", "12", "--map", "0", "--actor", "40,7,-5,10,20"}, true},
      // The last map of the image grows where it is: its start keeps its
      // value, and its map list is shared by three headers.
      {{"--scene", "40", "--map", "1", "--actors", "2", "--keep-file-table"}, true},
      {{"--scene", "40", "--map", "1", "--actors", "2"}, true},
  };
  for (const auto& c : cases) {
    std::string name = c.Json ? "--json " : "";
    for (const std::string& a : c.Edit) name += a + " ";
    SCOPED_TRACE(name);
    Workspace dry(rom.Image), real(rom.Image);
    std::vector<std::string> args{"add", dry.rom()};
    args.insert(args.end(), c.Edit.begin(), c.Edit.end());
    if (c.Json) args.push_back("--json");
    args.push_back("--dry-run");
    const auto planned = dry.command(args);
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_TRUE(dry.romBytes() == rom.Image) << "the dry run changed the ROM";
    args[1] = real.rom();
    args.pop_back();
    const auto done = real.command(args);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    if (c.Json) {
      checkJsonPlan(c.Edit, planned, done, real);
    } else {
      checkTextPlan(planned, done, real);
    }
  }
}

// ------------------------------------------------------ entries read back

TEST(Subcommands, ActorEntriesReadBackThroughInfoAsGiven) {
  const romgen::Rom& rom = sample();
  Workspace ws(rom.Image);
  const auto added =
      ws.command({"add", ws.rom(), "--scene", "12", "--map", "0", "--actor", "0x1f,0x8001,-120,0,64", "--actor", "ffff",
                  "--actor", "2,3,-32768,32767,-1,-2,17,-32768", "--actor", "0,0,1,2,3,4,5,6"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const auto info = ws.command({"info", ws.rom(), "12", "0", "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const nlohmann::json json = nlohmann::json::parse(info.out);
  const nlohmann::json& actors = json.at("actors");
  ASSERT_EQ(actors.size(), 5u) << "one actor before, four added";
  struct Wanted {
    int Number, X, Y, Z, RX, RY, RZ, Variable;
  };
  const Wanted wanted[4] = {{0x1F, -120, 0, 64, 0, 0, 0, 0x8001},
                            {0xFFFF, 0, 0, 0, 0, 0, 0, 0},
                            {2, -32768, 32767, -1, -2, 17, -32768, 3},
                            {0, 1, 2, 3, 4, 5, 6, 0}};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const nlohmann::json& a = actors.at(k + 1);
    EXPECT_EQ(a.at("index"), k + 1);
    EXPECT_EQ(a.at("number"), wanted[k].Number);
    EXPECT_EQ(a.at("x"), wanted[k].X);
    EXPECT_EQ(a.at("y"), wanted[k].Y);
    EXPECT_EQ(a.at("z"), wanted[k].Z);
    EXPECT_EQ(a.at("rx"), wanted[k].RX);
    EXPECT_EQ(a.at("ry"), wanted[k].RY);
    EXPECT_EQ(a.at("rz"), wanted[k].RZ);
    EXPECT_EQ(a.at("variable"), wanted[k].Variable);
  }
  // The columns for people show the same entries.
  const auto text = ws.command({"info", ws.rom(), "12", "0"});
  EXPECT_NE(text.out.find("    1  0x001F    -120      0    64     0     0       0    0x8001\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("    3  0x0002  -32768  32767    -1    -2    17  -32768    0x0003\n"), std::string::npos)
      << text.out;

  // The notes record beside the ROM lists them, after the ROM's name and
  // the time; a second edit appends its own record.
  const auto again = ws.command({"add", ws.rom(), "--scene", "12", "--map", "0", "--actors", "1"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string notes = readText(ws.rom() + ".Scene12_Map0.dat");
  std::istringstream lines(notes);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Offsets are the real run's business (other tests pin them); here the
  // record's shape and the entries are checked. "*" stands for the rest of
  // a line whose start is given.
  const std::vector<std::string> record = {
      "",
      "ROM : rom.z64",
      "Time (UTC) : *",
      "Start Offset : 0x*",
      "End Offset : 0x*",
      "Header Offset in Map : 0x0",
      "Freed 0x*",
      // The lists end the map: they are laid out anew, none left as zeros.
      "Freed no space in the map file (its tail 0x*",
      "Added actor 1 : number 0x001F, variable 0x8001, position (-120, 0, 64), rotation (0, 0, 0)",
      "Added actor 2 : number 0xFFFF, variable 0x0000, position (0, 0, 0), rotation (0, 0, 0)",
      "Added actor 3 : number 0x0002, variable 0x0003, position (-32768, 32767, -1), rotation (-2, 17, -32768)",
      "Added actor 4 : number 0x0000, variable 0x0000, position (1, 2, 3), rotation (4, 5, 6)",
      "",
      "ROM : rom.z64",
      "Time (UTC) : *",
      "Start Offset : 0x*",
      "End Offset : 0x*",
      "Header Offset in Map : 0x0",
      // The map is the last thing in the image now: it grows where it is,
      // and frees no space of the ROM's.
      "Freed no space in the map file (its tail 0x*",
      "REMINDER : All new actors added to the map are the \"Magenta Flame Actor\" by default...",
      "Actor # 0x0008... Variable # 0x000C...",
  };
  ASSERT_EQ(got.size(), record.size()) << notes;
  for (size_t k = 0; k < record.size(); ++k) {
    const std::string& w = record[k];
    if (!w.empty() && w.back() == '*') {
      EXPECT_TRUE(startsWith(got[k], w.substr(0, w.size() - 1).c_str())) << got[k] << " / " << w;
    } else {
      EXPECT_EQ(got[k], w);
    }
  }
  for (size_t k : {2u, 14u}) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char extra = 0;
    EXPECT_EQ(std::sscanf(got[k].c_str(), "Time (UTC) : %4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                          &second, &extra),
              6)
        << got[k];
    EXPECT_TRUE(year >= 2024 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 &&
                second < 61)
        << got[k];
  }
}

TEST(Subcommands, AnOutputFileHoldsWhatAnEditInPlaceWouldWrite) {
  const romgen::Rom& rom = sample();
  Workspace aside(rom.Image), inPlace(rom.Image);
  const std::vector<std::string> edit = {"--scene",  "5",  "--map",           "0", "--header", "0",
                                         "--object", "44", "--fix-file-table"};
  std::vector<std::string> args{"add", aside.rom(), "--output", aside.file("edited.z64")};
  args.insert(args.end(), edit.begin(), edit.end());
  ASSERT_EQ(aside.command(args).exitCode, 0);
  args = {"add", inPlace.rom()};
  args.insert(args.end(), edit.begin(), edit.end());
  ASSERT_EQ(inPlace.command(args).exitCode, 0);
  EXPECT_TRUE(aside.romBytes() == rom.Image) << "the ROM given was changed";
  EXPECT_TRUE(romgen::loadImage(aside.file("edited.z64")) == inPlace.romBytes());
  EXPECT_TRUE(fileExists(aside.file("edited.z64.Scene5_Map0.dat")));
  EXPECT_FALSE(fileExists(aside.rom() + ".Scene5_Map0.dat"));
}

// ------------------------------------------------------------------ check

// The statement of a clean image: the demo's sample checks clean; an edit
// with the file table fix (the default) keeps it clean; one with
// --keep-file-table leaves exactly the map's file table entry stale.
TEST(Subcommands, CheckOfTheSampleBeforeAndAfterEdits) {
  const romgen::Rom& rom = sample();
  Workspace ws(rom.Image);
  const auto clean = ws.command({"check", ws.rom()});
  EXPECT_EQ(clean.out, "clean: no findings\n");
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.exitCode, 0);

  ASSERT_EQ(ws.command({"add", ws.rom(), "--scene", "5", "--map", "0", "--actors", "2", "--fix-file-table"}).exitCode,
            0);
  const auto fixed = ws.command({"check", ws.rom(), "--json"});
  EXPECT_EQ(fixed.exitCode, 0) << fixed.out;
  EXPECT_EQ(nlohmann::json::parse(fixed.out), nlohmann::json::parse(R"({"format": 2, "clean": true, "findings": []})"));

  ASSERT_EQ(ws.command({"add",      ws.rom(), "--scene",  "12", "--map",    "0",  "--object",         "9",
                        "--object", "a",      "--object", "b",  "--object", "c",  "--object",         "d",
                        "--object", "e",      "--object", "f",  "--object", "10", "--keep-file-table"})
                .exitCode,
            0);
  const auto stale = ws.command({"check", ws.rom()});
  EXPECT_EQ(stale.exitCode, 1);
  EXPECT_EQ(stale.err, "");
  const romgen::MapLayout& map = rom.Scenes.at(12).Maps.at(0);
  const auto after = ws.romBytes();
  const uint32_t entry = rom.Scenes.at(12).Start + rom.Scenes.at(12).MapList;
  const uint32_t start = romgen::get32(after, entry), end = romgen::get32(after, entry + 4);
  EXPECT_NE(start, map.Start) << "the map should have moved";
  // The old entry still names the cleared old place: the finding names it.
  const uint32_t staleEntry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * static_cast<uint32_t>(map.FileTableIndex);
  EXPECT_EQ(stale.out, "file_table_entry: map 0 of scene 12 (" + hexUpperText(start) + "-" + hexUpperText(end) +
                           ") has no file table entry (none starts at " + hexUpperText(start) +
                           "); its stale entry is file table entry " + std::to_string(map.FileTableIndex) + " at " +
                           hexUpperText(staleEntry) + " (" + hexUpperText(map.Start) + " " + hexUpperText(map.End) +
                           " " + hexUpperText(map.Start) + " 0x0), which names cleared bytes that no map list names\n");
  const auto json = nlohmann::json::parse(ws.command({"check", ws.rom(), "--json"}).out);
  ASSERT_EQ(json.at("findings").size(), 1u);
  EXPECT_EQ(json.at("clean"), false);
  EXPECT_EQ(json.at("findings")[0].at("kind"), "file_table_entry");
  EXPECT_EQ(json.at("findings")[0].at("offset"), start);
}

TEST(Subcommands, CheckNamesEachFindingAndExitsOne) {
  // Damage in two places: the scene table and the checksum words.
  std::vector<uint8_t> image = sample().Image;
  romgen::put32(image, SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * 3 + 4, 0);
  romgen::put32(image, CRC1_OFF, romgen::get32(image, CRC1_OFF) ^ 0x10);
  Workspace ws(image);
  const auto result = ws.command({"check", ws.rom()});
  EXPECT_EQ(result.exitCode, 1);
  std::istringstream lines(result.out);
  std::vector<std::string> kinds;
  for (std::string line; std::getline(lines, line);) kinds.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"scene_table_entry", "checksum_words"})) << result.out;
  // A ROM that cannot be read is not checked: 2, as a usage error.
  const auto missing = ws.command({"check", ws.file("none.z64")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(normalised(ws, missing.err), "mapgrow: error: <dir>/none.z64: No such file or directory\n");
}

}  // namespace
