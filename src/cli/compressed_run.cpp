#include "compressed_run.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "byte_order.h"
#include "compressed_image.h"
#include "image_buffer.h"
#include "rom_layout.h"
#include "rom_run.h"
#include "text_format.h"

namespace {

// The stored range of a present entry as this tool lays it out: the file's
// own bytes (physical end 0) or the padded stream.
void storedRange(const StoredEntry& entry, uint32_t& start, uint32_t& end) {
  start = entry.StoredStart;
  end = entry.StoredEnd;
}

Checksum checksumWords(const uint8_t* image, size_t size) {
  Checksum words{};
  if (size >= CRC2_OFF + 4) {
    words.CRC1 = loadBig32(image + CRC1_OFF);
    words.CRC2 = loadBig32(image + CRC2_OFF);
  }
  return words;
}

}  // namespace

EditOutcome decompressLoaded(RomRun& E) {
  CompressedSource& source = E.Compressed;
  source = CompressedSource{};
  if (!E.AcceptCompressed || E.Image.getAddress() == nullptr || !imageIsCompressed(E.Image)) return EditOutcome::Ok;
  DecompressedImage decompressed;
  std::string problem;
  if (!decompressImage(E.Image.getAddress(), E.Image.getSIZE(), decompressed, problem)) {
    writeLine(E.out(), problem);
    return EditOutcome::Undecodable;
  }
  source.Original.assign(E.Image.getAddress(), E.Image.getAddress() + E.Image.getSIZE());
  if (!readStoredEntries(source.Original.data(), source.Original.size(), source.Entries, problem)) {
    writeLine(E.out(), printableName(E.RomPath) + ": " + problem);
    return EditOutcome::Undecodable;
  }
  source.CompressedEntries = std::move(decompressed.CompressedEntries);
  E.Image.setMEMBLOCK(static_cast<unsigned>(decompressed.Image.size()));
  if (E.Image.getAddress() == nullptr) return EditOutcome::NoMemory;
  std::memcpy(E.Image.getAddress(), decompressed.Image.data(), decompressed.Image.size());
  source.Decoded = std::move(decompressed.Image);
  source.Active = true;
  return EditOutcome::Ok;
}

EditOutcome compressLikeLoaded(RomRun& E, bool Grow) {
  CompressedSource& source = E.Compressed;
  if (!source.Active) return EditOutcome::Ok;
  CompressRequest request;
  request.Like = source.Original.data();
  request.LikeSize = source.Original.size();
  request.LikeDecoded = source.Decoded.data();
  request.LikeDecodedSize = source.Decoded.size();
  request.Grow = Grow;
  request.Jobs = std::max(1u, std::thread::hardware_concurrency());
  CompressedImage laid;
  std::string problem;
  if (!compressImage(E.Image.getAddress(), E.Image.getSIZE(), request, laid, problem)) {
    writeLine(E.out(), "the edited image cannot be compressed like " + printableName(E.RomPath) + ": " + problem);
    return EditOutcome::NoRoomStored;
  }
  std::vector<StoredEntry> entries;
  if (!readStoredEntries(laid.Image.data(), laid.Image.size(), entries, problem)) {
    writeLine(E.out(), "the compressed image made from the edit cannot be read back: " + problem);
    return EditOutcome::NoRoomStored;
  }
  source.Files.clear();
  for (const StoredEntry& entry : entries) {
    if (!entry.present()) continue;
    StoredFile file;
    file.Entry = entry.Number;
    file.VirtualStart = entry.Words.VirtualStart;
    file.VirtualEnd = entry.Words.VirtualEnd;
    file.Compressed = entry.Storage == EntryStorage::Compressed;
    storedRange(entry, file.NewStart, file.NewEnd);
    const StoredEntry& old = source.Entries[entry.Number];
    file.WasPresent = old.present();
    if (file.WasPresent) storedRange(old, file.OldStart, file.OldEnd);
    file.Changed = !file.WasPresent || old.Words.VirtualStart != file.VirtualStart ||
                   old.Words.VirtualEnd != file.VirtualEnd ||
                   file.NewEnd - file.NewStart != file.OldEnd - file.OldStart ||
                   std::memcmp(laid.Image.data() + file.NewStart, source.Original.data() + file.OldStart,
                               file.NewEnd - file.NewStart) != 0;
    source.Files.push_back(file);
  }
  source.EncodedCount = static_cast<uint32_t>(laid.Encoded.size());

  // The file's checksum words are the compressed image's, and its size is
  // the one that may have grown.
  E.OldChecksum = checksumWords(source.Original.data(), source.Original.size());
  E.NewChecksum = checksumWords(laid.Image.data(), laid.Image.size());
  E.GrewFrom = laid.Image.size() > source.Original.size() ? source.Original.size() : 0;
  E.Image.setMEMBLOCK(static_cast<unsigned>(laid.Image.size()));
  if (E.Image.getAddress() == nullptr) return EditOutcome::NoMemory;
  std::memcpy(E.Image.getAddress(), laid.Image.data(), laid.Image.size());
  source.Laid = true;
  return EditOutcome::Ok;
}

std::vector<CopiedBlock> shiftedFileBlocks(const CompressedSource& Source) {
  std::vector<CopiedBlock> blocks;
  for (const StoredFile& file : Source.Files) {
    if (file.Changed || file.NewStart == file.OldStart) continue;
    blocks.push_back({file.NewStart, file.OldStart, file.NewEnd - file.NewStart});
  }
  return blocks;
}

bool storedRangeOf(const CompressedSource& Source, uint32_t VirtualStart, uint32_t& Start, uint32_t& End,
                   bool& Compressed) {
  for (const StoredEntry& entry : Source.Entries) {
    if (!entry.present() || entry.Words.VirtualStart != VirtualStart) continue;
    storedRange(entry, Start, End);
    Compressed = entry.Storage == EntryStorage::Compressed;
    return true;
  }
  return false;
}

ChecksumState storedChecksumState(const CompressedSource& Source) {
  DynamicArray image(static_cast<unsigned>(Source.Original.size()));
  if (image.getAddress() == nullptr) return ChecksumState{};
  std::memcpy(image.getAddress(), Source.Original.data(), Source.Original.size());
  return readChecksumState(image);
}

std::vector<Finding> checkStoredImage(const uint8_t* Image, size_t Size) {
  std::vector<Finding> found = checkStoredFiles(Image, Size);
  CompressedSource source;
  source.Original.assign(Image, Image + Size);
  const ChecksumState sum = storedChecksumState(source);
  if (sum.Summed && !sum.matches()) {
    found.push_back({FindingKind::ChecksumWords, CRC1_OFF,
                     "the checksum words at " + hexUpper(CRC1_OFF) + " (" + hexUpper(sum.Stored.CRC1) + " " +
                         hexUpper(sum.Stored.CRC2) + ") are stale: the stored image sums to " +
                         hexUpper(sum.Computed.CRC1) + " " + hexUpper(sum.Computed.CRC2)});
  }
  return found;
}
