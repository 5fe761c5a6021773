// `mapgrow compress` and what it shares with `mapgrow decompress`: sets of
// file table entries written as ranges, and how both read an image file
// through the ROM-file edge (rom_file_edge.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checksum.h"
#include "command_options.h"
#include "rom_file_edge.h"
#include "run_result.h"

// `compress ROM (--like ORIGINAL [--grow] | --entries RANGES [--size MIB]
// [--fill zero|count]) [--output FILE] [--jobs N] [--json]`
struct CompressOptions : OutputOptions {
  std::string Rom;
  std::string Like;
  bool Grow = false;
  std::string Entries;
  std::string Size;
  std::string Fill;
  std::string Jobs;
};

// Sets up `compress`'s options, its help and its footer on command, read into
// compress.
void setUpCompress(CLI::App& Command, CompressOptions& Compress);

// Reads entry numbers and inclusive ranges, comma-separated ("10-14,27-END";
// END is the last entry, 1531) into ascending, distinct numbers. A refusal
// naming the part at fault, for an empty part, a number that
// is not decimal or is past the table, or a range that ends before it
// starts.
std::optional<Refusal> parseEntryRanges(const std::string& Text, std::vector<uint32_t>& Entries);

// How compress and decompress read an image file for a rewrite, through the
// ROM-file edge: whole, in any byte order brought to big-endian, at most the
// 64 MiB a compressed image may be, never torn by an interrupted edit;
// locked until the write when takeLock (an image only read, --like's, is
// not). The refusal (unreadable, naming the file) when it cannot be read.
std::optional<Refusal> loadForRewrite(const std::string& Path, bool TakeLock, ImageFile& File, DynamicArray& Image);

// Runs `compress`: its result to out, errors on standard error (and as JSON
// in out with --json). Success when the compressed image was written;
// refused when a file cannot be read or written, or the image cannot be
// laid out (the files do not fit, an image past 64 MiB, a malformed entry);
// usage for options that do not go together, bad ranges, an entry that is
// never compressed (the boot code, the file table, a file before it) and a
// ROM that is already compressed.
RunResult runCompress(const CompressOptions& Request, std::string& Out);
