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

bool readEntryNumber(const std::string& text, uint32_t& number) {
  if (text == "END") {
    number = kLastEntry;
    return true;
  }
  int64_t value = 0;
  if (!parseDecimalNumber(text, 0, kLastEntry, value)) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

std::string sizeText(uint64_t size) {
  char mib[32];
  std::snprintf(mib, sizeof mib, "%.1f", size / 1048576.0);
  return hexUpper(size) + " bytes (" + mib + " MiB)";
}

// The entries the image's table names as stored, or why they cannot be read.
std::optional<Refusal> imageEntries(const DynamicArray& Image, std::vector<StoredEntry>& Entries) {
  return readStoredEntries(Image.getAddress(), Image.getSIZE(), Entries);
}

}  // namespace

std::optional<Refusal> parseEntryRanges(const std::string& text, std::vector<uint32_t>& entries) {
  std::vector<bool> named(FILE_TABLE_COUNT, false);
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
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
  entries.clear();
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    if (named[e]) entries.push_back(e);
  }
  return std::nullopt;
}

std::optional<Refusal> loadForRewrite(const std::string& path, bool takeLock, ImageFile& file, DynamicArray& image) {
  RomFileOptions options;
  options.TakeLock = takeLock;
  options.Pending = PendingJournal::Refuse;  // an input image is never read torn
  options.AnyByteOrder = true;
  options.MaxSize = kYaz0MaxSize;
  if (loadImageFile(path, options, file, image) == EditOutcome::Ok) return std::nullopt;
  return refusalOf(RefusalKind::Unreadable, file.Problem);
}

