// The command-line cases in tests/cli/: one folder per case, grouped in a
// folder per subcommand (tests/cli/add/add_actors/; the words before any
// subcommand, --help and --version, under tests/cli/mapgrow/), run in this
// process through runMapgrow, as main runs them, one at a time. A case's
// name is its folder's own, unique over all the groups.
//
// A case folder holds
//   args.txt    the expected exit status on the first line, then one
//               argument per line; {ROM} is the path of a fresh copy of the
//               classic sample (or of the case's own rom.z64), {DIR} the run's
//               temporary folder, which is also the current folder;
//   stdout.txt  the expected standard output, with the same placeholders;
//   stderr.txt  (optional) the expected standard error; without it, standard
//               error must be empty;
//   rom.sha256  (optional) the SHA-256 of the ROM after the run, in hex;
//   notes.txt   (optional) the notes record the run appends beside the ROM,
//               its time line written as "Time (UTC) : {TIME}";
//   files.txt   (optional) the names of the files in the run's folder
//               afterwards, one per line, sorted: what was written beside
//               the ROM, and what was not;
//   sample.txt  (optional) "rooms": {ROM} is the sample with rooms
//               (make_sample_rom's default) instead of the classic one;
//   written/    (optional) a folder of the files the run must write into
//               its folder (a picture, say), each compared byte for byte
//               with the file of its name there;
//   any other file (a plan, a names or needs table, a patch) is an input,
//   copied into the run's folder under its own name before the run; it
//   must hold the same bytes after it.
// MAPGROW_UPDATE_GOLDEN=1 in the environment rewrites stdout.txt, stderr.txt
// (when standard error is not empty) and an existing rom.sha256, notes.txt,
// files.txt or file of written/ from this build; read the difference before committing it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "main.h"
#include "synthetic_rom.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCases = fs::path(MAPGROW_SOURCE_DIR) / "tests" / "cli";

std::string readAll(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const fs::path& Path, const std::string& Text) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Text;
}

std::string replaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size())) {
    Text.replace(at, From.size(), To);
  }
  return Text;
}

// FIPS 180-4 SHA-256 of Bytes, in lower-case hex.
std::string sha256Hex(const std::string& Bytes) {
  static const std::array<uint32_t, 64> k = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string data = Bytes;
  const uint64_t bits = static_cast<uint64_t>(Bytes.size()) * 8;
  data.push_back(static_cast<char>(0x80));
  while (data.size() % 64 != 56) data.push_back(0);
  for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<char>((bits >> shift) & 0xFF));
  const auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < data.size(); block += 64) {
    std::array<uint32_t, 64> w{};
    for (int t = 0; t < 16; ++t) {
      for (int b = 0; b < 4; ++b) {
        w[t] = (w[t] << 8) | static_cast<uint8_t>(data[block + static_cast<size_t>(t) * 4 + b]);
      }
    }
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::array<uint32_t, 8> v = h;
    for (int t = 0; t < 64; ++t) {
      const uint32_t S1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + S1 + ch + k[t] + w[t];
      const uint32_t S0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const uint32_t t2 = S0 + maj;
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::string hex;
  for (uint32_t word : h) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", word);
    hex += part;
  }
  return hex;
}

