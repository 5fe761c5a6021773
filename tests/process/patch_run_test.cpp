// `mapgrow patch` end to end on the sample ROM, with patches made by hand
// from the format (bps_by_hand.h): patches applied over the ROM and to an
// output file, patches refused (made for another ROM, not a patch, cut
// short, malformed, naming another result) with the ROM left byte for byte,
// byte-swapped files patched as they are stored, and the JSON. Then the
// patch writer the edit subcommands use: what it writes applies with the
// tool to give the edited image, and a write that fails leaves nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bps_by_hand.h"
#include "e2e_support.h"
#include "image_buffer.h"
#include "patch_output.h"

namespace {

using bps_by_hand::Actions;
using bps_by_hand::assemble;
using bps_by_hand::Bytes;
using bps_by_hand::crc32;
using e2e::sample;
using e2e::Workspace;
using testing_support::fileExists;
using Json = nlohmann::ordered_json;

std::string hexText(uint64_t Value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(Value));
  return text;
}

// As the tool shows a CRC-32: eight digits after 0x. The applier's own
// messages show them without the prefix.
std::string crcText(uint32_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", Value);
  return text;
}
std::string bareCrc(uint32_t Value) { return crcText(Value).substr(2); }

// The image with every 16-bit half's two bytes swapped, as a byte-swapped
// file stores it.
Bytes swapped(Bytes Image) {
  for (size_t k = 0; k + 1 < Image.size(); k += 2) std::swap(Image[k], Image[k + 1]);
  return Image;
}

// The number of bytes a number takes in a patch.
size_t numberSize(uint64_t Value) {
  Bytes encoded;
  bps_by_hand::putNumber(encoded, Value);
  return encoded.size();
}

// ---- the patches -------------------------------------------------------------

// A patch and the image it should make, the image built directly from the
// source rather than by replaying the actions.
struct Made {
  Bytes Patch;
  Bytes Target;
};

Made identity(const Bytes& Source) { return {assemble(Source, Source, Actions().sourceRead(Source.size())), Source}; }

// Four bytes of the boot code and the last byte changed.
Made fewBytes(const Bytes& Source, const std::string& Metadata = "") {
  const size_t last = Source.size() - 1;
  Bytes target = Source;
  const Bytes word{0xDE, 0xAD, 0xBE, 0xEF};
  std::copy(word.begin(), word.end(), target.begin() + 0x40);
  target[last] = static_cast<uint8_t>(~Source[last]);
  Actions list;
  list.sourceRead(0x40).targetRead(word).sourceRead(last - 0x44).targetRead({target[last]});
  return {assemble(Source, target, list, Metadata), target};
}

// 0x2000 bytes more: a three-byte pattern carried in the patch and
// repeated by one target copy that overlaps what it writes, then 0x1000
// bytes of the boot code copied from the source.
Made grows(const Bytes& Source) {
  const size_t size = Source.size();
  const Bytes pattern{0x12, 0x34, 0x56};
  Bytes target = Source;
  for (size_t k = 0; k < 0x1000; ++k) target.push_back(pattern[k % 3]);
  target.insert(target.end(), Source.begin() + 0x400, Source.begin() + 0x1400);
  Actions list;
  list.sourceRead(size)
      .targetRead(pattern)
      .targetCopy(0x1000 - 3, static_cast<int64_t>(size))  // target offset 0 -> the end of the source
      .sourceCopy(0x1000, 0x400);
  return {assemble(Source, target, list), target};
}

