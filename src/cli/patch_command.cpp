#include "patch_command.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include <CLI/CLI.hpp>

#include "bps_patch.h"
#include "compression.h"
#include "image_buffer.h"
#include "image_order.h"
#include "output_path.h"
#include "paths.h"
#include "rom_file_edge.h"
#include "rom_layout.h"
#include "subcommand_output.h"
#include "json_output.h"
#include "report_text.h"
#include "result_place.h"

namespace {

// ------------------------------------------------------------- help

const char* const kPatchExamples =
    "The patch is applied to the ROM file as it is stored: one made against a byte-swapped file applies\n"
    "to that file, not to the same image in another byte order. The ROM's size and CRC-32 are checked\n"
    "before anything is written, the patched ROM's CRC-32 after; a refused patch writes nothing.\n"
    "Exit status 0 when the patched ROM was written, 1 when the patch was refused or a file could not\n"
    "be read or written, 2 usage error.\n"
    "\n"
    "Examples:\n"
    "  mapgrow patch game.z64 edit.bps --output patched.z64  write the patched ROM beside it\n"
    "  mapgrow patch game.z64 edit.bps                       patch the ROM in place\n"
    "  mapgrow patch game.z64 edit.bps --json                patch it in place, the result as JSON\n";

// Which file a refusal of the applier is about: the ROM when the patch was
// made for another one or the result has no room in memory, the patch file
// otherwise. The applier's message says the rest.
struct ApplyRefusal {
  BpsApplyStatus Status;
  bool AboutRom;
};
const ApplyRefusal kApplyRefusals[] = {
    {BpsApplyStatus::NotAPatch, false},   {BpsApplyStatus::WrongSource, true}, {BpsApplyStatus::Malformed, false},
    {BpsApplyStatus::WrongTarget, false}, {BpsApplyStatus::NoMemory, true},
};

bool refusalIsAboutRom(BpsApplyStatus status) {
  for (const ApplyRefusal& refusal : kApplyRefusals) {
    if (refusal.Status == status) return refusal.AboutRom;
  }
  return false;
}

// A file that could not be read or written: its path and the system's
// reason.
RunResult refuseFile(const RomFileProblem& problem, RefusalKind kindWhenNotBusy, std::string* jsonError) {
  return reportLine(problem.Kind == RomFileFailure::Busy ? RefusalKind::Busy : kindWhenNotBusy,
                    romFileProblemLine(problem), jsonError);
}

std::string resultText(const std::string& rom, uint64_t sourceSize, const BpsHeader& header,
                       const std::string& written) {
  std::string text = "patched " + printableName(rom) + ": " + hexUpper(sourceSize) + " bytes -> " +
                     hexUpper(header.TargetSize) + " bytes (target CRC-32 " + hexPadded(header.TargetCrc, 8) +
                     "); wrote " + printableName(written) + "\n";
  if (!header.Metadata.empty()) text += "patch: " + printableName(header.Metadata) + "\n";
  return text;
}

std::string resultJson(uint64_t sourceSize, const BpsHeader& header, const std::string& written) {
  Json json;
  json["already_applied"] = written.empty();
  json["source"] = Json{{"size", sourceSize}, {"crc32", header.SourceCrc}};
  json["target"] = Json{{"size", header.TargetSize}, {"crc32", header.TargetCrc}};
  json["metadata"] = header.Metadata;
  json["written"] = written.empty() ? Json(nullptr) : Json(written);
  return dumpJson(json);
}

// The ROM that already is the patch's target: nothing to do.
std::string appliedText(const std::string& rom, const BpsHeader& header) {
  std::string text = printableName(rom) + " is already the patch's target (" + hexUpper(header.TargetSize) +
                     " bytes, CRC-32 " + hexPadded(header.TargetCrc, 8) +
                     "): the patch is already applied; nothing was written\n";
  if (!header.Metadata.empty()) text += "patch: " + printableName(header.Metadata) + "\n";
  return text;
}

// True when the image, read in the order its first word shows, is a
// compressed image: its tables lie in files it stores compressed, so it may
// be smaller than they are. The image is left as it was.
bool storesCompressedImage(DynamicArray& image) {
  const ImageByteOrder order = fileByteOrder(image);
  if (!convertToBigEndian(image, order)) return false;
  const bool compressed = imageIsCompressed(image);
  convertToFileOrder(image, order);
  return compressed;
}

// What keeps the patched bytes from being loaded as a ROM (too small to
// hold its tables, or a size its byte order cannot have), or empty.
std::string notARomProblem(DynamicArray& image) {
  if (image.getSIZE() < SCENE_TABLE_END && !storesCompressedImage(image)) {
    return "the patch makes a file of " + hexUpper(image.getSIZE()) +
           " bytes, too small to hold a ROM's tables (the scene table ends at " + hexUpper(SCENE_TABLE_END) +
           "); nothing was written";
  }
  if (const std::optional<Refusal> order = byteOrderProblem(image, fileByteOrder(image))) {
    return "the patch makes a file that cannot be read as a ROM (" + refusalText(*order) + "); nothing was written";
  }
  return "";
}

}  // namespace

