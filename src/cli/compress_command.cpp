#include "compress_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <CLI/CLI.hpp>

#include "command_line_numbers.h"
#include "compressed_image.h"
#include "image_buffer.h"
#include "image_order.h"
#include "output_path.h"
#include "parallel_jobs.h"
#include "paths.h"
#include "rom_layout.h"
#include "subcommand_output.h"
#include "yaz0.h"
#include "json_output.h"
#include "option_numbers.h"
#include "result_place.h"

namespace {

// ------------------------------------------------------------- help

const char* const kCompressExamples =
    "RANGES are entry numbers and inclusive ranges, comma-separated; END is entry 1531. Absent and\n"
    "empty entries are skipped; the boot code, the file table and the files before it are never\n"
    "compressed. With --entries, a file whose stream would not be smaller is stored as it is. With\n"
    "--like, the entries ORIGINAL stores compressed are compressed, a file whose bytes ORIGINAL holds\n"
    "unchanged keeps ORIGINAL's stream, and its size and fill are kept. mapgrow info ROM --files\n"
    "lists the file table: each entry's number, ranges and what the file is.\n"
    "\n"
    "Examples:\n"
    "  mapgrow compress game.z64 --like original.z64 --output game-new.z64\n"
    "  mapgrow compress game.z64 --entries 116-123 --size 32 --fill count\n";

constexpr uint32_t kLastEntry = FILE_TABLE_COUNT - 1;

bool readEntryNumber(const std::string& Text, uint32_t& Number) {
  if (Text == "END") {
    Number = kLastEntry;
    return true;
  }
  int64_t value = 0;
  if (!parseDecimalNumber(Text, 0, kLastEntry, value)) return false;
  Number = static_cast<uint32_t>(value);
  return true;
}

std::string sizeText(uint64_t Size) {
  char mib[32];
  std::snprintf(mib, sizeof mib, "%.1f", Size / 1048576.0);
  return hexUpper(Size) + " bytes (" + mib + " MiB)";
}

// The entries the image's table names as stored, or why they cannot be read.
std::optional<Refusal> imageEntries(const DynamicArray& Image, std::vector<StoredEntry>& Entries) {
  return readStoredEntries(Image.getAddress(), Image.getSIZE(), Entries);
}

}  // namespace

std::optional<Refusal> parseEntryRanges(const std::string& Text, std::vector<uint32_t>& Entries) {
  std::vector<bool> named(FILE_TABLE_COUNT, false);
  size_t from = 0;
  while (true) {
    const size_t comma = Text.find(',', from);
    const std::string part = Text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const size_t dash = part.find('-');
    uint32_t first = 0, last = 0;
    const bool read = dash == std::string::npos ? readEntryNumber(part, first) && readEntryNumber(part, last)
                                                : readEntryNumber(part.substr(0, dash), first) &&
                                                      readEntryNumber(part.substr(dash + 1), last);
    if (part.empty() || !read) {
      return refusalOf("\"" + part + "\" is not an entry (0 to " + std::to_string(kLastEntry) + ", or END) or a range A-B");
    }
    if (last < first) {
      return refusalOf("\"" + part + "\" ends before it starts");
    }
    for (uint32_t e = first; e <= last; ++e) named[e] = true;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  Entries.clear();
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    if (named[e]) Entries.push_back(e);
  }
  return std::nullopt;
}

std::optional<Refusal> loadForRewrite(const std::string& Path, bool TakeLock, ImageFile& File, DynamicArray& Image) {
  RomFileOptions options;
  options.TakeLock = TakeLock;
  options.Pending = PendingJournal::Refuse;  // an input image is never read torn
  options.AnyByteOrder = true;
  options.MaxSize = kYaz0MaxSize;
  if (loadImageFile(Path, options, File, Image) == EditOutcome::Ok) return std::nullopt;
  return refusalOf(RefusalKind::Unreadable, File.Problem);
}

