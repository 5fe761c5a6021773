// Compressed images end to end: `decompress` and `compress` on the
// compressed sample (both round trips byte for byte, the printed compress
// command, output independent of --jobs), edits of the compressed sample
// (each equal to decompress, edit, compress --like, byte for byte, with
// every unchanged file's stream kept), --patch and the dry run on it,
// `info` and `check` of it, and the subcommands' errors as a table, each
// leaving the ROM byte for byte as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "byte_order.h"
#include "checksum.h"
#include "compressed_image.h"
#include "e2e_support.h"
#include "rom_layout.h"
#include "synthetic_rom.h"
#include "text_format.h"
#include "yaz0.h"

namespace {

using Bytes = std::vector<uint8_t>;
using e2e::Workspace;
using testing_support::ProcessResult;
using Json = nlohmann::ordered_json;

const Bytes& plainSample() { return e2e::compressibleSample(); }
const Bytes& compressedSample() { return e2e::compressedSample(); }

std::vector<StoredEntry> storedEntries(const Bytes& image) {
  std::vector<StoredEntry> entries;
  EXPECT_EQ(refusalText(readStoredEntries(image.data(), image.size(), entries)), "");
  return entries;
}

Bytes storedBytes(const Bytes& image, const StoredEntry& entry) {
  return Bytes(image.begin() + entry.StoredStart, image.begin() + entry.StoredEnd);
}

Bytes fileBytes(const Bytes& image, const StoredEntry& entry) {
  return Bytes(image.begin() + entry.Words.VirtualStart, image.begin() + entry.Words.VirtualEnd);
}

// The decompressed image, in memory.
Bytes decompressedOf(const Bytes& image) {
  DecompressedImage result;
  EXPECT_EQ(refusalText(decompressImage(image.data(), image.size(), result)), "");
  return result.Image;
}

// Every file whose bytes are the same in both decompressed images keeps its
// stored stream byte for byte; the number of such files.
size_t expectUnchangedFilesKeepTheirStreams(const Bytes& before, const Bytes& after) {
  const Bytes plainBefore = decompressedOf(before), plainAfter = decompressedOf(after);
  const std::vector<StoredEntry> old = storedEntries(before), now = storedEntries(after);
  size_t kept = 0;
  for (size_t e = 0; e < now.size(); ++e) {
    if (!now[e].present() || !old[e].present()) continue;
    if (now[e].Words.VirtualStart != old[e].Words.VirtualStart || now[e].Words.VirtualEnd != old[e].Words.VirtualEnd)
      continue;
    if (fileBytes(plainBefore, old[e]) != fileBytes(plainAfter, now[e])) continue;
    EXPECT_EQ(storedBytes(before, old[e]), storedBytes(after, now[e])) << "entry " << e;
    EXPECT_EQ(old[e].Storage, now[e].Storage) << "entry " << e;
    ++kept;
  }
  return kept;
}

TEST(CompressedRun, DecompressAndCompressGiveTheImagesBackByteForByte) {
  Workspace ws(compressedSample());
  const ProcessResult decompressed = ws.command({"decompress", ws.rom(), "--output", ws.file("plain.z64")});
  ASSERT_EQ(decompressed.exitCode, 0) << decompressed.err;
  const Bytes plain = romgen::loadImage(ws.file("plain.z64"));
  EXPECT_EQ(plain, decompressedOf(compressedSample()));
  // Every file and entry of the sample, at its virtual start.
  const std::vector<StoredEntry> original = storedEntries(plainSample()), back = storedEntries(plain);
  for (size_t e = 0; e < original.size(); ++e) {
    EXPECT_EQ(std::memcmp(&original[e].Words, &back[e].Words, sizeof(FileEntry)), 0) << "entry " << e;
    if (original[e].present()) {
      EXPECT_EQ(fileBytes(plainSample(), original[e]), fileBytes(plain, back[e])) << "entry " << e;
    }
  }
  EXPECT_EQ(ws.romBytes(), compressedSample()) << "--output leaves the ROM untouched";

  // --like the original: the compressed sample again, whatever the jobs.
  for (const char* jobs : {"1", "3"}) {
    const ProcessResult like = ws.command(
        {"compress", ws.file("plain.z64"), "--like", ws.rom(), "--jobs", jobs, "--output", ws.file("again.z64")});
    ASSERT_EQ(like.exitCode, 0) << like.err;
    EXPECT_EQ(romgen::loadImage(ws.file("again.z64")), compressedSample()) << "--jobs " << jobs;
    EXPECT_NE(like.out.find("(0 encoded, 18 copied"), std::string::npos) << like.out;
  }

  // The command decompress printed, run as printed: the same image, from
  // nothing (every stream encoded anew).
  const std::string said = "to compress it again: ";
  const size_t at = decompressed.out.find(said);
  ASSERT_NE(at, std::string::npos) << decompressed.out;
  std::string command = decompressed.out.substr(at + said.size());
  command = command.substr(0, command.find('\n'));
  std::vector<std::string> args;
  for (size_t from = 0; from <= command.size();) {
    const size_t blank = std::min(command.find(' ', from), command.size());
    args.push_back(command.substr(from, blank - from));
    from = blank + 1;
  }
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[0], "mapgrow");
  args.erase(args.begin());
  args.insert(args.end(), {"--output", ws.file("named.z64")});
  const ProcessResult named = ws.command(args);
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(romgen::loadImage(ws.file("named.z64")), compressedSample());

