// Compressed images: how each file table entry stores its file, the
// decompressed image (every file at its virtual start, stored as it is),
// and the compressed image (the files packed in order of their virtual
// start, the chosen ones as Yaz0 streams).
//
// An entry whose virtual end is not after its virtual start is empty; one
// whose physical start and end are both 0xFFFFFFFF is absent; any other is
// present and stored either as it is (physical end 0, or a stored range of
// exactly the file's size without the magic) or compressed (the stored
// range begins with "Yaz0"). An image is compressed when at least one
// present entry is stored compressed. The file table's own file is the
// present entry whose virtual start is FILE_TABLE_OFF; it, and every file
// that starts before it, never moves and is never compressed.
//
// Images, streams and entries are untrusted input: every entry, range and
// stream is checked before it is used, and a refusal names the entry and
// its problem. Images are bounded by kYaz0MaxSize (64 MiB). Nothing here
// prints, opens a file or throws of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compression.h"
#include "image_buffer.h"
#include "rom_check.h"
#include "stored_files.h"

// What follows the last stored file's padding: all zeros, or the counting
// fill (the byte at offset i is i mod 256), or anything else.
enum class TailFill { Zero, Count, Other };

struct DecompressedImage {
  std::vector<uint8_t> Image;
  // The entries that were stored compressed, ascending.
  std::vector<uint32_t> CompressedEntries;
  // The input's size and what follows its last stored file.
  uint32_t OriginalSize = 0;
  TailFill Fill = TailFill::Zero;
};

// The decompressed image of the Size bytes at Image (big-endian): every
// present file copied (decoded when stored compressed) to its virtual
// start, its entry rewritten to (virtual start, virtual end, virtual start,
// 0); absent and empty entries as they are; every other byte zero; the
// size the smallest power-of-two number of MiB holding the input and every
// file; the checksum words recomputed. A refusal (Result empty) on a malformed
// entry, present files whose virtual ranges overlap, a stream that does not
// decode to its file, or an image that would pass 64 MiB. An image that is
// not compressed is decompressed all the same (CompressedEntries empty).
std::optional<Refusal> decompressImage(const uint8_t* Image, size_t Size, DecompressedImage& Result);

// The same into Out, which gets a new zero-filled block of the decompressed
// image's size (Result.Image stays empty), the files decoded on up to Jobs
// threads (0 is taken as 1). The image and the refusal are those of one
// thread: a refusal names the first bad file in order of virtual start.
// Out is left without a block after a refusal; when there was no memory
// for the image it keeps the size asked for, and the refusal says so.
std::optional<Refusal> decompressImage(const uint8_t* Image, size_t Size, unsigned Jobs, DynamicArray& Out,
                                       DecompressedImage& Result);

// The same, on one thread, without decoding: every check is made, each
// stream's by checkYaz0, and the refusal is the same, but the compressed
// files' bytes in Out stay zero until decodeFilesMeeting writes them, and
// the checksum words are left as the image stores them. For a run that
// reads only some of the files.
std::optional<Refusal> decompressImageLazily(const uint8_t* Image, size_t Size, DynamicArray& Out,
                                             DecompressedImage& Result);

// Decodes into Out, the image decompressImageLazily made of the Size bytes
// at Image, every compressed file whose virtual range meets one of Ranges
// ([start, end) pairs) and that Decoded (indexed by entry, grown to the
// table's size) does not mark yet, and marks it. The entries decoded now,
// ascending.
std::vector<uint32_t> decodeFilesMeeting(const uint8_t* Image, size_t Size,
                                         const std::vector<std::pair<uint64_t, uint64_t>>& Ranges,
                                         std::vector<bool>& Decoded, DynamicArray& Out);

// How to compress: either the entries named (Like null), or like an earlier
// compressed image.
struct CompressRequest {
  // The entries to compress; absent and empty ones are skipped. A file
  // whose padded stream is not smaller than its size rounded up to 16 is
  // stored as it is.
  std::vector<uint32_t> Entries;
  // The image's size in MiB; 0: the smallest multiple of 8 MiB that holds
  // the files.
  uint32_t SizeMiB = 0;
  // Zero or Count; what follows the last file's padding.
  TailFill Fill = TailFill::Zero;
  // The earlier image: its compressed entries are compressed, a file whose
  // bytes it holds unchanged keeps its stored stream, and its size and fill
  // are kept. Grow lets the image grow to the next multiple of 8 MiB when
  // the files do not fit in its size.
  const uint8_t* Like = nullptr;
  size_t LikeSize = 0;
  bool Grow = false;
  // Threads that encode, the largest files first; the output does not
  // depend on it. 0 is taken as 1.
  unsigned Jobs = 1;
};

struct CompressedImage {
  std::vector<uint8_t> Image;
  std::vector<uint32_t> Compressed;  // the entries stored compressed, ascending
  std::vector<uint32_t> NotSmaller;  // named, but stored as they are: the stream did not shrink them
  std::vector<uint32_t> Reused;      // streams copied from the earlier image
  std::vector<uint32_t> Encoded;     // streams encoded here
};

// The compressed image of the Size bytes at Image (big-endian, not
// compressed): the present files placed in order of their virtual start
// from offset 0, each at the previous one's end rounded up to 16; the
// chosen ones stored as their Yaz0 stream (reference parse) zero-padded to
// 16, entry (virtual start, virtual end, place, place + padded size); the
// others as they are, entry (virtual start, virtual end, place, 0); the
// file table's file and those before it at their virtual start; the size
// and the bytes after the last file as the request says; the checksum
// words recomputed. A refusal (Result empty) when the input is compressed or
// malformed, its files overlap, an entry number is past the table, the
// boot code, the file table or a file before it is to be compressed or
// would not land at its virtual start, the earlier image is malformed, or
// the files do not fit (in the size asked, the earlier image's size
// without Grow, or 64 MiB).
std::optional<Refusal> compressImage(const uint8_t* Image, size_t Size, const CompressRequest& Request,
                                     CompressedImage& Result);

// The same into Out, which gets a new zero-filled block of the image's size
// (Result.Image stays empty). Out is left as it was after a refusal, except
// when there was no memory for the image: it is then without a block but
// keeps the size asked for, and the refusal says so.
std::optional<Refusal> compressImage(const uint8_t* Image, size_t Size, const CompressRequest& Request,
                                     DynamicArray& Out, CompressedImage& Result);

// What is wrong with how the Size bytes at Image store their files:
// BadStream for a malformed entry, or for a compressed file whose stream
// does not decode to its entry's virtual size (the entry, its ranges and
// the decoder's reason); FileOverlap for present files whose virtual ranges
// share bytes; StoredOverlap for present files whose stored ranges share
// bytes. Files that overlap, or share one stream, are one finding for each
// group of them, naming the first two. Each stream is checked (checkYaz0)
// at most once, and only with DecodeStreams and when the files' sizes add up
// to at most 64 MiB (a FileOverlap finding says when they do not). Empty
// when every file can be read.
std::vector<Finding> checkStoredFiles(const uint8_t* Image, size_t Size, bool DecodeStreams = true);
