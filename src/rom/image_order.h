// The byte orders images come in, and the conversion of a loaded image to
// the big-endian order every reader of the image assumes and back to the
// order its file had. The order is told by the first word (imageByteOrder
// in checksum.h): byte-swapped images have the two bytes of every 16-bit
// half swapped, little-endian ones the four bytes of every 32-bit word
// reversed. The compatible forms read any other first word as big-endian;
// the subcommands refuse it (notCartridgeImage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "checksum.h"
#include "refusal.h"

class DynamicArray;

// The order the image is read in: byte-swapped, little-endian, or (any other
// first word included) big-endian. Never Other.
ImageByteOrder fileByteOrder(const DynamicArray& Image);

// Why the image is no cartridge image, in one line ("not a cartridge image:
// it starts with 0x7B0A2022"; Unreadable, NotCartridgeImage): its first word
// is none of the three orders' marks. Empty when it is one, and for an image
// shorter than a word, which is for the size checks to refuse.
std::optional<Refusal> notCartridgeImage(const DynamicArray& Image);

// "big-endian", "byte-swapped" or "little-endian" (Other is read as
// big-endian and named so).
const char* byteOrderName(ImageByteOrder Order);

// Why an image of this size cannot be held in this order, in one line
// ("a byte-swapped image must have an even size; this one has 0x3 bytes";
// Unreadable, ByteOrderRefused), or empty when it can. A buffer without a
// block cannot be converted either.
std::optional<Refusal> byteOrderProblem(const DynamicArray& Image, ImageByteOrder Order);

// Converts the image in place from order to big-endian. False, with the
// image untouched, when byteOrderProblem refuses it. Big-endian (and
// Other) images are left as they are.
bool convertToBigEndian(DynamicArray& Image, ImageByteOrder Order);

// Converts a big-endian image in place back to order, before it is written
// to a file in that order: the exact inverse of convertToBigEndian (the
// checksum words are bytes of the image like any other). False, with the
// image untouched, when byteOrderProblem refuses it.
bool convertToFileOrder(DynamicArray& Image, ImageByteOrder Order);

// The same permutations over raw bytes (Size a multiple of 2 for Swapped16,
// of 4 for LittleEndian; the caller makes sure): each is its own inverse.
void swapHalves(uint8_t* Bytes, size_t Size);
void reverseWords(uint8_t* Bytes, size_t Size);
