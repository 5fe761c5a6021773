#include "compress_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>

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

namespace {

constexpr uint32_t kLastEntry = FILE_TABLE_COUNT - 1;

int refuse(const std::string& kind, const std::string& line, std::string* jsonError) {
  printError(line);
  if (jsonError != nullptr) *jsonError = errorJson(kind, {line});
  return kExitRefused;
}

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

// The entries the image's table names as stored, or the problem.
bool imageEntries(const DynamicArray& image, std::vector<StoredEntry>& entries, std::string& problem) {
  return readStoredEntries(image.getAddress(), image.getSIZE(), entries, problem);
}

}  // namespace

bool parseEntryRanges(const std::string& text, std::vector<uint32_t>& entries, std::string& problem) {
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
      problem = "\"" + part + "\" is not an entry (0 to " + std::to_string(kLastEntry) + ", or END) or a range A-B";
      return false;
    }
    if (last < first) {
      problem = "\"" + part + "\" ends before it starts";
      return false;
    }
    for (uint32_t e = first; e <= last; ++e) named[e] = true;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  entries.clear();
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    if (named[e]) entries.push_back(e);
  }
  return true;
}

bool loadImageFile(const std::string& path, bool takeLock, ImageFile& file, std::string& problem) {
  DynamicArray& image = file.Image;
  file.Lock.Pending = PendingJournal::Refuse;  // an input image is never read torn
  if (!loadRomFile(path, image, file.Lock, takeLock)) {
    problem = romFileProblemLine(file.Lock.Problem);
    return false;
  }
  if (image.getSIZE() > kYaz0MaxSize) {
    releaseRomFile(file.Lock);
    problem = printableName(path) + ": the image is " + hexUpper(image.getSIZE()) +
              " bytes, larger than the 64 MiB a compressed image may be";
    return false;
  }
  if (const std::string notImage = notCartridgeImage(image); !notImage.empty()) {
    releaseRomFile(file.Lock);
    problem = printableName(path) + ": " + notImage;
    return false;
  }
  file.Order = fileByteOrder(image);
  if (!convertToBigEndian(image, file.Order)) {
    releaseRomFile(file.Lock);
    problem = printableName(path) + ": " + byteOrderProblem(image, file.Order);
    return false;
  }
  return true;
}

bool writeImageFile(ImageFile& file, DynamicArray& image, const std::string& target, std::string& problem) {
  convertToFileOrder(image, file.Order);
  if (!writeRomFile(file.Lock, image, target)) {
    problem = romFileProblemLine(file.Lock.Problem);
    return false;
  }
  return true;
}

int runCompress(const CompressOptions& request, std::string& out) {
  std::string* jsonError = request.AsJson ? &out : nullptr;
  const auto usage = [&](const std::string& line) { return usageError(line, "compress", jsonError); };
  const bool like = !request.Like.empty();
  if (like == !request.Entries.empty()) return usage("give either --like ORIGINAL or --entries RANGES");
  if (like && (!request.Size.empty() || !request.Fill.empty())) {
    return usage("--size and --fill go with --entries; with --like the original's size and fill are kept");
  }
  if (!like && request.Grow) return usage("--grow goes with --like; with --entries give --size");
  if (const std::string wrong = outputProblem(request, request.Rom, "compress"); !wrong.empty()) return usage(wrong);
  if (like && sameFile(request.Rom, request.Like)) return usage("--like \"" + request.Like + "\" is the ROM itself");
  if (const std::string line = writesOverRunFile("--output \"" + request.Output + "\"", request.Output,
                                                  {{request.Like, "the original given to --like"}});
      !line.empty()) {
    return usage(line);
  }
  CompressRequest compress;
  std::optional<NumberProblem> number;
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
  std::string problem;
  if (!like && !parseEntryRanges(request.Entries, compress.Entries, problem)) return usage("--entries: " + problem);

  ImageFile original;
  if (like) {
    if (!loadImageFile(request.Like, false, original, problem)) return refuse("unreadable", problem, jsonError);
    std::vector<StoredEntry> entries;
    if (!imageEntries(original.Image, entries, problem)) {
      return refuse("refused", printableName(request.Like) + ": " + problem, jsonError);
    }
    bool compressed = false;
    for (const StoredEntry& entry : entries) compressed = compressed || entry.Storage == EntryStorage::Compressed;
    if (!compressed) {
      return usage("--like \"" + request.Like + "\" is not compressed: no file is stored compressed in it");
    }
    compress.Like = original.Image.getAddress();
    compress.LikeSize = original.Image.getSIZE();
    compress.Grow = request.Grow;
  }

  ImageFile rom;
  if (!loadImageFile(request.Rom, true, rom, problem)) return refuse("unreadable", problem, jsonError);
  std::vector<StoredEntry> entries;
  if (!imageEntries(rom.Image, entries, problem)) {
    return refuse("refused", printableName(request.Rom) + ": " + problem + "; nothing was written", jsonError);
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

  CompressedImage laid;
  DynamicArray laidImage(0);
  if (!compressImage(rom.Image.getAddress(), rom.Image.getSIZE(), compress, laidImage, laid, problem)) {
    releaseRomFile(rom.Lock);
    return refuse("refused", printableName(request.Rom) + ": " + problem + "; nothing was written", jsonError);
  }
  const std::string& written = resultPath(request, request.Rom);
  const uint64_t oldSize = rom.Image.getSIZE();
  const uint64_t newSize = laidImage.getSIZE();
  rom.Image.release();
  if (!writeImageFile(rom, laidImage, written, problem)) return refuse("refused", problem, jsonError);

  if (request.AsJson) {
    Json json;
    json["input_size"] = oldSize;
    json["size"] = newSize;
    json["entries"] = entryRangesText(laid.Compressed);
    json["encoded"] = laid.Encoded.size();
    json["reused"] = laid.Reused.size();
    json["not_smaller"] = entryRangesText(laid.NotSmaller);
    json["written"] = written;
    out = dumpJson(json);
    return kExitSuccess;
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
  out = text;
  return kExitSuccess;
}
