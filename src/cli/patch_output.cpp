#include "patch_output.h"

#include <cstring>

#include "report_lines.h"
#include "rom_file.h"

namespace {

bool refuse(const std::string& PatchPath, const std::string& Why, std::string& Problem) {
  Problem = printableName(PatchPath) + ": " + Why;
  return false;
}

}  // namespace

bool writePatchFile(const DynamicArray& Source, const DynamicArray& Target, const std::vector<CopiedBlock>& Hints,
                    const std::string& Metadata, const std::string& PatchPath, std::string& Problem,
                    uint64_t* PatchSize) {
  if (PatchPath.empty()) {
    Problem = "no file was named for the patch";
    return false;
  }
  // A buffer without a block would be read as an empty image, and the patch
  // would make (or expect) a file of no bytes.
  if (Source.getAddress() == nullptr || Target.getAddress() == nullptr) {
    return refuse(PatchPath, "there is no image to make the patch from", Problem);
  }
  std::vector<uint8_t> patch;
  if (!makeBpsPatch(Source.getAddress(), Source.getSIZE(), Target.getAddress(), Target.getSIZE(), Hints, Metadata,
                    patch)) {
    return refuse(
        PatchPath,
        Target.getSIZE() > kBpsMaxTargetSize
            ? "the edited image is larger than the " + std::to_string(kBpsMaxTargetSize) + " bytes a patch may make"
            : std::string("not enough memory to make the patch"),
        Problem);
  }
  if (!patchRebuilds(Source.getAddress(), Source.getSIZE(), patch.data(), patch.size(), Target.getAddress(),
                     Target.getSIZE())) {
    return refuse(PatchPath,
                  "the patch made does not rebuild the edited image, and was not written (a fault of this "
                  "program)",
                  Problem);
  }
  // The file layer writes an image buffer: the patch is copied into one, and
  // its own vector let go before the write.
  if (patch.size() > UINT32_MAX) return refuse(PatchPath, "the patch is 4 GiB or larger", Problem);
  const uint64_t size = patch.size();
  DynamicArray bytes(0);
  bytes.setMEMBLOCK(static_cast<unsigned>(size));
  if (bytes.getAddress() == nullptr) return refuse(PatchPath, "not enough memory to write the patch", Problem);
  if (size > 0) std::memcpy(bytes.getAddress(), patch.data(), size);
  std::vector<uint8_t>().swap(patch);
  // No ROM is loaded through this record: the path is written as an output
  // file, with no lock to take and none to give up.
  RomFileLock file;
  if (!writeRomFile(file, bytes, PatchPath)) {
    Problem = romFileProblemLine(file.Problem);
    return false;
  }
  if (PatchSize != nullptr) *PatchSize = size;
  return true;
}