namespace {

// A usage error of compress.
RunResult compressUsage(const std::string& Line, std::string* JsonError) {
  return usageError(Line, "compress", JsonError);
}

// Reads compress's options into compress: how they combine, the numbers,
// the fill and the entries. The usage error's result when one is wrong.
std::optional<RunResult> readCompressOptions(const CompressOptions& Request, CompressRequest& Compress,
                                             std::string* JsonError) {
  const auto usage = [&](const std::string& Line) { return compressUsage(Line, JsonError); };
  const bool like = !Request.Like.empty();
  if (like == !Request.Entries.empty()) return usage("give either --like ORIGINAL or --entries RANGES");
  if (like && (!Request.Size.empty() || !Request.Fill.empty())) {
    return usage("--size and --fill go with --entries; with --like the original's size and fill are kept");
  }
  if (!like && Request.Grow) return usage("--grow goes with --like; with --entries give --size");
  if (const std::optional<Refusal> wrong = outputProblem(Request, Request.Rom, "compress")) {
    return usageError(*wrong, "compress", JsonError);
  }
  if (like && sameFile(Request.Rom, Request.Like)) return usage("--like \"" + Request.Like + "\" is the ROM itself");
  if (const std::optional<Refusal> over = writesOverRunFile("--output \"" + Request.Output + "\"", Request.Output,
                                                            {{Request.Like, "the original given to --like"}})) {
    return usageError(*over, "compress", JsonError);
  }
  std::optional<Refusal> number;
  if (!Request.Size.empty()) {
    int64_t size = 0;
    readDecimal("--size", Request.Size, 1, kYaz0MaxSize >> 20, size, number);
    Compress.SizeMiB = static_cast<uint32_t>(size);
  }
  Compress.Jobs = defaultJobs();
  if (!Request.Jobs.empty()) {
    int64_t jobs = 0;
    readDecimal("--jobs", Request.Jobs, 1, 256, jobs, number);
    Compress.Jobs = static_cast<unsigned>(jobs);
  }
  if (number) return numberError(*number, "compress", JsonError);
  if (!Request.Fill.empty() && Request.Fill != "zero" && Request.Fill != "count") {
    return usage("--fill \"" + Request.Fill + "\": must be zero or count");
  }
  Compress.Fill = Request.Fill == "count" ? TailFill::Count : TailFill::Zero;
  if (like) return std::nullopt;
  if (const std::optional<Refusal> bad = parseEntryRanges(Request.Entries, Compress.Entries)) {
    return usage("--entries: " + refusalText(*bad));
  }
  return std::nullopt;
}

// Loads --like's original into original and originalImage, and points
// compress at it. The refusal's result when it cannot be read or stores
// nothing compressed.
std::optional<RunResult> loadLikeOriginal(const CompressOptions& Request, CompressRequest& Compress,
                                          ImageFile& Original, DynamicArray& OriginalImage, std::string* JsonError) {
  if (const auto refusal = loadForRewrite(Request.Like, false, Original, OriginalImage)) {
    return reportError(*refusal, JsonError);
  }
  std::vector<StoredEntry> entries;
  if (const std::optional<Refusal> malformed = imageEntries(OriginalImage, entries)) {
    return reportLine(RefusalKind::Refused, printableName(Request.Like) + ": " + refusalText(*malformed), JsonError);
  }
  bool compressed = false;
  for (const StoredEntry& entry : entries) compressed = compressed || entry.Storage == EntryStorage::Compressed;
  if (!compressed) {
    return compressUsage("--like \"" + Request.Like + "\" is not compressed: no file is stored compressed in it",
                         JsonError);
  }
  Compress.Like = OriginalImage.getAddress();
  Compress.LikeSize = OriginalImage.getSIZE();
  Compress.Grow = Request.Grow;
  return std::nullopt;
}

// Loads the ROM to compress into rom and image, locked: one that is already
// compressed, or whose entries the request names among the boot code, the
// file table and the files before it, is a usage error.
std::optional<RunResult> loadRomToCompress(const CompressOptions& Request, const CompressRequest& Compress,
                                           ImageFile& Rom, DynamicArray& Image, std::string* JsonError) {
  const auto usage = [&](const std::string& Line) { return compressUsage(Line, JsonError); };
  if (const auto refusal = loadForRewrite(Request.Rom, true, Rom, Image)) return reportError(*refusal, JsonError);
  std::vector<StoredEntry> entries;
  if (const std::optional<Refusal> malformed = imageEntries(Image, entries)) {
    return reportLine(RefusalKind::Refused,
                      printableName(Request.Rom) + ": " + refusalText(*malformed) + "; nothing was written", JsonError);
  }
  const StoredEntry* table = nullptr;
  for (const StoredEntry& entry : entries) {
    if (entry.Storage == EntryStorage::Compressed) {
      return usage(Request.Rom + " is already compressed (entry " + std::to_string(entry.Number) +
                   " is stored compressed); decompress it first");
    }
    if (entry.present() && entry.Words.VirtualStart == FILE_TABLE_OFF) table = &entry;
  }
  if (table != nullptr) {
    for (const uint32_t number : Compress.Entries) {
      const StoredEntry& entry = entries[number];
      if (entry.present() && entry.Words.VirtualStart <= table->Words.VirtualStart) {
        return usage("--entries names entry " + std::to_string(number) + " (" + hexUpper(entry.Words.VirtualStart) +
                     "-" + hexUpper(entry.Words.VirtualEnd) +
                     "): the boot code, the file table and the files before it are never compressed");
      }
    }
  }

  return std::nullopt;
}

// What compress says of the image it wrote: as lines, or the JSON document.
std::string compressReport(const CompressOptions& Request, const CompressedImage& Laid, uint64_t OldSize,
                           uint64_t NewSize, const std::string& Written) {
  const bool like = !Request.Like.empty();
  if (Request.AsJson) {
    Json json;
    json["input_size"] = OldSize;
    json["size"] = NewSize;
    json["entries"] = entryRangesText(Laid.Compressed);
    json["encoded"] = Laid.Encoded.size();
    json["reused"] = Laid.Reused.size();
    json["not_smaller"] = entryRangesText(Laid.NotSmaller);
    json["written"] = Written;
    return dumpJson(json);
  }
  std::string text = "compressed " + printableName(Request.Rom) + ": " + sizeText(OldSize) + " -> " +
                     sizeText(NewSize) + "; " + std::to_string(Laid.Compressed.size()) + " files stored compressed (" +
                     std::to_string(Laid.Encoded.size()) + " encoded";
  if (like) text += ", " + std::to_string(Laid.Reused.size()) + " copied from " + printableName(Request.Like);
  text += "); wrote " + printableName(Written) + "\n";
  if (!Laid.Compressed.empty()) text += "stored compressed: entries " + entryRangesText(Laid.Compressed) + "\n";
  if (!Laid.NotSmaller.empty()) {
    text += "stored as they are (their streams are not smaller): entries " + entryRangesText(Laid.NotSmaller) + "\n";
  }
  return text;
}

}  // namespace

