/*
 * Lets an edit run on a decompressed copy of a compressed image and then turns the result back
 * into a compressed one. decompressLoaded moves the image as read into Source.Original and leaves
 * the decoded one in Context.Image; compressLikeLoaded later uses Original as the model for the
 * layout and swaps the compressed result into Context.Image. Source carries the state between the
 * two: Active says that the load step swapped the images, Laid that the finish step filled Files.
 * The remaining functions answer questions about stored ranges and checksums from that state or
 * from a stored image.
 */
#include "compressed_run.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "compressed_image.h"
#include "edit_pipeline.h"
#include "image_buffer.h"
#include "parallel_jobs.h"
#include "rom_file_edge.h"
#include "rom_layout.h"
#include "rom_space.h"
#include "text_format.h"

namespace {

// The stored range of a present entry as this tool lays it out: the file's
// own bytes (physical end 0) or the padded stream.
void storedRange(const StoredEntry& Entry, uint32_t& Start, uint32_t& End) {
  Start = Entry.StoredStart;
  End = Entry.StoredEnd;
}

// The words are loaded only when the image reaches past the second one; a shorter image gives the
// default Checksum instead of a read beyond its end.
Checksum checksumWords(const uint8_t* Image, size_t Size) {
  Checksum words{};
  if (Size >= CRC2_OFF + 4) {
    words.CRC1 = loadBig32(Image + CRC1_OFF);
    words.CRC2 = loadBig32(Image + CRC2_OFF);
  }
  return words;
}

// A refusal of decompressImage or compressImage for want of memory leaves
// Out without a block but with the size asked for.
bool outOfMemory(const DynamicArray& Out) { return Out.getAddress() == nullptr && Out.getSIZE() != 0; }

// Decodes into Image, the lazily decompressed image of Source.Original,
// the files that hold the fixed tables, the scenes and the maps: the space
// model of what is decoded so far names the scenes once the scene table is
// decoded, and their maps once the scenes are; so until a model names no
// file that is not decoded yet.
void decodeWhatIsRead(CompressedSource& Source, DynamicArray& Image) {
  // Each pass rescans the image because files decoded in the last pass can reveal new ranges. For
  // example, the count of decoded files may go 0 to 3 with the tables, 3 to 10 with the scenes and
  // 10 to 40 with the maps; a fourth pass that stays at 40 ends the loop.
  for (;;) {
    std::vector<std::pair<uint64_t, uint64_t>> read;
    for (const OccupiedRange& range : scanRomSpace(Image).Ranges) {
      switch (range.Kind) {
        case SpaceKind::BootCode:
        case SpaceKind::FileTable:
        case SpaceKind::ActorTable:
        case SpaceKind::ObjectTable:
        case SpaceKind::SceneTable:
        case SpaceKind::Scene:
        case SpaceKind::Map:
        case SpaceKind::AlternateMap:
          read.emplace_back(range.Start, range.End);
          break;
        // Ranges of these kinds are not asked for, so their files stay undecoded unless they also
        // meet a range collected above. A kind with no case here is likewise not collected.
        case SpaceKind::ActorFile:
        case SpaceKind::ObjectFile:
        case SpaceKind::FileEntry:
          break;
      }
    }
    const size_t before = std::count(Source.Decoded.begin(), Source.Decoded.end(), true);
    decodeFilesMeeting(Source.Original.getAddress(), Source.Original.getSIZE(), read, Source.Decoded, Image);
    if (static_cast<size_t>(std::count(Source.Decoded.begin(), Source.Decoded.end(), true)) == before) return;
  }
}

}  // namespace

EditOutcome decompressLoaded(EditContext& Context, CompressedSource& Source, const RomFileOptions& Options,
                             const std::string& RomPath) {
  // Clears what an earlier load left, so that every early return below leaves Active false and
  // compressLikeLoaded then does nothing.
  Source = CompressedSource{};
  if (!Options.AcceptCompressed || Context.Image.getAddress() == nullptr || !imageIsCompressed(Context.Image))
    return EditOutcome::Ok;
  DecompressedImage decompressed;
  DynamicArray decoded(0);
  const std::optional<Refusal> undecodable =
      Options.DecodeOnlyRead
          ? decompressImageLazily(Context.Image.getAddress(), Context.Image.getSIZE(), decoded, decompressed)
          : decompressImage(Context.Image.getAddress(), Context.Image.getSIZE(), defaultJobs(), decoded, decompressed);
  if (undecodable) {
    // Lack of memory is told apart before the refusal is worded: it returns its own outcome and
    // writes no line to the report stream.
    if (outOfMemory(decoded)) return EditOutcome::NoMemory;
    writeLine(Context.out(), refusalText(*undecodable));
    return EditOutcome::Undecodable;
  }
  // The entries must come from the compressed image, which Context.Image still holds at this
  // point. They are the old side of the comparison in compressLikeLoaded.
  if (const std::optional<Refusal> malformed =
          readStoredEntries(Context.Image.getAddress(), Context.Image.getSIZE(), Source.Entries)) {
    writeLine(Context.out(), printableName(RomPath) + ": " + refusalText(*malformed));
    return EditOutcome::Undecodable;
  }
  Source.CompressedEntries = std::move(decompressed.CompressedEntries);
  // The order of the two moves matters: the image as read must leave Context.Image before the
  // decoded one takes its place. No failure return follows, so a refused load has not swapped the
  // images.
  Source.Original = std::move(Context.Image);
  Context.Image = std::move(decoded);
  Source.Active = true;
  // Runs after the moves because it decodes from Source.Original into the image now in
  // Context.Image.
  if (Options.DecodeOnlyRead) decodeWhatIsRead(Source, Context.Image);
  return EditOutcome::Ok;
}

