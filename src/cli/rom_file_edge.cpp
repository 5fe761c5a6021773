#include "rom_file_edge.h"

#include <algorithm>

#include "text_format.h"

namespace {

EditOutcome refuseLoad(ImageFile& file, EditOutcome outcome, const std::string& line) {
  releaseRomFile(file.Lock);
  file.Problem = line;
  return outcome;
}

}  // namespace

EditOutcome loadImageFile(const std::string& path, const RomFileOptions& options, ImageFile& file,
                          DynamicArray& image) {
  file.Problem.clear();
  file.Order = ImageByteOrder::BigEndian;
  file.Lock.Pending = options.Pending;
  file.Lock.CheckBytes = options.CheckBytes;
  file.Lock.InPlace = options.InPlace;
  if (!loadRomFile(path, image, file.Lock, options.TakeLock)) {
    file.Problem = romFileProblemLine(file.Lock.Problem);
    return EditOutcome::RomUnreadable;
  }
  if (options.MaxSize != 0 && image.getSIZE() > options.MaxSize) {
    return refuseLoad(file, EditOutcome::RomUnreadable,
                      printableName(path) + ": the image is " + hexUpper(image.getSIZE()) + " bytes, larger than the " +
                          std::to_string(options.MaxSize >> 20) + " MiB a compressed image may be");
  }
  if (options.KeepSource) {
    file.Source.setMEMBLOCK(image.getSIZE());
    if (file.Source.getAddress() == nullptr) {
      return refuseLoad(file, EditOutcome::NoMemory, printableName(path) + ": not enough memory");
    }
    std::copy_n(image.getAddress(), image.getSIZE(), file.Source.getAddress());
  }
  if (!options.AnyByteOrder) return EditOutcome::Ok;
  // A text file or random bytes would read as a big-endian image of
  // nonsense: only the three orders' marks are taken.
  if (const std::string notImage = notCartridgeImage(image); !notImage.empty()) {
    return refuseLoad(file, EditOutcome::NotCartridgeImage, printableName(path) + ": " + notImage);
  }
  file.Order = fileByteOrder(image);
  if (!convertToBigEndian(image, file.Order)) {
    return refuseLoad(file, EditOutcome::ByteOrderRefused,
                      printableName(path) + ": " + byteOrderProblem(image, file.Order));
  }
  return EditOutcome::Ok;
}

bool writeStoredImage(ImageFile& file, const DynamicArray& stored, const std::string& target) {
  if (!writeRomFile(file.Lock, stored, target)) {
    file.Problem = romFileProblemLine(file.Lock.Problem);
    return false;
  }
  return true;
}

bool writeImageFile(ImageFile& file, DynamicArray& image, const std::string& target) {
  convertToFileOrder(image, file.Order);
  return writeStoredImage(file, image, target);
}