RunResult runPatch(const PatchRequest& request, std::string& out) {
  std::string* jsonError = request.AsJson ? &out : nullptr;
  // The ROM under another name: the crash-safe write to an output file is
  // not the patch in place. The patch under another name would be lost.
  if (const std::optional<Refusal> wrong = outputProblem(request, request.Rom, "patch")) {
    return usageError(*wrong, "patch", jsonError);
  }
  if (const std::optional<Refusal> over = writesOverRunFile("--output \"" + request.Output + "\"", request.Output,
                                                            {{request.PatchFile, "the patch file"}})) {
    return usageError(*over, "patch", jsonError);
  }

  // The patch's size is bounded before it is read (and again as read).
  const std::string tooLarge = printableName(request.PatchFile) + ": the patch file is larger than the 66 MiB (" +
                               std::to_string(kBpsMaxPatchSize) + " bytes) accepted";
  std::error_code failed;
  const uint64_t patchSize = std::filesystem::file_size(fileSystemPath(request.PatchFile), failed);
  if (!failed && patchSize > kBpsMaxPatchSize) return reportLine(RefusalKind::Refused, tooLarge, jsonError);
  // Both files are read as they are stored: a patch is made against the
  // file's bytes, whatever their order. The patch is only read, never torn;
  // the ROM's lock is held until the write.
  DynamicArray patch(0);
  ImageFile patchFile;
  RomFileOptions patchOptions;
  patchOptions.TakeLock = false;
  patchOptions.Pending = PendingJournal::Refuse;
  if (loadImageFile(request.PatchFile, patchOptions, patchFile, patch) != EditOutcome::Ok) {
    return refuseFile(patchFile.Lock.Problem, RefusalKind::Unreadable, jsonError);
  }
  if (patch.getSIZE() > kBpsMaxPatchSize) return reportLine(RefusalKind::Refused, tooLarge, jsonError);
  DynamicArray rom(0);
  ImageFile romFile;
  RomFileOptions romOptions;
  romOptions.InPlace = request.InPlace;
  if (loadImageFile(request.Rom, romOptions, romFile, rom) != EditOutcome::Ok) {
    return refuseFile(romFile.Lock.Problem, RefusalKind::Unreadable, jsonError);
  }

  // A ROM that already is the target is left as it is, and nothing is
  // written, not even to --output.
  BpsHeader header;
  if (readBpsHeader(patch.getAddress(), patch.getSIZE(), header) && rom.getSIZE() == header.TargetSize &&
      crc32Of(rom.getAddress(), rom.getSIZE()) == header.TargetCrc) {
    releaseRomFile(romFile.Lock);
    out = request.AsJson ? resultJson(header.SourceSize, header, "") : appliedText(request.Rom, header);
    return succeeded();
  }

  std::vector<uint8_t> target;
  const BpsApplyResult applied =
      applyBpsPatch(rom.getAddress(), rom.getSIZE(), patch.getAddress(), patch.getSIZE(), target);
  if (!applied.applied()) {
    const std::string& about = refusalIsAboutRom(applied.Status) ? request.Rom : request.PatchFile;
    return reportLine(RefusalKind::Refused, printableName(about) + ": " + applied.Message, jsonError);
  }
  if (!readBpsHeader(patch.getAddress(), patch.getSIZE(), header)) {
    return reportLine(RefusalKind::Refused,
                      printableName(request.PatchFile) + ": not enough memory to read the patch's metadata", jsonError);
  }

  // The file layer writes an image buffer: the result is moved into one
  // (the applier's target is at most kBpsMaxTargetSize bytes).
  const uint64_t sourceSize = rom.getSIZE();
  rom.release();
  DynamicArray image(0);
  image.setMEMBLOCK(static_cast<unsigned>(target.size()));
  if (image.getAddress() == nullptr) {
    return reportLine(RefusalKind::Refused,
                      printableName(request.Rom) + ": not enough memory for the patched ROM's " +
                          std::to_string(target.size()) + " bytes",
                      jsonError);
  }
  if (!target.empty()) std::memcpy(image.getAddress(), target.data(), target.size());
  std::vector<uint8_t>().swap(target);
  if (const std::string problem = notARomProblem(image); !problem.empty()) {
    return reportLine(RefusalKind::Refused, printableName(request.PatchFile) + ": " + problem, jsonError);
  }

  const std::string& written = resultPath(request, request.Rom);
  if (!writeStoredImage(romFile, image, written)) {
    return refuseFile(romFile.Lock.Problem, RefusalKind::Refused, jsonError);
  }
  out = request.AsJson ? resultJson(sourceSize, header, written) : resultText(request.Rom, sourceSize, header, written);
  return succeeded();
}

void setUpPatch(CLI::App& command, PatchRequest& patch) {
  command.add_option("ROM", patch.Rom, "The ROM image, as it is stored")->required()->type_name("FILE");
  command.add_option("PATCH", patch.PatchFile, "The BPS patch")->required()->type_name("FILE");
  command.add_option("--output", patch.Output, "Write the patched image here and leave ROM untouched")
      ->type_name("FILE");
  command.add_flag("--in-place", patch.InPlace, "Write over ROM in place, only what changes, under a rollback journal");
  command.add_flag("--json", patch.AsJson, "Print the result as JSON");
  command.footer(kPatchExamples);
}