EditOutcome compressLikeLoaded(EditContext& Context, CompressedSource& Source, const std::string& RomPath, bool Grow) {
  if (!Source.Active) return EditOutcome::Ok;
  const uint8_t* original = Source.Original.getAddress();
  const size_t originalSize = Source.Original.getSIZE();
  CompressRequest request;
  request.Like = original;
  request.LikeSize = originalSize;
  request.Grow = Grow;
  request.Jobs = defaultJobs();
  CompressedImage laid;
  DynamicArray laidImage(0);
  if (const std::optional<Refusal> refused =
          compressImage(Context.Image.getAddress(), Context.Image.getSIZE(), request, laidImage, laid)) {
    if (outOfMemory(laidImage)) return EditOutcome::NoMemory;
    writeLine(Context.out(),
              "the edited image cannot be compressed like " + printableName(RomPath) + ": " + refusalText(*refused));
    return EditOutcome::NoRoomStored;
  }
  const uint8_t* image = laidImage.getAddress();
  const size_t imageSize = laidImage.getSIZE();
  std::vector<StoredEntry> entries;
  // The new ranges are taken from the file table of the finished image, not from the request, so
  // the report describes what will be written.
  if (const std::optional<Refusal> malformed = readStoredEntries(image, imageSize, entries)) {
    writeLine(Context.out(), "the compressed image made from the edit cannot be read back: " + refusalText(*malformed));
    return EditOutcome::NoRoomStored;
  }
  Source.Files.clear();
  for (const StoredEntry& entry : entries) {
    if (!entry.present()) continue;
    StoredFile file;
    file.Entry = entry.Number;
    file.VirtualStart = entry.Words.VirtualStart;
    file.VirtualEnd = entry.Words.VirtualEnd;
    file.Compressed = entry.Storage == EntryStorage::Compressed;
    storedRange(entry, file.NewStart, file.NewEnd);
    // Entries is indexed by entry number, so it must hold an element for every number the new
    // table uses, absent entries included.
    const StoredEntry& old = Source.Entries[entry.Number];
    file.WasPresent = old.present();
    if (file.WasPresent) storedRange(old, file.OldStart, file.OldEnd);
    // The tests run from left to right, and the equal lengths are settled before memcmp, so the
    // comparison stays inside the old range. A file stored at 0x1000-0x1400 and now at
    // 0x1040-0x1440 with the same bytes is unchanged and has a shift of +0x40. A file whose
    // virtual range differs counts as changed even when its stored bytes are the same.
    file.Changed = !file.WasPresent || old.Words.VirtualStart != file.VirtualStart ||
                   old.Words.VirtualEnd != file.VirtualEnd ||
                   file.NewEnd - file.NewStart != file.OldEnd - file.OldStart ||
                   std::memcmp(image + file.NewStart, original + file.OldStart, file.NewEnd - file.NewStart) != 0;
    Source.Files.push_back(file);
  }
  Source.EncodedCount = static_cast<uint32_t>(laid.Encoded.size());

  // The file's checksum words are the compressed image's, and its size is
  // the one that may have grown.
  Context.OldChecksum = checksumWords(original, originalSize);
  Context.NewChecksum = checksumWords(image, imageSize);
  // Zero means that the image did not grow; going from 32 MiB to 40 MiB records 32 MiB.
  Context.GrewFrom = imageSize > originalSize ? originalSize : 0;
  // The edited decompressed image is replaced here, after the last use of the pointer into
  // laidImage. From now on Context.Image holds stored offsets, not virtual ones.
  Context.Image = std::move(laidImage);
  // Set only once Files and EncodedCount are complete, since the reports take it as leave to read
  // them.
  Source.Laid = true;
  return EditOutcome::Ok;
}

std::vector<CopiedBlock> shiftedFileBlocks(const CompressedSource& Source) {
  std::vector<CopiedBlock> blocks;
  for (const StoredFile& file : Source.Files) {
    // An unchanged file has the same length and bytes at both places, so its new range can be
    // copied from the old one. Files that did not move need no hint.
    if (file.Changed || file.NewStart == file.OldStart) continue;
    blocks.push_back({file.NewStart, file.OldStart, file.NewEnd - file.NewStart});
  }
  return blocks;
}

bool storedRangeOf(const CompressedSource& Source, uint32_t VirtualStart, uint32_t& Start, uint32_t& End,
                   bool& Compressed) {
  // The first present entry with this start wins. When none matches, the output arguments keep the
  // values the caller gave them.
  for (const StoredEntry& entry : Source.Entries) {
    if (!entry.present() || entry.Words.VirtualStart != VirtualStart) continue;
    storedRange(entry, Start, End);
    Compressed = entry.Storage == EntryStorage::Compressed;
    return true;
  }
  return false;
}

// Reads Original because Context.Image holds the decompressed image after loading, and its
// checksum is a different one.
ChecksumState storedChecksumState(const CompressedSource& Source) { return readChecksumState(Source.Original); }

std::vector<Finding> checkStoredImage(const DynamicArray& Image, bool DecodeStreams) {
  std::vector<Finding> found = checkStoredFiles(Image.getAddress(), Image.getSIZE(), DecodeStreams);
  const ChecksumState sum = readChecksumState(Image);
  // When Summed is false there is no finding, even if the words differ.
  if (sum.Summed && !sum.matches()) {
    found.push_back({FindingKind::ChecksumWords, CRC1_OFF,
                     "the checksum words at " + hexUpper(CRC1_OFF) + " (" + hexUpper(sum.Stored.CRC1) + " " +
                         hexUpper(sum.Stored.CRC2) + ") are stale: the stored image sums to " +
                         hexUpper(sum.Computed.CRC1) + " " + hexUpper(sum.Computed.CRC2)});
  }
  return found;
}
