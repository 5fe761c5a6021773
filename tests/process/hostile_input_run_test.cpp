// Hostile inputs to `apply`, `add`, `check` and `patch`, and a hostile
// notes path: each is refused (or, for the notes record, skipped) with a
// message that names the file and why, within its bound and in time, and the
// ROM is left exactly as it was unless the edit itself was made.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bps_by_hand.h"
#include "e2e_support.h"

namespace {

using bps_by_hand::Bytes;
using e2e::sample;
using e2e::Workspace;
using Json = nlohmann::json;

// Runs Argv with Stdin in Ws's directory; a run still going after Seconds
// is killed (a hang is then a failed row, not a stuck test).
testing_support::ProcessResult runWithin(const Workspace& Ws, const std::vector<std::string>& Args,
                                         const std::string& Stdin, int Seconds) {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog;
  std::vector<std::string> argv{Ws.tool()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  const auto result = testing_support::runProcess(argv, Stdin, Ws.dir(), nullptr, [&](int pid) {
    watchdog = std::thread([&, pid] {
      std::unique_lock<std::mutex> held(lock);
      if (!ended.wait_for(held, std::chrono::seconds(Seconds), [&] { return done; })) kill(pid, SIGKILL);
    });
  });
  {
    std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  ended.notify_all();
  if (watchdog.joinable()) watchdog.join();
  return result;
}

// True when every key of Expected is in Actual with an equal value (objects
// compared so, recursively; anything else exactly).
bool holds(const Json& Actual, const Json& Expected) {
  if (!Expected.is_object()) return Actual == Expected;
  if (!Actual.is_object()) return false;
  for (const auto& [key, value] : Expected.items()) {
    if (!Actual.contains(key) || !holds(Actual.at(key), value)) return false;
  }
  return true;
}

Json editsOf(const Json& Edit) { return Json{{"edits", Json::array({Edit})}}; }

// A BPS patch (by hand) from Source with the given sizes, metadata and
// actions; its CRC-32 words name Source and TargetCrc.
Bytes patchOf(const Bytes& Source, uint64_t TargetSize, uint32_t TargetCrc, uint64_t MetadataSize,
              const Bytes& Actions) {
  Bytes patch{'B', 'P', 'S', '1'};
  bps_by_hand::putNumber(patch, Source.size());
  bps_by_hand::putNumber(patch, TargetSize);
  bps_by_hand::putNumber(patch, MetadataSize);
  patch.insert(patch.end(), MetadataSize, 'm');
  patch.insert(patch.end(), Actions.begin(), Actions.end());
  bps_by_hand::putLittle32(patch, bps_by_hand::crc32(Source));
  bps_by_hand::putLittle32(patch, TargetCrc);
  bps_by_hand::putLittle32(patch, bps_by_hand::crc32(patch));
  return patch;
}

// The patch whose one action carries the whole of Target.
Bytes patchTo(const Bytes& Source, const Bytes& Target, uint64_t MetadataSize = 0) {
  Bytes actions;
  if (!Target.empty()) {
    bps_by_hand::putNumber(actions, ((Target.size() - 1) << 2) | 1);
    actions.insert(actions.end(), Target.begin(), Target.end());
  }
  return patchOf(Source, Target.size(), bps_by_hand::crc32(Target), MetadataSize, actions);
}

struct HostileCase {
  const char* Name;  // the item, and what is hostile
  // Makes the files the run reads in the workspace.
  std::function<void(const Workspace&)> Setup;
  std::vector<std::string> Args;  // R the ROM, <dir> the workspace
  std::string Stdin;
  int Status;
  std::string ErrHas;  // a piece standard error holds, <dir> the workspace
  Json OutHas;         // keys standard output's JSON holds (null: not JSON)
  bool RomEdited = false;
  bool PosixOnly = false;  // FIFOs and devices: not for a Windows build under the launcher
};

void writeFile(const Workspace& Ws, const std::string& Name, const std::string& Text) {
  testing_support::writeText(Ws.file(Name), Text);
}

const Json kSetScene40{{"set", {{"scene", 40}, {"map", 0}, {"actor", 0}, {"position", {1, 2, 3}}}}};

std::vector<HostileCase> hostileCases() {
  const Bytes& s = sample().Image;
  const auto plan = [](const Json& Plan) {
    return [Plan](const Workspace& Ws) { writeFile(Ws, "plan.json", Plan.dump()); };
  };
  const auto makeDir = [](const Workspace& Ws) { std::filesystem::create_directory(Ws.file("d")); };
  const auto savePatch = [](const Bytes& Patch) {
    return [Patch](const Workspace& Ws) { ASSERT_TRUE(romgen::saveImage(Ws.file("p.bps"), Patch)); };
  };
  Json needsDir = editsOf({{"add", {{"scene", 5}, {"map", 0}, {"placeholders", 1}, {"needs", "d"}}}});
  std::string deep = "{\"edits\": ";
  deep += std::string(200000, '[') + std::string(200000, ']') + "}";
  std::string duplicateScene = editsOf(kSetScene40).dump();
  duplicateScene.insert(duplicateScene.find("\"scene\":40") + 10, ",\"scene\":5");
  const std::string duplicateEdits =
      "{\"edits\": [{\"add\": {\"scene\": 5, \"map\": 0, \"objects\": [\"0x44\"]}}], \"edits\": [" +
      kSetScene40.dump() + "]}";
  Json manyObjects = Json::array();
  for (int k = 0; k < 100000; ++k) manyObjects.push_back(k % 0x10000);
  const Json withNeeds = editsOf({{"add", {{"scene", 5}, {"map", 0}, {"placeholders", 1}, {"needs", "needs.txt"}}}});
  Bytes fiveBytes{'h', 'e', 'l', 'l', 'o'};
  Bytes another = s;
  another[0x50] ^= 0xFF;
  return {
      // 1: a directory as the plan or a needs table.
      {"1: a directory as the plan",
       makeDir,
       {"apply", "R", "d", "--json"},
       "",
       2,
       "the plan \"d\" cannot be read: is a directory",
       Json{{"error", {{"kind", "usage"}, {"path", ""}}}}},
      {"1: a directory as add --needs",
       makeDir,
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--needs", "d"},
       "",
       2,
       "--needs \"d\" cannot be read: is a directory",
       nullptr},
      {"1: a directory as check --needs",
       makeDir,
       {"check", "R", "--needs", "d"},
       "",
       2,
       "--needs \"d\" cannot be read: is a directory",
       nullptr},
      {"1: a directory as a plan's needs",
       [=](const Workspace& Ws) {
         makeDir(Ws);
         plan(needsDir)(Ws);
       },
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "edits[0].add.needs: \"d\" cannot be read: is a directory",
       Json{{"error", {{"kind", "usage"}, {"path", "edits[0].add.needs"}, {"edit", 0}}}}},
      // 2: a plan past the bound, through a pipe.
      {"2: a plan of more than 64 MiB on standard input",
       nullptr,
       {"apply", "R", "-"},
       std::string((64 << 20) + 1, ' '),
       2,
       "the plan \"-\" cannot be read: it holds more than 64 MiB",
       nullptr},
      // 3: nesting.
      {"3: 200,000 nested lists",
       [=](const Workspace& Ws) { writeFile(Ws, "plan.json", deep); },
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "nests deeper than 64 levels",
       Json{{"error", {{"kind", "usage"}, {"edit", 0}}}}},
      // 4: duplicate keys.
      {"4: a key twice in an edit",
       [=](const Workspace& Ws) { writeFile(Ws, "plan.json", duplicateScene); },
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "edits[0].set.scene: the key is given twice",
       Json{{"error", {{"kind", "usage"}, {"path", "edits[0].set.scene"}, {"edit", 0}}}}},
      {"4: edits twice",
       [=](const Workspace& Ws) { writeFile(Ws, "plan.json", duplicateEdits); },
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "edits: the key is given twice",
       Json{{"error", {{"kind", "usage"}, {"path", "edits"}}}}},
      // 5: 100,000 objects, refused by their count while the plan is read
      // (the row's time is bounded below).
      {"5: 100,000 objects in a plan",
       plan(editsOf({{"add", {{"scene", 5}, {"map", 0}, {"objects", manyObjects}}}})),
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "edits[0].add.objects: holds more than 255 items, the most a list holds",
       Json{{"error", {{"kind", "usage"}, {"path", "edits[0].add.objects"}, {"edit", 0}}}}},
      // 6: the notes record at a path that is not a regular file.
      {"6: a FIFO at the notes path",
       [](const Workspace& Ws) { ASSERT_EQ(mkfifo(Ws.file("rom.z64.Scene5_Map0.dat").c_str(), 0600), 0); },
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--json"},
       "",
       0,
       "mapgrow: could not write the notes file <dir>/rom.z64.Scene5_Map0.dat: is a FIFO\n",
       Json{{"notes_file", nullptr},
            {"warnings", {"could not write the notes file <dir>/rom.z64.Scene5_Map0.dat: is a FIFO"}}},
       true,
       true},
      {"6: a directory at the notes path of a plan's map",
       [=](const Workspace& Ws) {
         std::filesystem::create_directory(Ws.file("rom.z64.Scene40_Map0.dat"));
         plan(editsOf(kSetScene40))(Ws);
       },
       {"apply", "R", "plan.json", "--json"},
       "",
       0,
       "could not write the notes file <dir>/rom.z64.Scene40_Map0.dat: is a directory",
       Json{{"notes_files", Json::array()},
            {"warnings", {"could not write the notes file <dir>/rom.z64.Scene40_Map0.dat: is a directory"}}},
       true,
       true},
      {"6: a FIFO at the compatible form's notes path",
       [](const Workspace& Ws) { ASSERT_EQ(mkfifo(Ws.file("Scene5_Map0.dat").c_str(), 0600), 0); },
       {"-r", "R", "-s", "5", "-m", "0", "-A", "3"},
       "",
       0,
       "could not write the notes file <dir>/Scene5_Map0.dat: is a FIFO",
       nullptr,
       true,
       true},
      // 7: patches that would drive memory.
      {"7: a patch claiming a 1 GiB target",
       savePatch(patchOf(s, uint64_t{1} << 30, 0, 0, {})),
       {"patch", "R", "p.bps"},
       "",
       1,
       "more than the 64 MiB (67108864 bytes) accepted",
       nullptr},
      {"7: 2 MiB of metadata",
       savePatch(patchTo(s, another, 2 << 20)),
       {"patch", "R", "p.bps"},
       "",
       1,
       "more than the 1 MiB (1048576 bytes) accepted",
       nullptr},
      {"7: a patch file of 70 MiB",
       [](const Workspace& Ws) {
         writeFile(Ws, "p.bps", "BPS1");
         std::filesystem::resize_file(Ws.file("p.bps"), 70 << 20);
       },
       {"patch", "R", "p.bps"},
       "",
       1,
       "larger than the 66 MiB (69206016 bytes) accepted",
       nullptr},
      // 12: writing over an input.
      {"12: --output naming the plan",
       plan(editsOf(kSetScene40)),
       {"apply", "R", "plan.json", "--output", "plan.json"},
       "",
       2,
       "--output \"plan.json\" is the plan itself",
       nullptr},
      {"12: --patch naming a plan's needs file",
       [=](const Workspace& Ws) {
         writeFile(Ws, "needs.txt", "8,3\n");
         plan(withNeeds)(Ws);
       },
       {"apply", "R", "plan.json", "--patch", "needs.txt"},
       "",
       2,
       "--patch \"needs.txt\" is the needs file of edits[0].add itself",
       nullptr},
      {"12: add --output naming the needs file",
       [](const Workspace& Ws) { writeFile(Ws, "needs.txt", "8,3\n"); },
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--needs", "needs.txt", "--output", "needs.txt"},
       "",
       2,
       "--output \"needs.txt\" is the needs file itself",
       nullptr},
      // 13: a target that is no ROM.
      {"13: a patch making 5 bytes",
       savePatch(patchTo(s, fiveBytes)),
       {"patch", "R", "p.bps"},
       "",
       1,
       "p.bps: the patch makes a file of 0x5 bytes, too small to hold a ROM's tables",
       nullptr},
      {"13: a patch making nothing, to --output",
       savePatch(patchTo(s, {})),
       {"patch", "R", "p.bps", "--output", "out.z64"},
       "",
       1,
       "the patch makes a file of 0x0 bytes, too small",
       nullptr},
      // 21: the patch is already applied.
      {"21: a ROM that already is the target",
       savePatch(patchTo(another, s)),
       {"patch", "R", "p.bps", "--output", "out.z64", "--json"},
       "",
       0,
       "",
       Json{{"already_applied", true}, {"written", nullptr}}},
      // Bounds of the text inputs, found while each is read.
      {"bounds: 10,001 edits",
       [](const Workspace& Ws) {
         std::string text = "{\"edits\": [";
         for (int k = 0; k <= 10000; ++k) text += (k == 0 ? "" : ",") + kSetScene40.dump();
         writeFile(Ws, "plan.json", text + "]}");
       },
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "edits: holds more than 10000 edits, the most a plan makes",
       Json{{"error", {{"kind", "usage"}, {"path", "edits"}}}}},
      {"bounds: a NUL byte after the plan's document",
       [](const Workspace& Ws) { writeFile(Ws, "plan.json", editsOf(kSetScene40).dump() + '\0' + "{\"not\": json"); },
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "the plan \"plan.json\" cannot be read: it holds a NUL byte at offset " +
           std::to_string(editsOf(kSetScene40).dump().size()) + "; a plan is text",
       Json{{"error", {{"kind", "usage"}, {"path", ""}}}}},
      {"bounds: a NUL byte in add --needs",
       [](const Workspace& Ws) { writeFile(Ws, "needs.txt", std::string("8,3\n8,") + '\0' + "4\n"); },
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--needs", "needs.txt"},
       "",
       2,
       "--needs \"needs.txt\": holds a NUL byte at offset 6; a needs table is text",
       nullptr},
      {"bounds: a NUL byte in a plan's needs",
       [=](const Workspace& Ws) {
         writeFile(Ws, "needs.txt", std::string(1, '\0'));
         plan(withNeeds)(Ws);
       },
       {"apply", "R", "plan.json"},
       "",
       2,
       "edits[0].add.needs: \"needs.txt\": holds a NUL byte at offset 0; a needs table is text",
       nullptr},
      {"bounds: a NUL byte in a names table",
       [](const Workspace& Ws) { writeFile(Ws, "n.txt", std::string("actor 10 Lantern\n#") + '\0' + "\n"); },
       {"info", "R", "--names", "n.txt"},
       "",
       2,
       "--names \"n.txt\": holds a NUL byte at offset 18; a names table is text",
       nullptr},
      // The message names the line and shows none of it.
      {"bounds: a needs line of 8 MiB",
       [](const Workspace& Ws) { writeFile(Ws, "needs.txt", "8,3\n" + std::string(8 << 20, '7') + ",3\n"); },
       {"check", "R", "--needs", "needs.txt"},
       "",
       2,
       "--needs \"needs.txt\": line 2: the line is longer than 1024 characters",
       nullptr},
      {"bounds: a needs line of 1,025 characters in a plan's needs",
       [=](const Workspace& Ws) {
         writeFile(Ws, "needs.txt", std::string(1022, ' ') + "8,3\n");
         plan(withNeeds)(Ws);
       },
       {"apply", "R", "plan.json"},
       "",
       2,
       "edits[0].add.needs: \"needs.txt\": line 1: the line is longer than 1024 characters",
       nullptr},
      // Only a regular file is read where a plan names one.
      {"regular: a plan's needs naming a FIFO",
       [=](const Workspace& Ws) {
         ASSERT_EQ(mkfifo(Ws.file("needs.txt").c_str(), 0600), 0);
         plan(withNeeds)(Ws);
       },
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "edits[0].add.needs: \"needs.txt\" cannot be read: is a FIFO",
       Json{{"error", {{"kind", "usage"}, {"path", "edits[0].add.needs"}, {"edit", 0}}}},
       false,
       true},
      {"regular: a plan's needs naming a device",
       plan(editsOf({{"add", {{"scene", 5}, {"map", 0}, {"placeholders", 1}, {"needs", "/dev/zero"}}}})),
       {"apply", "R", "plan.json"},
       "",
       2,
       "edits[0].add.needs: \"/dev/zero\" cannot be read: is a device",
       nullptr,
       false,
       true},
      {"regular: a plan's needs naming standard input",
       plan(editsOf({{"add", {{"scene", 5}, {"map", 0}, {"placeholders", 1}, {"needs", "-"}}}})),
       {"apply", "R", "plan.json"},
       "8,3\n",
       2,
       "edits[0].add.needs: \"-\": a needs file is a file",
       nullptr},
      // 22: missing inputs and where a plan's usage error lies.
      {"22: a missing plan",
       nullptr,
       {"apply", "R", "none.json"},
       "",
       2,
       "the plan \"none.json\" cannot be read: No such file or directory",
       nullptr},
      {"22: a missing needs file",
       nullptr,
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--needs", "none.txt"},
       "",
       2,
       "--needs \"none.txt\" cannot be read: No such file or directory",
       nullptr},
      {"22: a plan's usage error names its path and edit",
       plan(Json{{"edits", {kSetScene40, {{"remove", {{"scene", 5}, {"map", "0"}, {"actors", {0}}}}}}}}),
       {"apply", "R", "plan.json", "--json"},
       "",
       2,
       "edits[1].remove.map: must be an integer",
       Json{{"error", {{"kind", "usage"}, {"path", "edits[1].remove.map"}, {"edit", 1}}}}},
  };
}

// Every row is refused (or skipped) as it says, in time, and leaves the ROM
// (and any --output) as the row says.
TEST(HostileInputs, RefusedWithTheirReasonAndTheRomAsItWas) {
  const bool launcher = !testing_support::toolLauncher().empty();
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.Name);
    if (c.PosixOnly && launcher) continue;
    Workspace ws(sample().Image);
    if (c.Setup) c.Setup(ws);
    std::vector<std::string> args;
    for (const std::string& a : c.Args) args.push_back(a == "R" ? ws.rom() : a);
    const auto started = std::chrono::steady_clock::now();
    const auto result = runWithin(ws, args, c.Stdin, 30);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(result.exitCode, c.Status) << result.err;
    EXPECT_LT(seconds, 10.0) << "a hostile input must be dealt with quickly";
    std::string err = e2e::systemWordsAsPosix(result.err), out = result.out;
    for (std::string* text : {&err, &out}) {
      for (size_t at = text->find(ws.dir()); at != std::string::npos; at = text->find(ws.dir(), at)) {
        text->replace(at, ws.dir().size(), "<dir>");
      }
    }
    // No message echoes an input whole.
    EXPECT_LT(err.size(), 2048u) << err.substr(0, 2048);
    // The line is said once (a skipped notes record is one warning).
    if (c.ErrHas.empty()) {
      EXPECT_EQ(err, "");
    } else {
      const size_t at = err.find(c.ErrHas);
      EXPECT_NE(at, std::string::npos) << err;
      EXPECT_EQ(err.find(c.ErrHas, at + 1), std::string::npos) << err;
    }
    if (!c.OutHas.is_null()) {
      const Json json = Json::parse(out, nullptr, false);
      EXPECT_TRUE(holds(json, c.OutHas)) << out;
    }
    EXPECT_EQ(ws.romBytes() == sample().Image, !c.RomEdited) << "the ROM is not as the row says";
    EXPECT_FALSE(testing_support::fileExists(ws.file("out.z64")));
  }
}

}  // namespace

