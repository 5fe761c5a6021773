// `mapgrow compress` and what it shares with `mapgrow decompress`: sets of
// file table entries written as ranges, and an image file read whole into
// big-endian bytes and written back in its own byte order, crash-safely
// under the ROM's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"
#include "rom_file.h"
#include "subcommands.h"

// Reads entry numbers and inclusive ranges, comma-separated ("10-14,27-END";
// END is the last entry, 1531) into ascending, distinct numbers. False,
// with Problem naming the part at fault, for an empty part, a number that
// is not decimal or is past the table, or a range that ends before it
// starts.
bool parseEntryRanges(const std::string& text, std::vector<uint32_t>& entries, std::string& problem);

// An image file loaded for a rewrite: its bytes in big-endian order and the
// order the file had; the lock is held until writeImageFile.
struct ImageFile {
  RomFileLock Lock;
  DynamicArray Image{0};
  ImageByteOrder Order = ImageByteOrder::BigEndian;
};

// Loads the file at path (locked when takeLock) into file.Image, brought to
// big-endian. False, with problem one line, when it cannot be read, is
// larger than 64 MiB or its size does not fit its byte order.
bool loadImageFile(const std::string& path, bool takeLock, ImageFile& file, std::string& problem);

// Writes image, brought back to file.Order in place, to target (over the
// loaded file only while it is still the file that was read). False, with
// problem one line, when it cannot be written; the file is then as it was.
bool writeImageFile(ImageFile& file, DynamicArray& image, const std::string& target, std::string& problem);

// Runs `compress`: its result to out, errors on standard error (and as JSON
// in out with --json). Success when the compressed image was written;
// refused when a file cannot be read or written, or the image cannot be
// laid out (the files do not fit, an image past 64 MiB, a malformed entry);
// usage for options that do not go together, bad ranges, an entry that is
// never compressed (the boot code, the file table, a file before it) and a
// ROM that is already compressed.
int runCompress(const CompressOptions& request, std::string& out);
