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

bool refusalIsAboutRom(BpsApplyStatus Status) {
  for (const ApplyRefusal& refusal : kApplyRefusals) {
    if (refusal.Status == Status) return refusal.AboutRom;
  }
  return false;
}

// A file that could not be read or written: its path and the system's
// reason.
RunResult refuseFile(const RomFileProblem& Problem, RefusalKind KindWhenNotBusy, std::string* JsonError) {
  return reportLine(Problem.Kind == RomFileFailure::Busy ? RefusalKind::Busy : KindWhenNotBusy,
                    romFileProblemLine(Problem), JsonError);
}

std::string resultText(const std::string& Rom, uint64_t SourceSize, const BpsHeader& Header,
                       const std::string& Written) {
  std::string text = "patched " + printableName(Rom) + ": " + hexUpper(SourceSize) + " bytes -> " +
                     hexUpper(Header.TargetSize) + " bytes (target CRC-32 " + hexPadded(Header.TargetCrc, 8) +
                     "); wrote " + printableName(Written) + "\n";
  if (!Header.Metadata.empty()) text += "patch: " + printableName(Header.Metadata) + "\n";
  return text;
}

std::string resultJson(uint64_t SourceSize, const BpsHeader& Header, const std::string& Written) {
  Json json;
  json["already_applied"] = Written.empty();
  json["source"] = Json{{"size", SourceSize}, {"crc32", Header.SourceCrc}};
  json["target"] = Json{{"size", Header.TargetSize}, {"crc32", Header.TargetCrc}};
  json["metadata"] = Header.Metadata;
  json["written"] = Written.empty() ? Json(nullptr) : Json(Written);
  return dumpJson(json);
}

// The ROM that already is the patch's target: nothing to do.
std::string appliedText(const std::string& Rom, const BpsHeader& Header) {
  std::string text = printableName(Rom) + " is already the patch's target (" + hexUpper(Header.TargetSize) +
                     " bytes, CRC-32 " + hexPadded(Header.TargetCrc, 8) +
                     "): the patch is already applied; nothing was written\n";
  if (!Header.Metadata.empty()) text += "patch: " + printableName(Header.Metadata) + "\n";
  return text;
}

// True when the image, read in the order its first word shows, is a
// compressed image: its tables lie in files it stores compressed, so it may
// be smaller than they are. The image is left as it was.
bool storesCompressedImage(DynamicArray& Image) {
  const ImageByteOrder order = fileByteOrder(Image);
  if (!convertToBigEndian(Image, order)) return false;
  const bool compressed = imageIsCompressed(Image);
  convertToFileOrder(Image, order);
  return compressed;
}

// What keeps the patched bytes from being loaded as a ROM (too small to
// hold its tables, or a size its byte order cannot have), or empty.
std::string notARomProblem(DynamicArray& Image) {
  if (Image.getSIZE() < SCENE_TABLE_END && !storesCompressedImage(Image)) {
    return "the patch makes a file of " + hexUpper(Image.getSIZE()) +
           " bytes, too small to hold a ROM's tables (the scene table ends at " + hexUpper(SCENE_TABLE_END) +
           "); nothing was written";
  }
  if (const std::optional<Refusal> order = byteOrderProblem(Image, fileByteOrder(Image))) {
    return "the patch makes a file that cannot be read as a ROM (" + refusalText(*order) + "); nothing was written";
  }
  return "";
}

}  // namespace

