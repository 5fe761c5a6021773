#include "rom_file_edge.h"

#include <algorithm>

#include "parallel_jobs.h"
#include "text_format.h"

namespace {

// Keeps a copy of the bytes as read in source. False when memory runs out.
bool keepSource(const DynamicArray& image, DynamicArray& source) {
  const size_t size = image.getSIZE();
  const uint8_t* read = image.getAddress();
  source.setMEMBLOCK(static_cast<unsigned>(size));
  if (source.getAddress() == nullptr) return false;
  // A new block's pages are cleared by the system as they are first
  // written, which costs more than the copy: the copy is spread over a few
  // threads, each clearing the pages of its own chunks.
  constexpr size_t kChunk = size_t{4} << 20;
  uint8_t* to = source.getAddress();
  runJobsInParallel((size + kChunk - 1) / kChunk, std::min(defaultJobs(), 4u), [&](size_t k) {
    const size_t start = k * kChunk;
    std::copy_n(read + start, std::min(kChunk, size - start), to + start);
  });
  return true;
}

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
    if (!keepSource(image, file.Source)) {
      return refuseLoad(file, EditOutcome::NoMemory, printableName(path) + ": not enough memory");
    }
  }
  if (!options.AnyByteOrder) return EditOutcome::Ok;
  // A text file or random bytes would read as a big-endian image of
  // nonsense: only the three orders' marks are taken.
  if (const std::optional<Refusal> notImage = notCartridgeImage(image)) {
    return refuseLoad(file, notImage->Outcome, printableName(path) + ": " + refusalText(*notImage));
  }
  file.Order = fileByteOrder(image);
  if (const std::optional<Refusal> order = byteOrderProblem(image, file.Order)) {
    return refuseLoad(file, order->Outcome, printableName(path) + ": " + refusalText(*order));
  }
  convertToBigEndian(image, file.Order);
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