  // In place, under the lock: decompress, then compress back.
  ASSERT_EQ(ws.command({"decompress", ws.rom()}).exitCode, 0);
  EXPECT_EQ(ws.romBytes(), plain);
  ASSERT_EQ(ws.command({"compress", ws.rom(), "--like", ws.file("again.z64")}).exitCode, 0);
  EXPECT_EQ(ws.romBytes(), compressedSample());
}

TEST(CompressedRun, AByteSwappedImageIsDecompressedInItsOwnOrder) {
  Bytes swapped = compressedSample();
  for (size_t k = 0; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
  Workspace ws(swapped, true, "rom.v64");
  ASSERT_EQ(ws.command({"decompress", ws.rom(), "--output", ws.file("plain.v64")}).exitCode, 0);
  Bytes plain = romgen::loadImage(ws.file("plain.v64"));
  for (size_t k = 0; k + 1 < plain.size(); k += 2) std::swap(plain[k], plain[k + 1]);
  EXPECT_EQ(plain, decompressedOf(compressedSample()));
}

// One edit, made on the compressed ROM and on its decompressed image.
struct EditCase {
  const char* Name;
  std::vector<std::string> Args;  // "R" the ROM
};

TEST(CompressedRun, AnEditEqualsDecompressEditCompressLikeAndKeepsUnchangedStreams) {
  const EditCase cases[] = {
      {"add, the map moves", {"add", "R", "--scene", "5", "--map", "0", "--actor", "0x10,1,2,3,4"}},
      {"remove in place", {"remove", "R", "--scene", "5", "--map", "1", "--actor", "0"}},
      {"set in place", {"set", "R", "--scene", "40", "--map", "1", "--actor", "0", "--position", "0,100,0"}},
      {"add at the end", {"add", "R", "--scene", "12", "--map", "0", "--actors", "3", "--place", "end"}},
      {"add written in place", {"add", "R", "--scene", "40", "--map", "0", "--actors", "2", "--in-place"}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(compressedSample());
    std::vector<std::string> onCompressed = e2e::expand(ws, c.Args);
    const ProcessResult edited = ws.command(onCompressed);
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    const Bytes direct = ws.romBytes();
    EXPECT_NE(direct, compressedSample());
    EXPECT_EQ(direct.size(), compressedSample().size()) << "the size stays the input's";

    romgen::saveImage(ws.file("orig.z64"), compressedSample());
    ASSERT_EQ(ws.command({"decompress", ws.file("orig.z64"), "--output", ws.file("plain.z64")}).exitCode, 0);
    std::vector<std::string> onPlain = c.Args;
    for (std::string& a : onPlain) a = a == "R" ? ws.file("plain.z64") : a;
    ASSERT_EQ(ws.command(onPlain).exitCode, 0);
    const ProcessResult like = ws.command(
        {"compress", ws.file("plain.z64"), "--like", ws.file("orig.z64"), "--output", ws.file("two-step.z64")});
    ASSERT_EQ(like.exitCode, 0) << like.err;
    EXPECT_EQ(romgen::loadImage(ws.file("two-step.z64")), direct);

    const size_t kept = expectUnchangedFilesKeepTheirStreams(compressedSample(), direct);
    EXPECT_GT(kept, 100u);
    ASSERT_EQ(ws.command({"check", ws.rom()}).exitCode, 0) << ws.command({"check", ws.rom()}).out;
  }
}

TEST(CompressedRun, TheDryRunAndJsonNameStoredRangesAndThePatchCopiesShiftedFiles) {
  Workspace ws(compressedSample());
  const std::vector<std::string> add{"add", ws.rom(), "--scene", "5", "--map", "0", "--actor", "0x10,1,2,3,4"};
  std::vector<std::string> dry = add;
  dry.push_back("--dry-run");
  const ProcessResult plan = ws.command(dry);
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  EXPECT_EQ(ws.romBytes(), compressedSample());
  EXPECT_NE(plan.out.find("new map:         0xF0 bytes at 0xBB5F30"), std::string::npos) << "virtual offsets";
  EXPECT_NE(plan.out.find("stored files:"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("  entry 108 (0xBB5F30-0xBB6020): stored 0x"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("files' stored ranges shift by -0xC0"), std::string::npos) << plan.out;

  dry.push_back("--json");
  const Json json = Json::parse(ws.command(dry).out);
  const Json& stored = json.at("stored_files");
  bool mapNamed = false;
  for (const Json& file : stored.at("changed")) {
    if (file.at("entry") == 108) {
      mapNamed = true;
      EXPECT_EQ(file.at("virtual").at("start"), 0xBB5F30);
      EXPECT_TRUE(file.at("compressed").get<bool>());
    }
  }
  EXPECT_TRUE(mapNamed) << stored.dump();
  ASSERT_EQ(stored.at("shifted").size(), 1u);
  EXPECT_EQ(stored.at("shifted")[0].at("by"), -0xC0);

  // The patch: the files that only shifted are copied from the source, so
  // it stays about as small as the change; applied, it gives the edit.
  std::vector<std::string> patch = add;
  patch.insert(patch.end(), {"--patch", ws.file("edit.bps")});
  ASSERT_EQ(ws.command(patch).exitCode, 0);
  EXPECT_EQ(ws.romBytes(), compressedSample());
  EXPECT_LT(romgen::loadImage(ws.file("edit.bps")).size(), 1024u);
  ASSERT_EQ(ws.command({"patch", ws.rom(), ws.file("edit.bps"), "--output", ws.file("patched.z64")}).exitCode, 0);
  ASSERT_EQ(ws.command(add).exitCode, 0);
  EXPECT_EQ(romgen::loadImage(ws.file("patched.z64")), ws.romBytes());
}

TEST(CompressedRun, FilesThatNoLongerFitNeedGrow) {
  // The compressed sample cut after its last file: no byte to spare.
  Bytes tight = compressedSample();
  uint64_t end = 0;
  for (const StoredEntry& entry : storedEntries(tight)) {
    if (entry.present()) end = std::max<uint64_t>(end, (entry.StoredEnd + 15) / 16 * 16);
  }
  tight.resize(end);
  Workspace ws(tight);
  // Actors unlike each other, so that the map's stream grows with them.
  std::vector<std::string> add{"add", ws.rom(), "--scene", "5", "--map", "0"};
  for (int k = 0; k < 24; ++k) {
    add.insert(add.end(), {"--actor", std::to_string(k * 37 % 251) + "," + std::to_string(k * 101 % 97) + "," +
                                          std::to_string(k * 977 % 3001) + ",-" + std::to_string(k * 53) + "," +
                                          std::to_string(k * k * 7 % 1000)});
  }
  const ProcessResult refused = ws.command(add);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--grow"), std::string::npos) << refused.err;
  EXPECT_EQ(ws.romBytes(), tight);
  std::vector<std::string> grow = add;
  grow.push_back("--grow");
  const ProcessResult grown = ws.command(grow);
  ASSERT_EQ(grown.exitCode, 0) << grown.err;
  EXPECT_EQ(ws.romBytes().size(), 8u << 20);
  EXPECT_NE(grown.out.find("the image grew from " + hexUpper(end) + " to 0x800000 bytes"), std::string::npos)
      << grown.out;
}

TEST(CompressedRun, InfoShowsBothRangesAndCheckFindsBadStreamsAndOverlaps) {
  Workspace ws(compressedSample());
  const ProcessResult info = ws.command({"info", ws.rom(), "5"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const std::vector<StoredEntry> entries = storedEntries(compressedSample());
  const StoredEntry* map = nullptr;
  for (const StoredEntry& entry : entries) {
    if (entry.present() && entry.Words.VirtualStart == 0xBB5C10) map = &entry;
  }
  ASSERT_NE(map, nullptr);
  const std::string stored = hexUpper(map->StoredStart) + "-" + hexUpper(map->StoredEnd);
  EXPECT_NE(info.out.find("0xBB5C10  0xBB5CE0  0xD0  " + stored + " compressed"), std::string::npos) << info.out;
  const ProcessResult whole = ws.command({"info", ws.rom()});
  EXPECT_NE(whole.out.find("compressed:  yes: 18 of "), std::string::npos) << whole.out;
  EXPECT_EQ(ws.command({"check", ws.rom()}).out, "clean: no findings\n");

  // A stream damaged in its body, and an as-is file moved over another's
  // stored bytes (its checksum words no longer match either).
  Bytes damaged = compressedSample();
  damaged[map->StoredStart + 16] ^= 0xFF;  // the first code byte
  damaged[map->StoredStart + 17] ^= 0xFF;
  const StoredEntry* asIs = nullptr;
  for (const StoredEntry& entry : entries) {
    if (entry.Storage == EntryStorage::AsIs && entry.Words.VirtualStart > 0xBB5C10 && asIs == nullptr) asIs = &entry;
  }
  ASSERT_NE(asIs, nullptr);
  const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * asIs->Number + 8;
  storeBig32(damaged.data() + at, map->StoredStart);
  Workspace bad(damaged);
  const ProcessResult check = bad.command({"check", bad.rom(), "--json"});
  EXPECT_EQ(check.exitCode, 1) << check.err;
  const Json findings = Json::parse(check.out).at("findings");
  std::vector<std::string> kinds;
  for (const Json& f : findings) kinds.push_back(f.at("kind"));
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "bad_stream"), kinds.end()) << check.out;
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "stored_overlap"), kinds.end()) << check.out;
  EXPECT_EQ(bad.romBytes(), damaged);
}

// Whether the file's padded stream is smaller than the file rounded up to
// 16: the encoder's own verdict, found apart from compress.
bool shrinks(const Bytes& image, const StoredEntry& entry) {
  Bytes stream;
  encodeYaz0(image.data() + entry.StoredStart, entry.size(), stream);
  return (stream.size() + 15) / 16 < (entry.size() + 15) / 16;
}

// For random sets of the entries that may be compressed (those after the
// file table's own file), of the plain sample and of the sample with
// compressible filler: compress either writes an image that check finds
// clean and that decompress turns into the input followed by zeros, or,
// when no chosen file shrinks, refuses with exit 1, names the entries and
// writes nothing.
TEST(CompressedRun, CompressGivesACleanImageThatDecompressesToTheInputOrRefuses) {
  std::mt19937 random(33);
  for (const Bytes* image : {&e2e::sample().Image, &plainSample()}) {
    const std::vector<StoredEntry> entries = storedEntries(*image);
    std::vector<uint32_t> candidates;
    for (const StoredEntry& entry : entries) {
      if (entry.present() && entry.Words.VirtualStart > FILE_TABLE_OFF) candidates.push_back(entry.Number);
    }
    ASSERT_GE(candidates.size(), 8u);
    Workspace ws(*image);
    size_t written = 0, refused = 0;
    for (int round = 0; round < 8; ++round) {
      // Small sets, where nothing shrinking is likely, and large ones.
      std::vector<uint32_t> chosen;
      const double share = round % 2 == 0 ? 3.0 / candidates.size() : 0.5;
      std::bernoulli_distribution take(share);
      for (const uint32_t number : candidates) {
        if (take(random)) chosen.push_back(number);
      }
      if (chosen.empty()) chosen.push_back(candidates[random() % candidates.size()]);
      bool any = false;
      for (const uint32_t number : chosen) any = any || shrinks(*image, entries[number]);
      const std::string ranges = entryRangesText(chosen);
      const std::string fill = random() % 2 == 0 ? "zero" : "count";
      SCOPED_TRACE((image == &plainSample() ? "compressible sample, entries " : "sample, entries ") + ranges +
                   ", fill " + fill);

      const std::string out = ws.file("out.z64"), back = ws.file("back.z64");
      std::remove(out.c_str());
      const ProcessResult run = ws.command({"compress", ws.rom(), "--entries", ranges, "--fill", fill, "--output", out});
      EXPECT_EQ(ws.romBytes(), *image);
      if (!any) {
        ++refused;
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find("no file gets smaller stored compressed (entr"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::to_string(chosen.front())), std::string::npos) << run.err;
        EXPECT_FALSE(testing_support::fileExists(out));
        continue;
      }
      ++written;
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const ProcessResult check = ws.command({"check", out});
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      EXPECT_EQ(check.out, "clean: no findings\n");
      const ProcessResult decompressed = ws.command({"decompress", out, "--output", back});
      ASSERT_EQ(decompressed.exitCode, 0) << decompressed.err;
      const Bytes plain = romgen::loadImage(back);
      ASSERT_GE(plain.size(), image->size());
      EXPECT_TRUE(std::equal(image->begin(), image->end(), plain.begin()));
      EXPECT_TRUE(std::all_of(plain.begin() + static_cast<std::ptrdiff_t>(image->size()), plain.end(),
                              [](uint8_t b) { return b == 0; }));
    }
    // Both outcomes are met on the compressible sample; the plain one may
    // shrink nothing at all.
    if (image == &plainSample()) {
      EXPECT_GT(written, 0u);
      EXPECT_GT(refused, 0u);
    }
  }
}

// A Yaz0 stream of Size zeros, written by hand: one literal, then copies of
// distance 1; padded to 16.
Bytes zeroStream(uint32_t size) {
  Bytes items;
  std::vector<bool> literal{true};
  std::vector<Bytes> item{{0}};
  for (uint32_t made = 1; made < size;) {
    uint32_t length = std::min<uint32_t>(273, size - made);
    if (size - made - length > 0 && size - made - length < 3) length -= 3;
    item.push_back(length >= 18 ? Bytes{0, 0, static_cast<uint8_t>(length - 18)}
                                : Bytes{static_cast<uint8_t>((length - 2) << 4), 0});
    literal.push_back(false);
    made += length;
  }
  Bytes stream{'Y', 'a', 'z', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  storeBig32(stream.data() + 4, size);
  for (size_t group = 0; group < item.size(); group += 8) {
    uint8_t code = 0;
    for (size_t k = group; k < std::min(item.size(), group + 8); ++k) code |= literal[k] ? 0x80 >> (k - group) : 0;
    stream.push_back(code);
    for (size_t k = group; k < std::min(item.size(), group + 8); ++k) {
      stream.insert(stream.end(), item[k].begin(), item[k].end());
    }
  }
  stream.resize((stream.size() + 15) / 16 * 16, 0);
  return stream;
}

// Hostile tables of a compressed image, each a small change to the
// compressed sample: files whose virtual ranges overlap, and entries that
// all name one stream. check reports each group of them once, names the
// first two entries, decodes a shared stream once (a bad one is one
// finding) and does not decode at all what no image could hold; the other
// subcommands refuse such images, and nothing is written.
TEST(CompressedRun, CheckReportsOverlappingAndSharedFilesOnceEach) {
  const std::vector<StoredEntry> entries = storedEntries(compressedSample());
  uint32_t last = 0;
  for (const StoredEntry& entry : entries) last = entry.present() ? std::max(last, entry.StoredEnd) : last;
  last = (last + 15) / 16 * 16;
  const auto setEntry = [](Bytes& image, uint32_t number, const FileEntry& w) {
    uint8_t* at = image.data() + FILE_TABLE_OFF + FILE_ENTRY_SIZE * number;
    storeBig32(at, w.VirtualStart);
    storeBig32(at + 4, w.VirtualEnd);
    storeBig32(at + 8, w.PhysicalStart);
    storeBig32(at + 12, w.PhysicalEnd);
  };
  // Entries from First on all name the stream, placed after the last file,
  // each for a file of Size bytes: at one virtual start, or one after the
  // other (Apart).
  const auto sharing = [&](uint32_t first, uint32_t count, uint32_t size, bool apart, const Bytes& stream) {
    Bytes image = compressedSample();
    std::copy(stream.begin(), stream.end(), image.begin() + last);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t start = 0x1000000 + (apart ? k * size : 0);
      setEntry(image, first + k,
               {start, start + size, last, last + static_cast<uint32_t>(stream.size())});
    }
    return image;
  };
  Bytes overlapping = compressedSample();
  {
    ASSERT_TRUE(entries[107].present() && entries[108].present());
    FileEntry moved = entries[108].Words;
    moved.VirtualStart = entries[107].Words.VirtualStart + 0x10;
    moved.VirtualEnd = moved.VirtualStart + entries[108].size();
    setEntry(overlapping, 108, moved);
  }
  Bytes badStream = zeroStream(0x10000);
  badStream.resize(badStream.size() / 2);  // ends before its file is full

  struct Case {
    const char* Name;
    Bytes Image;
    // How many findings of each kind, and words the first of each says.
    std::vector<std::pair<std::string, size_t>> Kinds;
    std::vector<std::string> Says;
    bool Decompresses;
  };
  const std::vector<Case> cases = {
      {"entry 108 moved over entry 107",
       overlapping,
       {{"file_overlap", 1}},
       {"entry 107 (0xBB5BB0-0xBB5C10", "and entry 108 (0xBB5BC0-", "hold the same virtual bytes from 0xBB5BC0"},
       false},
      {"1394 entries naming one 48 MiB stream of zeros at one virtual start",
       sharing(138, 1394, 48u << 20, false, zeroStream(48u << 20)),
       {{"file_overlap", 2}, {"stored_overlap", 1}, {"bad_stream", 0}},
       {"entry 138 (0x1000000-0x4000000", "and entry 139 (", "and so do entries 140-1531 with them",
        "more than the 64 MiB an image holds: their streams were not decoded"},
       false},
      {"four files side by side sharing one good stream",
       sharing(138, 4, 4u << 20, true, zeroStream(4u << 20)),
       {{"file_overlap", 0}, {"stored_overlap", 1}, {"bad_stream", 0}},
       {"entry 138 (0x1000000-0x1400000", "and entry 139 (0x1400000-0x1800000", "and so do entries 140-141"},
       true},
      {"four files side by side sharing one truncated stream",
       sharing(138, 4, 0x10000, true, badStream),
       {{"file_overlap", 0}, {"stored_overlap", 1}, {"bad_stream", 1}},
       {"entry 138 (0x1000000-0x1010000", "(entries 139-141 name the same stream)"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Workspace ws(c.Image);
    const ProcessResult check = ws.command({"check", ws.rom(), "--json"});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    const Json findings = Json::parse(check.out).at("findings");
    std::string said;
    for (const Json& f : findings) said += f.at("kind").get<std::string>() + ": " + f.at("message").get<std::string>() + "\n";
    for (const auto& [kind, count] : c.Kinds) {
      const size_t found = static_cast<size_t>(std::count_if(
          findings.begin(), findings.end(), [&](const Json& f) { return f.at("kind") == kind; }));
      EXPECT_EQ(found, count) << kind << "\n" << said;
    }
    for (const std::string& words : c.Says) EXPECT_NE(said.find(words), std::string::npos) << words << "\n" << said;
    const ProcessResult decompress = ws.command({"decompress", ws.rom(), "--output", ws.file("out.z64")});
    EXPECT_EQ(decompress.exitCode, c.Decompresses ? 0 : 1) << decompress.err;
    EXPECT_EQ(testing_support::fileExists(ws.file("out.z64")), c.Decompresses);
    EXPECT_EQ(ws.romBytes(), c.Image);
  }
}

// The JSON without what only a compressed image has, or has otherwise (its
// stored ranges, sizes and checksum words).
Json withoutStorage(Json json) {
  if (json.is_object()) {
    for (const char* key : {"compressed", "stored_size", "files_stored_compressed", "stored", "checksum"}) {
      json.erase(key);
    }
    for (auto& [key, value] : json.items()) value = withoutStorage(value);
  } else if (json.is_array()) {
    for (Json& value : json) value = withoutStorage(value);
  }
  return json;
}

// info and check of the compressed sample decode only the files holding
// what they read: what they show is still what they show of its
// decompressed image, scene by scene, map by map, list by list.
TEST(CompressedRun, InfoAndCheckShowWhatTheDecompressedImageShows) {
  Workspace ws(compressedSample());
  romgen::saveImage(ws.file("plain.z64"), decompressedOf(compressedSample()));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", "R", "--all", "--json"}, std::vector<std::string>{"info", "R", "--json"},
        std::vector<std::string>{"info", "R", "5", "--json"}, std::vector<std::string>{"info", "R", "5", "0", "--json"},
        std::vector<std::string>{"info", "R", "40", "1", "--json"},
        std::vector<std::string>{"check", "R", "--json"}}) {
    std::vector<std::string> plainArgs = args;
    plainArgs[1] = ws.file("plain.z64");
    SCOPED_TRACE(args[0] + " " + args[2]);
    const ProcessResult compressed = ws.command(e2e::expand(ws, args));
    const ProcessResult plain = ws.command(plainArgs);
    ASSERT_EQ(compressed.exitCode, plain.exitCode) << compressed.err << plain.err;
    ASSERT_EQ(compressed.exitCode, 0) << compressed.out;
    const Json stored = Json::parse(compressed.out);
    EXPECT_EQ(withoutStorage(stored), withoutStorage(Json::parse(plain.out)));
    if (args[0] == "info" && args[2].rfind("--", 0) == 0) {
      EXPECT_EQ(stored.at("compressed"), true);
      EXPECT_FALSE(stored.at("scenes").empty());
    }
  }
  EXPECT_EQ(ws.romBytes(), compressedSample());
}

// A command over a fresh copy of the ROM, its exit status and a piece of
// what it says on standard error.
struct ErrorCase {
  const char* Name;
  bool Compressed;  // the ROM is the compressed sample (else the plain one)
  std::vector<std::string> Args;
  int Status;
  const char* Says;
};

TEST(CompressedRun, TheSubcommandsRefuseWhatTheyCannotDo) {
  const ErrorCase cases[] = {
      {"decompress a plain image", false, {"decompress", "R"}, 1, "is not compressed"},
      {"decompress over itself", true, {"decompress", "R", "--output", "R"}, 2, "is the ROM itself"},
      {"compress neither way", false, {"compress", "R"}, 2, "either --like ORIGINAL or --entries"},
      {"compress both ways", false, {"compress", "R", "--like", "C", "--entries", "130"}, 2, "either --like"},
      {"--grow without --like", false, {"compress", "R", "--entries", "130", "--grow"}, 2, "--grow goes with --like"},
      {"--size with --like", false, {"compress", "R", "--like", "C", "--size", "8"}, 2, "--size and --fill go with"},
      {"a range backwards", false, {"compress", "R", "--entries", "130-127"}, 2, "ends before it starts"},
      {"an empty part", false, {"compress", "R", "--entries", "127,,130"}, 2, "is not an entry"},
      {"past the table", false, {"compress", "R", "--entries", "1532"}, 2, "is not an entry (0 to 1531, or END)"},
      {"a bad fill", false, {"compress", "R", "--entries", "130", "--fill", "ones"}, 2, "must be zero or count"},
      {"no jobs", false, {"compress", "R", "--entries", "130", "--jobs", "0"}, 2, "--jobs"},
      {"past 64 MiB", false, {"compress", "R", "--entries", "130", "--size", "65"}, 2, "--size"},
      {"the boot code", false, {"compress", "R", "--entries", "124"}, 2, "never compressed"},
      {"the file table", false, {"compress", "R", "--entries", "126-END"}, 2, "never compressed"},
      {"already compressed", true, {"compress", "R", "--entries", "130"}, 2, "decompress it first"},
      {"like a plain image", false, {"compress", "R", "--like", "P"}, 2, "is not compressed"},
      {"files that do not fit",
       false,
       {"compress", "R", "--entries", "127-END", "--size", "1"},
       1,
       "more than the 1 MiB"},
      {"--keep-file-table",
       true,
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--keep-file-table"},
       2,
       "--keep-file-table"},
      {"--fix-file-table", true, {"check", "R", "--fix-file-table"}, 1, "decompress it first"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes& image = c.Compressed ? compressedSample() : plainSample();
    Workspace ws(image);
    romgen::saveImage(ws.file("c.z64"), compressedSample());
    romgen::saveImage(ws.file("p.z64"), plainSample());
    std::vector<std::string> args = e2e::expand(ws, c.Args);
    for (std::string& a : args) a = a == "C" ? ws.file("c.z64") : a == "P" ? ws.file("p.z64") : a;
    const ProcessResult run = ws.command(args);
    EXPECT_EQ(run.exitCode, c.Status) << run.err;
    EXPECT_NE(run.err.find(c.Says), std::string::npos) << run.err;
    EXPECT_EQ(ws.romBytes(), image);
  }
}

TEST(CompressedRun, ABadStreamIsRefusedNamingItsEntryAndNothingIsWritten) {
  Bytes damaged = compressedSample();
  const StoredEntry* stream = nullptr;
  const std::vector<StoredEntry> entries = storedEntries(damaged);
  for (const StoredEntry& entry : entries) {
    if (entry.Storage == EntryStorage::Compressed && stream == nullptr) stream = &entry;
  }
  ASSERT_NE(stream, nullptr);
  storeBig32(damaged.data() + stream->StoredStart + 4, stream->size() + 1);  // the header's size
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decompress", "R"}, std::vector<std::string>{"decompress", "R", "--output", "O"},
        std::vector<std::string>{"add", "R", "--scene", "5", "--map", "1", "--actors", "1"},
        std::vector<std::string>{"info", "R"}}) {
    Workspace ws(damaged);
    const ProcessResult run = ws.command(e2e::expand(ws, args));
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("entry " + std::to_string(stream->Number) + " ("), std::string::npos) << run.err;
    EXPECT_EQ(ws.romBytes(), damaged);
    EXPECT_FALSE(testing_support::fileExists(ws.file("out.z64")));
  }
}

}  // namespace
