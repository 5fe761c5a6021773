#include "patch_output.h"

#include <cstring>
#include <utility>

#include "edit_result.h"
#include "report_lines.h"
#include "rom_file.h"

namespace {

// A refusal of the patch at PatchPath, one line naming it.
Refusal refuse(const std::string& PatchPath, const std::string& Why) {
  return refusalOf(printableName(PatchPath) + ": " + Why);
}

}  // namespace

std::optional<Refusal> writePatchFile(const DynamicArray& Source, const DynamicArray& Target,
                                      const std::vector<CopiedBlock>& Hints, const std::string& Metadata,
                                      const std::string& PatchPath, uint64_t* PatchSize) {
  if (PatchPath.empty()) return refusalOf("no file was named for the patch");
  std::vector<uint8_t> patch;
  if (const std::optional<Refusal> why = makeCheckedPatch(Source, Target, Hints, Metadata, patch)) {
    return refuse(PatchPath, refusalText(*why));
  }
  return writePatchBytes(std::move(patch), PatchPath, PatchSize);
}

std::optional<Refusal> writePatchBytes(std::vector<uint8_t>&& Patch, const std::string& PatchPath,
                                       uint64_t* PatchSize) {
  if (PatchPath.empty()) return refusalOf("no file was named for the patch");
  // The file layer writes an image buffer: the patch is copied into one,
  // and its own vector let go before the write.
  if (Patch.size() > UINT32_MAX) return refuse(PatchPath, "the patch is 4 GiB or larger");
  const uint64_t size = Patch.size();
  DynamicArray bytes(0);
  bytes.setMEMBLOCK(static_cast<unsigned>(size));
  if (bytes.getAddress() == nullptr) return refuse(PatchPath, "not enough memory to write the patch");
  if (size > 0) std::memcpy(bytes.getAddress(), Patch.data(), size);
  std::vector<uint8_t>().swap(Patch);
  // No ROM is loaded through this record: the path is written as an output
  // file, with no lock to take and none to give up.
  RomFileLock file;
  if (!writeRomFile(file, bytes, PatchPath)) return refusalOf(romFileProblemLine(file.Problem));
  if (PatchSize != nullptr) *PatchSize = size;
  return std::nullopt;
}
