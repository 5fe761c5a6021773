#include "rom_file_edge.h"

#include <algorithm>

#include "parallel_jobs.h"
#include "text_format.h"

namespace {

// Keeps a copy of the bytes as read in source. False when memory runs out.
bool keepSource(const DynamicArray& Image, DynamicArray& Source) {
  const size_t size = Image.getSIZE();
  const uint8_t* read = Image.getAddress();
  Source.setMEMBLOCK(static_cast<unsigned>(size));
  if (Source.getAddress() == nullptr) return false;
  // A new block's pages are cleared by the system as they are first
  // written, which costs more than the copy: the copy is spread over a few
  // threads, each clearing the pages of its own chunks.
  constexpr size_t kChunk = size_t{4} << 20;
  uint8_t* to = Source.getAddress();
  runJobsInParallel((size + kChunk - 1) / kChunk, std::min(defaultJobs(), 4u), [&](size_t K) {
    const size_t start = K * kChunk;
    std::copy_n(read + start, std::min(kChunk, size - start), to + start);
  });
  return true;
}

EditOutcome refuseLoad(ImageFile& File, EditOutcome Outcome, const std::string& Line) {
  releaseRomFile(File.Lock);
  File.Problem = Line;
  return Outcome;
}

}  // namespace

EditOutcome loadImageFile(const std::string& Path, const RomFileOptions& Options, ImageFile& File,
                          DynamicArray& Image) {
  File.Problem.clear();
  File.Order = ImageByteOrder::BigEndian;
  File.Lock.Pending = Options.Pending;
  File.Lock.CheckBytes = Options.CheckBytes;
  File.Lock.InPlace = Options.InPlace;
  if (!loadRomFile(Path, Image, File.Lock, Options.TakeLock)) {
    File.Problem = romFileProblemLine(File.Lock.Problem);
    return EditOutcome::RomUnreadable;
  }
  if (Options.MaxSize != 0 && Image.getSIZE() > Options.MaxSize) {
    return refuseLoad(File, EditOutcome::RomUnreadable,
                      printableName(Path) + ": the image is " + hexUpper(Image.getSIZE()) + " bytes, larger than the " +
                          std::to_string(Options.MaxSize >> 20) + " MiB a compressed image may be");
  }
  if (Options.KeepSource) {
    if (!keepSource(Image, File.Source)) {
      return refuseLoad(File, EditOutcome::NoMemory, printableName(Path) + ": not enough memory");
    }
  }
  if (!Options.AnyByteOrder) return EditOutcome::Ok;
  // A text file or random bytes would read as a big-endian image of
  // nonsense: only the three orders' marks are taken.
  if (const std::optional<Refusal> notImage = notCartridgeImage(Image)) {
    return refuseLoad(File, notImage->Outcome, printableName(Path) + ": " + refusalText(*notImage));
  }
  File.Order = fileByteOrder(Image);
  if (const std::optional<Refusal> order = byteOrderProblem(Image, File.Order)) {
    return refuseLoad(File, order->Outcome, printableName(Path) + ": " + refusalText(*order));
  }
  convertToBigEndian(Image, File.Order);
  return EditOutcome::Ok;
}

bool writeStoredImage(ImageFile& File, const DynamicArray& Stored, const std::string& Target) {
  if (!writeRomFile(File.Lock, Stored, Target)) {
    File.Problem = romFileProblemLine(File.Lock.Problem);
    return false;
  }
  return true;
}

bool writeImageFile(ImageFile& File, DynamicArray& Image, const std::string& Target) {
  convertToFileOrder(Image, File.Order);
  return writeStoredImage(File, Image, Target);
}