namespace {

// True when Text holds a C0 control other than the line feed, DEL or a C1
// control (U+0080 to U+009F in UTF-8): what would reach a terminal raw.
bool holdsRawControl(const std::string& Text) {
  for (size_t k = 0; k < Text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(Text[k]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte == 0xC2 && k + 1 < Text.size() && static_cast<unsigned char>(Text[k + 1]) <= 0x9F &&
        static_cast<unsigned char>(Text[k + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

// A word echoed into a refusal reads the same in the JSON error's message
// as on standard error: escaped, each line as standard error shows it after
// "mapgrow: error: ". A data field (the plan path) keeps the word as given.
TEST(HostileInputs, EchoedWordsAreEscapedAlikeInTextAndJson) {
  const auto file = [](const std::string& Name, const std::string& Text) {
    return [=](const Workspace& Ws) { writeFile(Ws, Name, Text); };
  };
  const auto compressedAs = [](const std::string& Name) {
    return [=](const Workspace& Ws) { ASSERT_TRUE(romgen::saveImage(Ws.file(Name), e2e::compressedSample())); };
  };
  const struct {
    const char* Name;
    std::function<void(const Workspace&)> Setup;
    std::vector<std::string> Args;  // R the ROM; --json is added
    std::string Shown;              // a piece of the message, escaped
    std::string PlanPath;           // the error's "path", when it has one
    bool FileName = false;          // the word is a file's name, which Windows refuses
  } cases[] = {
      {"an escape sequence in an option", nullptr, {"add", "R", "--scene", "5", "--map", "0", "--object", "\x1b[31mX"},
       "--object: \"\\x1b[31mX\" is not a hexadecimal number", ""},
      {"DEL and a C1 control", nullptr, {"add", "R", "--scene", "5", "--map", "0", "--object", "A\x7f\xc2\x9b" "1"},
       "\"A\\x7f\\x9b1\"", ""},
      {"a names table's name", file("n.txt", "actor 10 Lan\x1btern\n"), {"info", "R", "--names", "n.txt"},
       "line 1: \"Lan\\x1btern\" cannot be a name", ""},
      {"a needs table's line", file("needs.txt", "1\x1b" "0,44\n"),
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--needs", "needs.txt"},
       "line 1: \"1\\x1b0,44\" is not an actor,object pair", ""},
      {"a plan's key", file("plan.json", R"({"edits": [{"add": {"scene": 5, "map": 0, "objects": [3], "\u001b[2J": 1}}]})"),
       {"apply", "R", "plan.json"}, "edits[0].add.\\x1b[2J: is not a key of this object", "edits[0].add.\x1b[2J"},
      {"the ROM's name in compress", compressedAs("c\x1b.z64"), {"compress", "c\x1b.z64", "--entries", "116-123"},
       "c\\x1b.z64 is already compressed", "", true},
      {"the ROM's name in check --fix-file-table", compressedAs("c\x1b.z64"),
       {"check", "c\x1b.z64", "--fix-file-table"}, "c\\x1b.z64 is compressed: the file table", "", true},
  };
  const bool launcher = !testing_support::toolLauncher().empty();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A Windows file name holds no control character.
    if (launcher && c.FileName) continue;
    Workspace ws(sample().Image);
    if (c.Setup) c.Setup(ws);
    std::vector<std::string> args;
    for (const std::string& a : c.Args) args.push_back(a == "R" ? ws.rom() : a);
    args.push_back("--json");
    const auto result = runWithin(ws, args, "", 30);
    EXPECT_NE(result.exitCode, 0);
    const Json json = Json::parse(result.out, nullptr, false);
    ASSERT_TRUE(json.is_object() && json.contains("error")) << result.out;
    const std::string message = json["error"]["message"].get<std::string>();
    EXPECT_NE(message.find(c.Shown), std::string::npos) << message;
    EXPECT_FALSE(holdsRawControl(message)) << message;
    EXPECT_FALSE(holdsRawControl(result.err)) << result.err;
    // Line by line, what standard error shows.
    size_t from = 0;
    for (size_t end = 0; from <= message.size(); from = end + 1) {
      end = std::min(message.find('\n', from), message.size());
      const std::string line = "mapgrow: error: " + message.substr(from, end - from) + "\n";
      EXPECT_NE(result.err.find(line), std::string::npos) << line << "\nnot in\n" << result.err;
    }
    if (!c.PlanPath.empty()) {
      EXPECT_EQ(json["error"]["path"], c.PlanPath);
    }
    EXPECT_EQ(ws.romBytes(), sample().Image);
  }
}

}  // namespace
