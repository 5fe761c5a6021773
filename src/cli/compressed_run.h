// Edits of a compressed image: the subcommands load it decompressed (every
// file at its virtual start, the addresses every pointer holds), run the
// edit on that image as on any other, and lay the result out again like the
// file they read: every file whose bytes the edit left alone keeps its
// stored stream, only the changed files are encoded, and the size stays
// the original's unless the files no longer fit.
//
//   openRom -> [decompressLoaded] -> ... -> applyEdits
//           -> finishEdits -> [compressLikeLoaded] -> makeResult
//
// Both steps run only for a RomRun whose front end accepts compressed
// images (FileOptions.AcceptCompressed); the compatible forms never set it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bps_patch.h"
#include "checksum.h"
#include "compressed_image.h"
#include "image_buffer.h"
#include "rom_check.h"

struct EditContext;
struct RomFileOptions;
enum class EditOutcome;

// One present file of the image written, against the image read: its
// entry, its virtual range, where it was stored and where it is now.
struct StoredFile {
  uint32_t Entry = 0;
  uint32_t VirtualStart = 0;
  uint32_t VirtualEnd = 0;
  bool WasPresent = false;  // the image read held it
  uint32_t OldStart = 0;
  uint32_t OldEnd = 0;
  uint32_t NewStart = 0;
  uint32_t NewEnd = 0;
  bool Compressed = false;  // stored compressed in the image written
  bool Changed = false;     // its stored bytes are not the ones the image read held
  int64_t shift() const { return static_cast<int64_t>(NewStart) - OldStart; }
};

// The compressed image an edit was loaded from.
struct CompressedSource {
  bool Active = false;               // the loaded image was compressed; the run edits it decompressed
  DynamicArray Original{0};          // the image as read, big-endian
  std::vector<StoredEntry> Entries;  // its file table entries as stored
  std::vector<uint32_t> CompressedEntries;
  // With FileOptions.DecodeOnlyRead: the compressed files decoded (by entry).
  std::vector<bool> Decoded;
  // After compressLikeLoaded: every present file of the image to be written.
  bool Laid = false;
  std::vector<StoredFile> Files;
  uint32_t EncodedCount = 0;  // files whose stream was encoded anew
};

// The load step of the run over the ROM at RomPath (a RomRun passes itself,
// its Compressed, its FileOptions and its RomPath), after the byte order is
// settled: when the image in Context.Image is compressed, moves it to
// Source.Original and puts its
// decompressed image (decoded on every core; with Options.DecodeOnlyRead,
// only the files that the tables, scenes and maps lie in) in Context.Image.
// Ok also for an
// image that is not compressed (left as it is); Undecodable, with the
// reason on the run's report stream, when an entry or a stream is
// malformed; NoMemory when there is no room for the decompressed image.
EditOutcome decompressLoaded(EditContext& Context, CompressedSource& Source, const RomFileOptions& Options,
                             const std::string& RomPath);

// The finish step, after the last apply and before the image is written or
// patched: lays the edited image out like Source.Original (the same
// entries compressed, its size and fill, growing to the next multiple of 8
// MiB only with Grow; a file keeps its stored stream when decoding that
// stream against the file proves its bytes unchanged, and only the others
// are encoded), puts it in Context.Image, and records every file's stored range
// in Source.Files. The checksum words the run reports become the
// compressed image's. Nothing for a run that did not load a compressed
// image. NoRoomStored, with the reason on the report stream, when the files
// no longer fit; NoMemory when there is no room for the image.
EditOutcome compressLikeLoaded(EditContext& Context, CompressedSource& Source, const std::string& RomPath, bool Grow);

// The files that only moved, as blocks a patch copies from the source.
std::vector<CopiedBlock> shiftedFileBlocks(const CompressedSource& Source);

// The stored range of the file whose virtual start is VirtualStart, in
// the image read: false when no present entry starts there.
bool storedRangeOf(const CompressedSource& Source, uint32_t VirtualStart, uint32_t& Start, uint32_t& End,
                   bool& Compressed);

// The checksum words of the image read, against what it sums to.
ChecksumState storedChecksumState(const CompressedSource& Source);

// What `check` finds in how the image read stores its files (bad_stream,
// file_overlap, stored_overlap) and in its own checksum words
// (checksum_words). DecodeStreams false: the streams are known to decode
// (the image was decompressed), and are not decoded again.
std::vector<Finding> checkStoredImage(const DynamicArray& Image, bool DecodeStreams);