// Copies from behind: the zeros after the boot code become a part of the
// first actor file, then boot code bytes copied back from the source
// (negative source delta) and from the target written so far (a positive,
// then a negative target delta).
Made copiesFromBehind(const Bytes& Source) {
  const size_t file = sample().ActorFiles.at(0x10).Start;
  Bytes target = Source;
  std::copy(Source.begin() + static_cast<std::ptrdiff_t>(file),
            Source.begin() + static_cast<std::ptrdiff_t>(file) + 0x200, target.begin() + 0x2000);
  std::copy(Source.begin() + 0x400, Source.begin() + 0x600, target.begin() + 0x2200);
  std::copy(Source.begin() + 0x800, Source.begin() + 0xA00, target.begin() + 0x2400);
  std::copy(Source.begin() + 0x500, Source.begin() + 0x600, target.begin() + 0x2600);
  Actions list;
  list.sourceRead(0x2000)
      .sourceCopy(0x200, static_cast<int64_t>(file))                   // source offset 0 -> the file
      .sourceCopy(0x200, -static_cast<int64_t>(file + 0x200 - 0x400))  // the file's 0x200th byte back to 0x400
      .targetCopy(0x200, 0x800)                                        // target offset 0 -> 0x800
      .targetCopy(0x100, -0x500)                                       // 0xA00 back to 0x500
      .sourceRead(Source.size() - 0x2700);
  return {assemble(Source, target, list), target};
}

// The sample with one byte of its boot code changed: another ROM.
Bytes anotherRom() {
  Bytes other = sample().Image;
  other[0x50] ^= 0xFF;
  return other;
}

// ---- the runs ------------------------------------------------------------------

const std::string kRom = "<dir>/rom.z64";
const std::string kPatch = "<dir>/edit.bps";
const std::string kOut = "<dir>/out.z64";
const std::string kUsage = "mapgrow: error: see 'mapgrow patch --help'\n";

// The workspace's directory as "<dir>".
std::string normalised(const Workspace& Ws, std::string Text) {
  Text = e2e::systemWordsAsPosix(Text);
  const std::string dir = Ws.dir();
  for (size_t at = Text.find(dir); at != std::string::npos; at = Text.find(dir, at)) {
    Text.replace(at, dir.size(), "<dir>");
  }
  return Text;
}

// The success line for a ROM of SourceSize bytes patched into Target.
std::string doneLine(size_t SourceSize, const Bytes& Target, const std::string& Written) {
  return "patched " + kRom + ": " + hexText(SourceSize) + " bytes -> " + hexText(Target.size()) +
         " bytes (target CRC-32 " + crcText(crc32(Target)) + "); wrote " + Written + "\n";
}

std::string errorLine(const std::string& Line) { return "mapgrow: error: " + Line + "\n"; }

Json doneJson(const Bytes& Source, const Bytes& Target, const std::string& Metadata, const std::string& Written) {
  return Json{{"format", 2},
              {"already_applied", false},
              {"source", {{"size", Source.size()}, {"crc32", crc32(Source)}}},
              {"target", {{"size", Target.size()}, {"crc32", crc32(Target)}}},
              {"metadata", Metadata},
              {"written", Written}};
}

Json errorJson(const std::string& Kind, const std::string& Message) {
  return Json{{"format", 2}, {"error", {{"kind", Kind}, {"message", Message}}}};
}

struct Case {
  const char* Name;
  Bytes Rom;                      // the ROM file as stored
  Bytes Patch;                    // edit.bps
  std::vector<std::string> Args;  // after "patch"; R the ROM, P edit.bps, O out.z64, <dir> the workspace
  int Status;
  Bytes RomAfter;               // the ROM file afterwards
  std::optional<Bytes> Output;  // out.z64 afterwards, when there is one
  std::string Out;              // standard output, <dir> for the workspace; JSON compared as JSON
  std::string Err;              // the whole of standard error
};

std::vector<std::string> argsFor(const Workspace& Ws, const std::vector<std::string>& Args) {
  std::vector<std::string> args{"patch"};
  for (const std::string& a : Args) {
    if (a.rfind("<dir>", 0) == 0) {
      args.push_back(Ws.dir() + a.substr(5));
    } else {
      args.push_back(a == "R" ? Ws.rom() : a == "P" ? Ws.file("edit.bps") : a == "O" ? Ws.file("out.z64") : a);
    }
  }
  return args;
}