namespace {

// A usage error of compress.
RunResult compressUsage(const std::string& line, std::string* jsonError) {
  return usageError(line, "compress", jsonError);
}

// Reads compress's options into compress: how they combine, the numbers,
// the fill and the entries. The usage error's result when one is wrong.
std::optional<RunResult> readCompressOptions(const CompressOptions& request, CompressRequest& compress,
                                             std::string* jsonError) {
  const auto usage = [&](const std::string& line) { return compressUsage(line, jsonError); };
  const bool like = !request.Like.empty();
  if (like == !request.Entries.empty()) return usage("give either --like ORIGINAL or --entries RANGES");
  if (like && (!request.Size.empty() || !request.Fill.empty())) {
    return usage("--size and --fill go with --entries; with --like the original's size and fill are kept");
  }
  if (!like && request.Grow) return usage("--grow goes with --like; with --entries give --size");
  if (const std::optional<Refusal> wrong = outputProblem(request, request.Rom, "compress")) {
    return usageError(*wrong, "compress", jsonError);
  }
  if (like && sameFile(request.Rom, request.Like)) return usage("--like \"" + request.Like + "\" is the ROM itself");
  if (const std::optional<Refusal> over = writesOverRunFile("--output \"" + request.Output + "\"", request.Output,
                                                            {{request.Like, "the original given to --like"}})) {
    return usageError(*over, "compress", jsonError);
  }
  std::optional<Refusal> number;
  if (!request.Size.empty()) {
    int64_t size = 0;
    readDecimal("--size", request.Size, 1, kYaz0MaxSize >> 20, size, number);
    compress.SizeMiB = static_cast<uint32_t>(size);
  }
  compress.Jobs = defaultJobs();
  if (!request.Jobs.empty()) {
    int64_t jobs = 0;
    readDecimal("--jobs", request.Jobs, 1, 256, jobs, number);
    compress.Jobs = static_cast<unsigned>(jobs);
  }
  if (number) return numberError(*number, "compress", jsonError);
  if (!request.Fill.empty() && request.Fill != "zero" && request.Fill != "count") {
    return usage("--fill \"" + request.Fill + "\": must be zero or count");
  }
  compress.Fill = request.Fill == "count" ? TailFill::Count : TailFill::Zero;
  if (like) return std::nullopt;
  if (const std::optional<Refusal> bad = parseEntryRanges(request.Entries, compress.Entries)) {
    return usage("--entries: " + refusalText(*bad));
  }
  return std::nullopt;
}

// Loads --like's original into original and originalImage, and points
// compress at it. The refusal's result when it cannot be read or stores
// nothing compressed.
std::optional<RunResult> loadLikeOriginal(const CompressOptions& request, CompressRequest& compress,
                                          ImageFile& original, DynamicArray& originalImage, std::string* jsonError) {
  if (const auto refusal = loadForRewrite(request.Like, false, original, originalImage)) {
    return reportError(*refusal, jsonError);
  }
  std::vector<StoredEntry> entries;
  if (const std::optional<Refusal> malformed = imageEntries(originalImage, entries)) {
    return reportLine(RefusalKind::Refused, printableName(request.Like) + ": " + refusalText(*malformed), jsonError);
  }
  bool compressed = false;
  for (const StoredEntry& entry : entries) compressed = compressed || entry.Storage == EntryStorage::Compressed;
  if (!compressed) {
    return compressUsage("--like \"" + request.Like + "\" is not compressed: no file is stored compressed in it",
                         jsonError);
  }
  compress.Like = originalImage.getAddress();
  compress.LikeSize = originalImage.getSIZE();
  compress.Grow = request.Grow;
  return std::nullopt;
}

// Loads the ROM to compress into rom and image, locked: one that is already
// compressed, or whose entries the request names among the boot code, the
// file table and the files before it, is a usage error.
std::optional<RunResult> loadRomToCompress(const CompressOptions& request, const CompressRequest& compress,
                                           ImageFile& rom, DynamicArray& image, std::string* jsonError) {
  const auto usage = [&](const std::string& line) { return compressUsage(line, jsonError); };
  if (const auto refusal = loadForRewrite(request.Rom, true, rom, image)) return reportError(*refusal, jsonError);
  std::vector<StoredEntry> entries;
  if (const std::optional<Refusal> malformed = imageEntries(image, entries)) {
    return reportLine(RefusalKind::Refused,
                      printableName(request.Rom) + ": " + refusalText(*malformed) + "; nothing was written", jsonError);
  }
  const StoredEntry* table = nullptr;
  for (const StoredEntry& entry : entries) {
    if (entry.Storage == EntryStorage::Compressed) {
      return usage(request.Rom + " is already compressed (entry " + std::to_string(entry.Number) +
                   " is stored compressed); decompress it first");
    }
    if (entry.present() && entry.Words.VirtualStart == FILE_TABLE_OFF) table = &entry;
  }
  if (table != nullptr) {
    for (const uint32_t number : compress.Entries) {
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
std::string compressReport(const CompressOptions& request, const CompressedImage& laid, uint64_t oldSize,
                           uint64_t newSize, const std::string& written) {
  const bool like = !request.Like.empty();
  if (request.AsJson) {
    Json json;
    json["input_size"] = oldSize;
    json["size"] = newSize;
    json["entries"] = entryRangesText(laid.Compressed);
    json["encoded"] = laid.Encoded.size();
    json["reused"] = laid.Reused.size();
    json["not_smaller"] = entryRangesText(laid.NotSmaller);
    json["written"] = written;
    return dumpJson(json);
  }
  std::string text = "compressed " + printableName(request.Rom) + ": " + sizeText(oldSize) + " -> " +
                     sizeText(newSize) + "; " + std::to_string(laid.Compressed.size()) + " files stored compressed (" +
                     std::to_string(laid.Encoded.size()) + " encoded";
  if (like) text += ", " + std::to_string(laid.Reused.size()) + " copied from " + printableName(request.Like);
  text += "); wrote " + printableName(written) + "\n";
  if (!laid.Compressed.empty()) text += "stored compressed: entries " + entryRangesText(laid.Compressed) + "\n";
  if (!laid.NotSmaller.empty()) {
    text += "stored as they are (their streams are not smaller): entries " + entryRangesText(laid.NotSmaller) + "\n";
  }
  return text;
}

}  // namespace

RunResult runCompress(const CompressOptions& request, std::string& out) {
  std::string* jsonError = request.AsJson ? &out : nullptr;
  const bool like = !request.Like.empty();
  CompressRequest compress;
  if (const std::optional<RunResult> wrong = readCompressOptions(request, compress, jsonError)) return *wrong;
  ImageFile original;
  DynamicArray originalImage(0);
  if (like) {
    if (const std::optional<RunResult> refused =
            loadLikeOriginal(request, compress, original, originalImage, jsonError)) {
      return *refused;
    }
  }
  ImageFile rom;
  DynamicArray image(0);
  if (const std::optional<RunResult> refused = loadRomToCompress(request, compress, rom, image, jsonError)) {
    return *refused;
  }
  CompressedImage laid;
  DynamicArray laidImage(0);
  if (const std::optional<Refusal> refused =
          compressImage(image.getAddress(), image.getSIZE(), compress, laidImage, laid)) {
    releaseRomFile(rom.Lock);
    return reportLine(RefusalKind::Refused,
                      printableName(request.Rom) + ": " + refusalText(*refused) + "; nothing was written", jsonError);
  }
  const std::string& written = resultPath(request, request.Rom);
  const uint64_t oldSize = image.getSIZE();
  const uint64_t newSize = laidImage.getSIZE();
  image.release();
  if (!writeImageFile(rom, laidImage, written)) return reportLine(RefusalKind::Refused, rom.Problem, jsonError);

  out = compressReport(request, laid, oldSize, newSize, written);
  return succeeded();
}

void setUpCompress(CLI::App& command, CompressOptions& compress) {
  command.add_option("ROM", compress.Rom, "The decompressed ROM image")->required()->type_name("FILE");
  command.add_option("--like", compress.Like, "Compress as this compressed image is, reusing its unchanged streams")
      ->type_name("ORIGINAL");
  command.add_flag("--grow", compress.Grow, "With --like: let the image grow by 8 MiB steps when the files do not fit");
  command.add_option("--entries", compress.Entries, "Compress these file table entries")->type_name("RANGES");
  command.add_option("--size", compress.Size, "With --entries: the image's size in MiB (default: 8 MiB steps)")
      ->type_name("MIB");
  command.add_option("--fill", compress.Fill, "With --entries: what follows the last file (default zero)")
      ->type_name("zero|count");
  command.add_option("--output", compress.Output, "Write the compressed image here and leave ROM untouched")
      ->type_name("FILE");
  command.add_option("--jobs", compress.Jobs, "Encode on N threads (default: one per core)")->type_name("N");
  command.add_flag("--json", compress.AsJson, "Print the result as JSON");
  command.footer(kCompressExamples);
}
