// Yaz0 streams, the form in which a compressed image stores its compressed
// files: a 16-byte header ("Yaz0", the decompressed size as a big-endian
// word, 8 zero bytes) and groups of one code byte and up to eight items, a
// literal byte for each set bit (most significant first) and a 2- or 3-byte
// back-reference for each clear one (distance 1..4096, length 3..273, copied
// forward one byte at a time).
//
// Streams are untrusted input: the decoder keeps every read inside the
// stream and every write inside the output, and refuses what does not
// describe exactly the file it should. The encoder makes the items the
// images' own encoder chooses, so that a decompressed image compresses back
// byte for byte. Nothing here throws of its own, prints or touches a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kYaz0HeaderSize = 16;
// The largest decompressed size accepted: 64 MiB, the largest image.
constexpr uint32_t kYaz0MaxSize = 64u << 20;
// Back-references reach at most this far and copy at most this much.
constexpr uint32_t kYaz0Window = 4096;
constexpr uint32_t kYaz0MaxMatch = 273;

// True when the Size bytes at Data begin with the magic "Yaz0".
bool hasYaz0Magic(const uint8_t* Data, size_t Size);

// Why a stream was refused.
enum class Yaz0Status {
  Decoded,
  ShortHeader,      // fewer than 16 bytes
  BadMagic,         // not "Yaz0"
  ReservedNotZero,  // bytes 8..15 of the header are not all zero
  WrongSize,        // the header's size is not the size expected
  TooLarge,         // the header's size is above kYaz0MaxSize
  Truncated,        // the stream ends before the output is full
  BeforeStart,      // a back-reference reaches before the start of the output
  PastEnd,          // a back-reference runs past the header's size
};

struct Yaz0Result {
  Yaz0Status Status = Yaz0Status::Decoded;
  // One line for the user: the problem, with the offsets in the stream and
  // the output that show it. Empty when decoded.
  std::string Message;
  bool decoded() const { return Status == Yaz0Status::Decoded; }
};

// The header's decompressed size; false (Size untouched) when the stream is
// shorter than the header.
bool readYaz0Size(const uint8_t* Stream, size_t StreamSize, uint32_t& Size);

// Decodes the stream into the OutSize bytes at Out, the file's expected size:
// the header (magic, reserved bytes, size equal to OutSize and at most
// kYaz0MaxSize), then the items until the output is full. What follows the
// last item, the code byte's remaining bits included, is ignored. On a
// refusal Out holds whatever was decoded before it.
Yaz0Result decodeYaz0(const uint8_t* Stream, size_t StreamSize, uint8_t* Out, uint32_t OutSize);

// The verdict decodeYaz0 would give on the stream for a file of OutSize
// bytes, found without writing the output: the header, then each item's
// bounds (how far back it reaches, how much it copies).
Yaz0Result checkYaz0(const uint8_t* Stream, size_t StreamSize, uint32_t OutSize);

// True when the stream decodes to exactly the FileSize bytes at File: the
// header's checks of decodeYaz0 with OutSize FileSize, then each item
// compared with the file instead of written, stopping at the first
// difference; a stream the decoder refuses never matches. Writes nothing.
bool yaz0Matches(const uint8_t* Stream, size_t StreamSize, const uint8_t* File, uint32_t FileSize);

// The same into a vector, sized to ExpectedSize (empty after a refusal).
Yaz0Result decodeYaz0(const uint8_t* Stream, size_t StreamSize, uint32_t ExpectedSize, std::vector<uint8_t>& Out);

// Writes into Stream (replacing what it held) the Yaz0 stream of the Size
// bytes at Data by the reference parse: at each position the longest match
// of at least 3 bytes within the window, the farthest among equal lengths;
// a literal instead when the next position has a match at least 2 longer,
// which is then taken. Size must be at most kYaz0MaxSize. Unused bits of
// the last code byte are 0; no padding is added.
void encodeYaz0(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Stream);