void runCases(const std::vector<Case>& Cases) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(c.Rom);
    ASSERT_TRUE(romgen::saveImage(ws.file("edit.bps"), c.Patch));
    const auto result = ws.command(argsFor(ws, c.Args));
    EXPECT_EQ(result.exitCode, c.Status);
    const std::string out = normalised(ws, result.out);
    if (!c.Out.empty() && c.Out[0] == '{') {
      EXPECT_EQ(Json::parse(out, nullptr, false), Json::parse(c.Out)) << out;
    } else {
      EXPECT_EQ(out, c.Out);
    }
    EXPECT_EQ(normalised(ws, result.err), c.Err);
    EXPECT_TRUE(ws.romBytes() == c.RomAfter) << "the ROM is not as it should be";
    EXPECT_EQ(fileExists(ws.file("out.z64")), c.Output.has_value());
    if (c.Output) {
      EXPECT_TRUE(romgen::loadImage(ws.file("out.z64")) == *c.Output) << "out.z64 is not the target";
    }
    // The patch file is read, never written.
    EXPECT_TRUE(romgen::loadImage(ws.file("edit.bps")) == c.Patch);
  }
}

// Every hand-made patch makes, by the format, the image it was built to
// make: the cases below rest on that.
TEST(PatchCommand, TheHandMadePatchesMakeTheirTargets) {
  const Bytes& s = sample().Image;
  const Bytes swappedSample = swapped(s);
  const struct {
    const char* Name;
    const Bytes& Source;
    Made Patch;
  } made[] = {
      {"identity", s, identity(s)},
      {"a few bytes", s, fewBytes(s)},
      {"grows", s, grows(s)},
      {"copies from behind", s, copiesFromBehind(s)},
      {"a few bytes of the byte-swapped file", swappedSample, fewBytes(swappedSample)},
  };
  for (const auto& m : made) {
    SCOPED_TRACE(m.Name);
    Bytes rebuilt;
    ASSERT_TRUE(bps_by_hand::apply(m.Source, m.Patch.Patch, rebuilt));
    EXPECT_TRUE(rebuilt == m.Patch.Target);
  }
  // The copies land on zeros and bring other bytes; the growth is all there.
  EXPECT_TRUE(copiesFromBehind(s).Target != s);
  EXPECT_EQ(grows(s).Target.size(), s.size() + 0x2000);
}

TEST(PatchCommand, AppliedOverTheRomOrToAnOutputFile) {
  const Bytes& s = sample().Image;
  const Made same = identity(s);
  const Made few = fewBytes(s);
  const Made more = grows(s);
  const Made behind = copiesFromBehind(s);
  const std::string metadata = "mapgrow 1.0.0: add 1 actor\x1b[2J\nto map 0";
  const Made noted = fewBytes(s, metadata);
  const Bytes swappedSample = swapped(s);
  const Made swappedFew = fewBytes(swappedSample);
  runCases({
      // The ROM already is the target: nothing to write.
      {"identity, in place",
       s,
       same.Patch,
       {"R", "P"},
       0,
       s,
       std::nullopt,
       kRom + " is already the patch's target (" + hexText(s.size()) + " bytes, CRC-32 " + crcText(crc32(s)) +
           "): the patch is already applied; nothing was written\n",
       ""},
      {"a few bytes, in place",
       s,
       few.Patch,
       {"R", "P"},
       0,
       few.Target,
       std::nullopt,
       doneLine(s.size(), few.Target, kRom),
       ""},
      {"grows, in place",
       s,
       more.Patch,
       {"R", "P"},
       0,
       more.Target,
       std::nullopt,
       doneLine(s.size(), more.Target, kRom),
       ""},
      {"copies from behind, in place",
       s,
       behind.Patch,
       {"R", "P"},
       0,
       behind.Target,
       std::nullopt,
       doneLine(s.size(), behind.Target, kRom),
       ""},
      {"a few bytes, to an output file",
       s,
       few.Patch,
       {"R", "P", "--output", "O"},
       0,
       s,
       few.Target,
       doneLine(s.size(), few.Target, kOut),
       ""},
      {"grows, to an output file",
       s,
       more.Patch,
       {"--output", "O", "R", "P"},
       0,
       s,
       more.Target,
       doneLine(s.size(), more.Target, kOut),
       ""},
      {"metadata, shown escaped",
       s,
       noted.Patch,
       {"R", "P"},
       0,
       noted.Target,
       std::nullopt,
       doneLine(s.size(), noted.Target, kRom) + "patch: mapgrow 1.0.0: add 1 actor\\x1b[2J\\nto map 0\n",
       ""},
      {"a byte-swapped file, with a patch made against it",
       swappedSample,
       swappedFew.Patch,
       {"R", "P"},
       0,
       swappedFew.Target,
       std::nullopt,
       doneLine(s.size(), swappedFew.Target, kRom),
       ""},
      {"JSON, in place",
       s,
       few.Patch,
       {"R", "P", "--json"},
       0,
       few.Target,
       std::nullopt,
       doneJson(s, few.Target, "", kRom).dump(),
       ""},
      {"JSON, to an output file, with metadata",
       s,
       noted.Patch,
       {"R", "P", "--output", "O", "--json"},
       0,
       s,
       noted.Target,
       doneJson(s, noted.Target, metadata, kOut).dump(),
       ""},
  });
}