RunResult runPatch(const PatchRequest& Request, std::string& Out) {
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  // The ROM under another name: the crash-safe write to an output file is
  // not the patch in place. The patch under another name would be lost.
  if (const std::optional<Refusal> wrong = outputProblem(Request, Request.Rom, "patch")) {
    return usageError(*wrong, "patch", jsonError);
  }
  if (const std::optional<Refusal> over = writesOverRunFile("--output \"" + Request.Output + "\"", Request.Output,
                                                            {{Request.PatchFile, "the patch file"}})) {
    return usageError(*over, "patch", jsonError);
  }

  // The patch's size is bounded before it is read (and again as read).
  const std::string tooLarge = printableName(Request.PatchFile) + ": the patch file is larger than the 66 MiB (" +
                               std::to_string(kBpsMaxPatchSize) + " bytes) accepted";
  std::error_code failed;
  const uint64_t patchSize = std::filesystem::file_size(fileSystemPath(Request.PatchFile), failed);
  if (!failed && patchSize > kBpsMaxPatchSize) return reportLine(RefusalKind::Refused, tooLarge, jsonError);
  // Both files are read as they are stored: a patch is made against the
  // file's bytes, whatever their order. The patch is only read, never torn;
  // the ROM's lock is held until the write.
  DynamicArray patch(0);
  ImageFile patchFile;
  RomFileOptions patchOptions;
  patchOptions.TakeLock = false;
  patchOptions.Pending = PendingJournal::Refuse;
  if (loadImageFile(Request.PatchFile, patchOptions, patchFile, patch) != EditOutcome::Ok) {
    return refuseFile(patchFile.Lock.Problem, RefusalKind::Unreadable, jsonError);
  }
  if (patch.getSIZE() > kBpsMaxPatchSize) return reportLine(RefusalKind::Refused, tooLarge, jsonError);
  DynamicArray rom(0);
  ImageFile romFile;
  RomFileOptions romOptions;
  romOptions.InPlace = Request.InPlace;
  if (loadImageFile(Request.Rom, romOptions, romFile, rom) != EditOutcome::Ok) {
    return refuseFile(romFile.Lock.Problem, RefusalKind::Unreadable, jsonError);
  }

  // A ROM that already is the target is left as it is, and nothing is
  // written, not even to --output.
  BpsHeader header;
  if (readBpsHeader(patch.getAddress(), patch.getSIZE(), header) && rom.getSIZE() == header.TargetSize &&
      crc32Of(rom.getAddress(), rom.getSIZE()) == header.TargetCrc) {
    releaseRomFile(romFile.Lock);
    Out = Request.AsJson ? resultJson(header.SourceSize, header, "") : appliedText(Request.Rom, header);
    return succeeded();
  }

  std::vector<uint8_t> target;
  const BpsApplyResult applied =
      applyBpsPatch(rom.getAddress(), rom.getSIZE(), patch.getAddress(), patch.getSIZE(), target);
  if (!applied.applied()) {
    const std::string& about = refusalIsAboutRom(applied.Status) ? Request.Rom : Request.PatchFile;
    return reportLine(RefusalKind::Refused, printableName(about) + ": " + applied.Message, jsonError);
  }
  if (!readBpsHeader(patch.getAddress(), patch.getSIZE(), header)) {
    return reportLine(RefusalKind::Refused,
                      printableName(Request.PatchFile) + ": not enough memory to read the patch's metadata", jsonError);
  }

  // The file layer writes an image buffer: the result is moved into one
  // (the applier's target is at most kBpsMaxTargetSize bytes).
  const uint64_t sourceSize = rom.getSIZE();
  rom.release();
  DynamicArray image(0);
  image.setMEMBLOCK(static_cast<unsigned>(target.size()));
  if (image.getAddress() == nullptr) {
    return reportLine(RefusalKind::Refused,
                      printableName(Request.Rom) + ": not enough memory for the patched ROM's " +
                          std::to_string(target.size()) + " bytes",
                      jsonError);
  }
  if (!target.empty()) std::memcpy(image.getAddress(), target.data(), target.size());
  std::vector<uint8_t>().swap(target);
  if (const std::string problem = notARomProblem(image); !problem.empty()) {
    return reportLine(RefusalKind::Refused, printableName(Request.PatchFile) + ": " + problem, jsonError);
  }

  const std::string& written = resultPath(Request, Request.Rom);
  if (!writeStoredImage(romFile, image, written)) {
    return refuseFile(romFile.Lock.Problem, RefusalKind::Refused, jsonError);
  }
  Out = Request.AsJson ? resultJson(sourceSize, header, written) : resultText(Request.Rom, sourceSize, header, written);
  return succeeded();
}

void setUpPatch(CLI::App& Command, PatchRequest& Patch) {
  Command.add_option("ROM", Patch.Rom, "The ROM image, as it is stored")->required()->type_name("FILE");
  Command.add_option("PATCH", Patch.PatchFile, "The BPS patch")->required()->type_name("FILE");
  Command.add_option("--output", Patch.Output, "Write the patched image here and leave ROM untouched")
      ->type_name("FILE");
  Command.add_flag("--in-place", Patch.InPlace, "Write over ROM in place, only what changes, under a rollback journal");
  Command.add_flag("--json", Patch.AsJson, "Print the result as JSON");
  Command.footer(kPatchExamples);
}
