/*
 * Decompresses a whole ROM image and tells the user how to compress it again. runDecompress checks
 * the output options, loads the ROM, makes sure that at least one file is stored compressed,
 * decodes everything in memory and only then writes, so a bad entry or stream is refused before
 * any output. The facts needed for the way back (original size, fill and compressed entries) are
 * gathered while decoding, and compressCommand turns them into a command line when they can be
 * expressed as one.
 */
#include "decompress_command.h"

#include <CLI/CLI.hpp>

#include "compress_command.h"
#include "compressed_image.h"
#include "compression.h"
#include "parallel_jobs.h"
#include "paths.h"
#include "subcommand_output.h"
#include "json_output.h"
#include "result_place.h"

namespace {

// ------------------------------------------------------------- help

const char* const kDecompressExamples =
    "Every file is written at its virtual start, the address every pointer holds, stored as it is;\n"
    "each stream is checked first, and a bad one writes nothing. The result says which entries were\n"
    "stored compressed and the compress command that lays the image out as it was.\n"
    "\n"
    "Examples:\n"
    "  mapgrow decompress game.z64 --output game-dec.z64\n"
    "  mapgrow decompress game.z64                       decompress the ROM in place\n";

constexpr uint32_t kMiB = 1u << 20;

// Any other fill gives an empty string, so callers test for TailFill::Other before they use the
// name.
const char* fillName(TailFill Fill) { return Fill == TailFill::Zero ? "zero" : Fill == TailFill::Count ? "count" : ""; }

// The command that lays the decompressed image out as the original was,
// or empty when its size or fill cannot be named on a command line.
std::string compressCommand(const DecompressedImage& Image, const std::string& Written) {
  // The size is passed as a whole number of MiB: 0x2000000 bytes becomes --size 32, while
  // 0x2000400 leaves a remainder of 0x400 and gives no command. An empty result makes the caller
  // point to --like instead.
  if (Image.Fill == TailFill::Other || Image.OriginalSize % kMiB != 0) return "";
  return "mapgrow compress " + printableName(Written) + " --entries " + entryRangesText(Image.CompressedEntries) +
         " --size " + std::to_string(Image.OriginalSize / kMiB) + " --fill " + fillName(Image.Fill);
}

}  // namespace

RunResult runDecompress(const DecompressOptions& Request, std::string& Out) {
  // With --json the errors go into Out as well; a null pointer means that they are reported
  // without JSON.
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  if (const std::optional<Refusal> wrong = outputProblem(Request, Request.Rom, "decompress")) {
    return usageError(*wrong, "decompress", jsonError);
  }
  ImageFile rom;
  DynamicArray stored(0);
  if (const auto refusal = loadForRewrite(Request.Rom, true, rom, stored)) return reportError(*refusal, jsonError);
  std::vector<StoredEntry> entries;
  // Checked before the search for compressed files, so a malformed table is reported as such and
  // not as an image that is not compressed.
  if (const std::optional<Refusal> malformed = readStoredEntries(stored.getAddress(), stored.getSIZE(), entries)) {
    return reportLine(RefusalKind::Refused,
                      printableName(Request.Rom) + ": " + refusalText(*malformed) + "; nothing was written", jsonError);
  }
  bool compressed = false;
  // A single compressed entry is enough; an image whose files are all stored as they are is
  // refused below, not copied.
  for (const StoredEntry& entry : entries) compressed = compressed || entry.Storage == EntryStorage::Compressed;
  if (!compressed) {
    return reportLine(
        RefusalKind::Refused,
        printableName(Request.Rom) + " is not compressed: no file is stored compressed; nothing was written",
        jsonError);
  }
  DecompressedImage image;
  DynamicArray decoded(0);
  // All streams are decoded before the output is touched, so one bad stream leaves the ROM or the
  // output file as it was.
  if (const std::optional<Refusal> undecodable =
          decompressImage(stored.getAddress(), stored.getSIZE(), defaultJobs(), decoded, image)) {
    return reportLine(RefusalKind::Refused,
                      printableName(Request.Rom) + ": " + refusalText(*undecodable) + "; nothing was written",
                      jsonError);
  }
  const std::string& written = resultPath(Request, Request.Rom);
  const uint64_t size = decoded.getSIZE();
  // The stored image is given up before the write because nothing below reads it: the report uses
  // only image, size and the paths.
  stored.release();
  if (!writeImageFile(rom, decoded, written)) return reportLine(RefusalKind::Refused, rom.Problem, jsonError);

  // The command names the file just written, since that is the input of a later compress run.
  const std::string command = compressCommand(image, written);
  if (Request.AsJson) {
    Json json;
    json["input_size"] = image.OriginalSize;
    json["size"] = size;
    json["entries"] = entryRangesText(image.CompressedEntries);
    // A fill that has no name becomes null, not an empty string, and compress_command below does
    // the same when there is no command.
    json["fill"] = image.Fill == TailFill::Other ? Json(nullptr) : Json(fillName(image.Fill));
    json["compress_command"] = command.empty() ? Json(nullptr) : Json(command);
    json["written"] = written;
    Out = dumpJson(json);
    return succeeded();
  }
  std::string text = "decompressed " + printableName(Request.Rom) + ": " + hexUpper(image.OriginalSize) + " -> " +
                     hexUpper(size) + " bytes, " + std::to_string(image.CompressedEntries.size()) +
                     " files decoded; wrote " + printableName(written) + "\n";
  text += "stored compressed: entries " + entryRangesText(image.CompressedEntries) + "\n";
  if (!command.empty()) {
    text += "to compress it again: " + command + "\n";
  } else {
    // Reached when the fill or the size cannot be put on a command line. If both apply, only the
    // fill is given as the reason. The user needs the original file here, because --like takes the
    // layout from it.
    text += "to compress it again: keep the original and use mapgrow compress " + printableName(written) +
            " --like ORIGINAL (" +
            (image.Fill == TailFill::Other ? "its bytes after the last file are neither zeros nor the counting fill"
                                           : "its size is not a whole number of MiB") +
            ")\n";
  }
  Out = text;
  return succeeded();
}

void setUpDecompress(CLI::App& Command, DecompressOptions& Decompress) {
  // The options are bound by reference: parsing writes into Decompress after this function has
  // returned, so the object must outlive the parse.
  Command.add_option("ROM", Decompress.Rom, "The compressed ROM image")->required()->type_name("FILE");
  Command.add_option("--output", Decompress.Output, "Write the decompressed image here and leave ROM untouched")
      ->type_name("FILE");
  Command.add_flag("--json", Decompress.AsJson, "Print the result as JSON");
  Command.footer(kDecompressExamples);
}