TEST(PatchCommand, RefusedPatchesLeaveTheRomByteForByte) {
  const Bytes& s = sample().Image;
  const Bytes other = anotherRom();
  const Bytes shorter(s.begin(), s.end() - 16);
  const Bytes forOther = fewBytes(other).Patch;
  const std::string anotherCrc = "the patch was made for another ROM: it expects CRC-32 " + bareCrc(crc32(other)) +
                                 ", and this one has " + bareCrc(crc32(s));
  // Cut short by five bytes: its last four bytes are read as its CRC-32.
  Bytes cut = fewBytes(s).Patch;
  cut.resize(cut.size() - 5);
  const std::string cutLine = "the patch is damaged or cut short: its CRC-32 is " +
                              bareCrc(crc32(cut.data(), cut.size() - 4)) + ", and it should be " +
                              bareCrc(bps_by_hand::little32At(cut, cut.size() - 4));
  // Whole, but its second action reads past the source's end.
  Bytes pastEnd = s;
  pastEnd.resize(s.size() + 16);
  const Bytes readsPast = assemble(s, pastEnd, Actions().sourceRead(s.size()).sourceRead(16));
  // "BPS1", the two sizes, no metadata, the first action.
  const size_t secondAction =
      4 + numberSize(s.size()) + numberSize(s.size() + 16) + 1 + numberSize((s.size() - 1) << 2);
  // Whole, but naming another result's CRC-32.
  const Made few = fewBytes(s);
  Actions fewActions;
  fewActions.sourceRead(0x40)
      .targetRead({0xDE, 0xAD, 0xBE, 0xEF})
      .sourceRead(s.size() - 1 - 0x44)
      .targetRead({static_cast<uint8_t>(~s.back())});
  // (Not the ROM's own CRC-32: a ROM that already is the target is left alone.)
  const Bytes wrongTarget = assemble(s.size(), s.size(), "", fewActions, crc32(s), crc32(s) ^ 1);
  const Bytes swappedSample = swapped(s);
  const std::string notAPatch = "not a BPS patch: it does not start with \"BPS1\"";

  runCases({
      {"a patch for another ROM", s, forOther, {"R", "P"}, 1, s, std::nullopt, "", errorLine(kRom + ": " + anotherCrc)},
      {"a patch for another ROM, to an output file",
       s,
       forOther,
       {"R", "P", "--output", "O"},
       1,
       s,
       std::nullopt,
       "",
       errorLine(kRom + ": " + anotherCrc)},
      {"a patch for a ROM of another size",
       s,
       fewBytes(shorter).Patch,
       {"R", "P"},
       1,
       s,
       std::nullopt,
       "",
       errorLine(kRom + ": the patch was made for another ROM: it expects " + std::to_string(shorter.size()) +
                 " bytes, and this one has " + std::to_string(s.size()))},
      {"a byte-swapped file, with a patch made against the big-endian image",
       swappedSample,
       few.Patch,
       {"R", "P"},
       1,
       swappedSample,
       std::nullopt,
       "",
       errorLine(kRom + ": the patch was made for another ROM: it expects CRC-32 " + bareCrc(crc32(s)) +
                 ", and this one has " + bareCrc(crc32(swappedSample)))},
      {"not a patch",
       s,
       Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
       {"R", "P"},
       1,
       s,
       std::nullopt,
       "",
       errorLine(kPatch + ": " + notAPatch)},
      {"an empty file", s, Bytes{}, {"R", "P"}, 1, s, std::nullopt, "", errorLine(kPatch + ": " + notAPatch)},
      {"cut short", s, cut, {"R", "P"}, 1, s, std::nullopt, "", errorLine(kPatch + ": " + cutLine)},
      {"cut short to less than a patch",
       s,
       Bytes(few.Patch.begin(), few.Patch.begin() + 7),
       {"R", "P"},
       1,
       s,
       std::nullopt,
       "",
       errorLine(kPatch + ": the patch is cut short: it holds 7 bytes, and the smallest patch holds 19")},
      {"an action that reads past the source",
       s,
       readsPast,
       {"R", "P"},
       1,
       s,
       std::nullopt,
       "",
       errorLine(kPatch + ": the patch is malformed: action 2 (SourceRead) at patch offset " + hexText(secondAction) +
                 " reads past the source's " + std::to_string(s.size()) + " bytes")},
      {"another result than the patch names",
       s,
       wrongTarget,
       {"R", "P", "--output", "O"},
       1,
       s,
       std::nullopt,
       "",
       errorLine(kPatch + ": the patched ROM's CRC-32 is " + bareCrc(crc32(few.Target)) + ", and the patch expects " +
                 bareCrc(crc32(s) ^ 1))},
      {"JSON, a patch for another ROM",
       s,
       forOther,
       {"R", "P", "--json"},
       1,
       s,
       std::nullopt,
       errorJson("refused", kRom + ": " + anotherCrc).dump(),
       errorLine(kRom + ": " + anotherCrc)},
  });
}

