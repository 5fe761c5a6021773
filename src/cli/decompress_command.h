// `mapgrow decompress`: writes the decompressed image of a compressed ROM
// (every file at its virtual start, stored as it is), over the ROM under its
// lock or to --output, and says how to compress it back.
#pragma once

#include <string>

#include "command_options.h"
#include "run_result.h"

// `decompress ROM [--output FILE] [--json]`
struct DecompressOptions : OutputOptions {
  std::string Rom;
};

// Sets up `decompress`'s options, its help and its footer on command, read into
// decompress.
void setUpDecompress(CLI::App& Command, DecompressOptions& Decompress);

// Runs `decompress`: its result to out, errors on standard error (and as
// JSON in out with --json). Success when the decompressed image was
// written; refused when a file cannot be read or written, the image is not
// compressed, or an entry or a stream is malformed (nothing is then
// written); usage when --output names the ROM itself.
RunResult runDecompress(const DecompressOptions& Request, std::string& Out);