RunResult runCompress(const CompressOptions& Request, std::string& Out) {
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  const bool like = !Request.Like.empty();
  CompressRequest compress;
  if (const std::optional<RunResult> wrong = readCompressOptions(Request, compress, jsonError)) return *wrong;
  ImageFile original;
  DynamicArray originalImage(0);
  if (like) {
    if (const std::optional<RunResult> refused =
            loadLikeOriginal(Request, compress, original, originalImage, jsonError)) {
      return *refused;
    }
  }
  ImageFile rom;
  DynamicArray image(0);
  if (const std::optional<RunResult> refused = loadRomToCompress(Request, compress, rom, image, jsonError)) {
    return *refused;
  }
  CompressedImage laid;
  DynamicArray laidImage(0);
  if (const std::optional<Refusal> refused =
          compressImage(image.getAddress(), image.getSIZE(), compress, laidImage, laid)) {
    releaseRomFile(rom.Lock);
    return reportLine(RefusalKind::Refused,
                      printableName(Request.Rom) + ": " + refusalText(*refused) + "; nothing was written", jsonError);
  }
  const std::string& written = resultPath(Request, Request.Rom);
  const uint64_t oldSize = image.getSIZE();
  const uint64_t newSize = laidImage.getSIZE();
  image.release();
  if (!writeImageFile(rom, laidImage, written)) return reportLine(RefusalKind::Refused, rom.Problem, jsonError);

  Out = compressReport(Request, laid, oldSize, newSize, written);
  return succeeded();
}

void setUpCompress(CLI::App& Command, CompressOptions& Compress) {
  Command.add_option("ROM", Compress.Rom, "The decompressed ROM image")->required()->type_name("FILE");
  Command.add_option("--like", Compress.Like, "Compress as this compressed image is, reusing its unchanged streams")
      ->type_name("ORIGINAL");
  Command.add_flag("--grow", Compress.Grow, "With --like: let the image grow by 8 MiB steps when the files do not fit");
  Command.add_option("--entries", Compress.Entries, "Compress these file table entries")->type_name("RANGES");
  Command.add_option("--size", Compress.Size, "With --entries: the image's size in MiB (default: 8 MiB steps)")
      ->type_name("MIB");
  Command.add_option("--fill", Compress.Fill, "With --entries: what follows the last file (default zero)")
      ->type_name("zero|count");
  Command.add_option("--output", Compress.Output, "Write the compressed image here and leave ROM untouched")
      ->type_name("FILE");
  Command.add_option("--jobs", Compress.Jobs, "Encode on N threads (default: one per core)")->type_name("N");
  Command.add_flag("--json", Compress.AsJson, "Print the result as JSON");
  Command.footer(kCompressExamples);
}