// Files the system cannot open, in its own words. The usage errors of
// patch's file names are cases in tests/cli/ (patch_*).
TEST(PatchCommand, FilesThatCannotBeUsed) {
  const Bytes& s = sample().Image;
  const Bytes patch = fewBytes(s).Patch;
  runCases({
      {"no patch file",
       s,
       patch,
       {"R", "<dir>/none.bps"},
       1,
       s,
       std::nullopt,
       "",
       errorLine("<dir>/none.bps: No such file or directory")},
      {"no ROM file",
       s,
       patch,
       {"<dir>/none.z64", "P", "--output", "O"},
       1,
       s,
       std::nullopt,
       "",
       errorLine("<dir>/none.z64: No such file or directory")},
      {"JSON, no ROM file",
       s,
       patch,
       {"<dir>/none.z64", "P", "--json"},
       1,
       s,
       std::nullopt,
       errorJson("unreadable", "<dir>/none.z64: No such file or directory").dump(),
       errorLine("<dir>/none.z64: No such file or directory")},
  });
}

// ---- the patch writer ------------------------------------------------------------

const std::string kMetadata = "mapgrow 1.0.0: add 1 actor to the main header of map 0 of scene 5";

// Every entry below Dir, as paths relative to it.
std::set<std::string> entriesBelow(const std::string& Dir) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir)) {
    entries.insert(std::filesystem::relative(entry.path(), Dir).string());
  }
  return entries;
}