// The current folder moved to Folder for the object's lifetime.
class InFolder {
 public:
  explicit InFolder(const fs::path& Folder) : savedFolder_(fs::current_path()) { fs::current_path(Folder); }
  ~InFolder() { fs::current_path(savedFolder_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path savedFolder_;
};

// The cases as group/case, sorted.
std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  if (!fs::is_directory(kCases)) return names;
  for (const fs::directory_entry& group : fs::directory_iterator(kCases)) {
    if (!group.is_directory()) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(group.path())) {
      if (fs::exists(entry.path() / "args.txt")) {
        names.push_back(group.path().filename().string() + "/" + entry.path().filename().string());
      }
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string imageBytes(const romgen::RomSpec& Plan) {
  const romgen::Rom rom = romgen::build(Plan);
  return std::string(rom.Image.begin(), rom.Image.end());
}

// The ROM a case starts from: its own rom.z64, the sample its sample.txt
// names, or the classic sample.
std::string caseRom(const fs::path& Folder) {
  static const std::string classic = imageBytes(romgen::classicSampleSpec());
  static const std::string rooms = imageBytes(romgen::sampleSpec());
  if (fs::exists(Folder / "rom.z64")) return readAll(Folder / "rom.z64");
  if (!fs::exists(Folder / "sample.txt")) return classic;
  const std::string name = readAll(Folder / "sample.txt");
  if (name == "rooms\n" || name == "rooms") return rooms;
  ADD_FAILURE() << "sample.txt names no sample: " << name;
  return classic;
}

// The files of a case folder that say what the run must give; the others
// are its inputs.
bool isExpectation(const std::string& Name) {
  for (const char* name : {"args.txt", "stdout.txt", "stderr.txt", "rom.sha256", "notes.txt", "files.txt"}) {
    if (Name == name) return true;
  }
  return false;
}

// The names of the files in Folder, sorted, one per line.
std::string fileNames(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(Folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

class CliCase : public testing::TestWithParam<std::string> {};

TEST_P(CliCase, MatchesItsFolder) {
  const fs::path folder = kCases / GetParam();
  const bool update = std::getenv("MAPGROW_UPDATE_GOLDEN") != nullptr;
  testing_support::TempDir temp;
  const std::string dir = temp.path();
  const std::string rom = temp.file("rom.z64");
  writeAll(rom, caseRom(folder));
  std::vector<std::string> inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (isExpectation(name) || name == "rom.z64" || name == "sample.txt" || name == "written") continue;
    fs::copy_file(entry.path(), fs::path(dir) / name);
    inputs.push_back(name);
  }

  std::istringstream argsText(readAll(folder / "args.txt"));
  std::string line;
  ASSERT_TRUE(std::getline(argsText, line)) << "args.txt has no status line";
  const int expectedStatus = std::stoi(line);
  std::vector<std::string> args = {"mapgrow"};
  while (std::getline(argsText, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    args.push_back(replaceAll(replaceAll(line, "{ROM}", rom), "{DIR}", dir));
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The run as main makes it, over a console of strings with nothing to
  // read, in the run's folder.
  int status = -1;
  std::istringstream in;
  std::ostringstream outText;
  std::ostringstream errText;
  {
    InFolder inDir(dir);
    status = runMapgrow(static_cast<int>(args.size()), argv.data(), ConsoleStreams{in, outText, errText});
  }
  std::string out = outText.str();
  std::string err = errText.str();
  // Paths back to their placeholders, the ROM's first (it lies in DIR).
  // A JSON string shows a Windows path with its backslashes doubled.
  const auto placeholders = [&](const std::string& Text) {
    std::string text = Text;
    for (const auto& [path, name] : {std::pair{rom, "{ROM}"}, std::pair{dir, "{DIR}"}}) {
      text = replaceAll(text, path, name);
      if (path.find('\\') != std::string::npos) text = replaceAll(text, replaceAll(path, "\\", "\\\\"), name);
    }
    return text;
  };
  out = placeholders(out);
  err = placeholders(err);

  if (update) {
    writeAll(folder / "stdout.txt", out);
    if (!err.empty() || fs::exists(folder / "stderr.txt")) writeAll(folder / "stderr.txt", err);
  }
  EXPECT_EQ(status, expectedStatus);
  EXPECT_EQ(out, readAll(folder / "stdout.txt"));
  EXPECT_EQ(err, fs::exists(folder / "stderr.txt") ? readAll(folder / "stderr.txt") : "");

  if (fs::exists(folder / "rom.sha256")) {
    const std::string actual = sha256Hex(readAll(rom));
    if (update) writeAll(folder / "rom.sha256", actual + "\n");
    std::string expected = readAll(folder / "rom.sha256");
    expected.erase(expected.find_last_not_of(" \r\n") + 1);
    EXPECT_EQ(actual, expected) << "the ROM after the run";
  }
  if (fs::exists(folder / "notes.txt")) {
    std::string notes;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".dat") notes += readAll(entry.path());
    }
#ifdef _WIN32
    // Windows writes the notes file as text: its lines end in CR LF.
    notes = replaceAll(notes, "\r\n", "\n");
#endif
    notes = std::regex_replace(placeholders(notes), std::regex(R"(Time \(UTC\) : [^\n]*)"), "Time (UTC) : {TIME}");
    if (update) writeAll(folder / "notes.txt", notes);
    EXPECT_EQ(notes, readAll(folder / "notes.txt")) << "the notes record";
  }
  for (const std::string& name : inputs) {
    EXPECT_EQ(readAll(fs::path(dir) / name), readAll(folder / name)) << "the input " << name << " was changed";
  }
  if (fs::is_directory(folder / "written")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "written")) {
      const fs::path made = fs::path(dir) / entry.path().filename();
      EXPECT_TRUE(fs::is_regular_file(made)) << "the run wrote no " << entry.path().filename();
      if (update && fs::is_regular_file(made)) writeAll(entry.path(), readAll(made));
      EXPECT_EQ(readAll(made), readAll(entry.path())) << "the written file " << entry.path().filename();
    }
  }
  if (fs::exists(folder / "files.txt")) {
    const std::string names = fileNames(dir);
    if (update) writeAll(folder / "files.txt", names);
    EXPECT_EQ(names, readAll(folder / "files.txt")) << "the files in the run's folder";
  }
}

TEST(CliCases, TheHashIsSha256) {
  // FIPS 180-4's examples.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Every folder of a group is a case, in the group of the first word of its
// arguments, and no two cases share a name.
TEST(CliCases, EveryFolderIsACaseOfItsGroup) {
  ASSERT_TRUE(fs::is_directory(kCases));
  std::vector<std::string> seen;
  for (const fs::directory_entry& group : fs::directory_iterator(kCases)) {
    ASSERT_TRUE(group.is_directory()) << group.path() << " is not a group folder";
    for (const fs::directory_entry& entry : fs::directory_iterator(group.path())) {
      EXPECT_TRUE(fs::exists(entry.path() / "args.txt")) << entry.path() << " has no args.txt";
      EXPECT_TRUE(fs::exists(entry.path() / "stdout.txt")) << entry.path() << " has no stdout.txt";
      std::istringstream args(readAll(entry.path() / "args.txt"));
      std::string status;
      std::string first;
      std::getline(args, status);
      std::getline(args, first);
      if (!first.empty() && first.back() == '\r') first.pop_back();
      const std::string expected = first.rfind("--", 0) == 0 ? "mapgrow" : first;
      EXPECT_EQ(group.path().filename().string(), expected) << entry.path() << " belongs in tests/cli/" << expected;
      seen.push_back(entry.path().filename().string());
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two cases share a name";
}

INSTANTIATE_TEST_SUITE_P(Folders, CliCase, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(info.param.find('/') + 1);
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

}  // namespace