TEST(PatchOutput, AWrittenPatchAppliesWithTheToolToGiveTheTarget) {
  const Bytes& s = sample().Image;
  const romgen::TableFileLayout file = sample().ActorFiles.at(0x10);
  const uint32_t fileSize = file.End - file.Start;
  struct Case {
    const char* Name;
    Bytes Target;
    std::vector<CopiedBlock> Hints;
    bool OverAnOldPatch;  // edit.bps holds other bytes before
  };
  // The actor file moved past the end, its old place zeroed.
  Bytes moved = s;
  moved.resize(s.size() + 0x2000, 0);
  std::copy(s.begin() + file.Start, s.begin() + file.End, moved.begin() + static_cast<std::ptrdiff_t>(s.size()));
  std::fill(moved.begin() + file.Start, moved.begin() + file.End, 0);
  Bytes grown = s;
  for (size_t k = 0; k < 0x10000; ++k) grown.push_back(static_cast<uint8_t>(k * 7 + (k >> 8)));
  const Bytes shrunk(s.begin(), s.end() - 0x10000);
  const std::vector<Case> cases = {
      {"unchanged", s, {}, false},
      {"a few bytes", fewBytes(s).Target, {}, true},
      {"a moved file, with its hint", moved, {{s.size(), file.Start, fileSize}}, false},
      {"grown", grown, {}, true},
      {"shrunk", shrunk, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(s);
    const std::string path = ws.file("edit.bps");
    if (c.OverAnOldPatch) {
      ASSERT_TRUE(romgen::saveImage(path, Bytes(100000, 0xA5)));
    }
    DynamicArray source(0), target(0);
    romgen::loadInto(s, source);
    romgen::loadInto(c.Target, target);
    uint64_t size = 0;
    ASSERT_EQ(refusalText(writePatchFile(source, target, c.Hints, kMetadata, path, &size)), "");
    const Bytes written = romgen::loadImage(path);
    EXPECT_EQ(written.size(), size);
    // By the format, apart from the tool.
    Bytes rebuilt;
    bps_by_hand::Parsed header;
    ASSERT_TRUE(bps_by_hand::apply(s, written, rebuilt, &header));
    EXPECT_TRUE(rebuilt == c.Target);
    EXPECT_EQ(header.Metadata, kMetadata);
    if (!c.Hints.empty()) {
      EXPECT_LT(size, fileSize / 8) << "the moved file's bytes are carried in the patch";
    }
    // With the tool.
    const auto result = ws.command({"patch", ws.rom(), path, "--output", ws.file("out.z64")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (c.Target == s) {
      // The ROM already is the target: nothing is written.
      EXPECT_EQ(normalised(ws, result.out),
                kRom + " is already the patch's target (" + hexText(s.size()) + " bytes, CRC-32 " + crcText(crc32(s)) +
                    "): the patch is already applied; nothing was written\npatch: " + kMetadata + "\n");
      EXPECT_FALSE(fileExists(ws.file("out.z64")));
    } else {
      EXPECT_EQ(normalised(ws, result.out), doneLine(s.size(), c.Target, kOut) + "patch: " + kMetadata + "\n");
      EXPECT_TRUE(romgen::loadImage(ws.file("out.z64")) == c.Target);
    }
    EXPECT_TRUE(ws.romBytes() == s);
  }
}

TEST(PatchOutput, AWriteThatFailsLeavesNothingBehind) {
  const Bytes& s = sample().Image;
  const Bytes target = fewBytes(s).Target;
  struct Case {
    const char* Name;
    std::string Path;  // <dir> the workspace
    bool ReleaseTarget;
    std::string Problem;
  };
  const std::vector<Case> cases = {
      {"a directory", "<dir>/patches", false, "<dir>/patches: is a directory"},
      {"in a directory that does not exist", "<dir>/none/edit.bps", false,
       "<dir>/none/edit.bps: No such file or directory"},
      {"a target without its block", "<dir>/edit.bps", true,
       "<dir>/edit.bps: there is no image to make the patch from"},
      {"no path", "", false, "no file was named for the patch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(s);
    std::filesystem::create_directory(ws.file("patches"));
    const std::set<std::string> before = entriesBelow(ws.dir());
    std::string path = c.Path;
    if (path.rfind("<dir>", 0) == 0) path = ws.dir() + path.substr(5);
    DynamicArray source(0), edited(0);
    romgen::loadInto(s, source);
    romgen::loadInto(target, edited);
    if (c.ReleaseTarget) edited.release();
    uint64_t size = 12345;
    const std::optional<Refusal> refusal = writePatchFile(source, edited, {}, kMetadata, path, &size);
    ASSERT_TRUE(refusal);
    ASSERT_EQ(refusal->Lines.size(), 1u) << "one line naming the patch";
    EXPECT_EQ(normalised(ws, refusal->Lines[0]), c.Problem);
    EXPECT_EQ(size, 12345u) << "a size was given for a patch not written";
    EXPECT_EQ(entriesBelow(ws.dir()), before);
    EXPECT_TRUE(ws.romBytes() == s);
  }
}

}  // namespace
