// `mapgrow patch`: applies a BPS patch to a ROM file as it is stored (no
// byte-order conversion), over the ROM or to an output file.
#pragma once

#include <string>

#include "command_options.h"
#include "run_result.h"

// `patch ROM PATCH [--output OUT | --in-place] [--json]`; PatchFile is
// the patch applied (the inherited Patch, a patch written, is not taken).
struct PatchRequest : OutputOptions {
  std::string Rom;
  std::string PatchFile;
};

// Sets up `patch`'s options, its help and its footer on command, read into
// patch.
void setUpPatch(CLI::App& Command, PatchRequest& Patch);

// Runs `patch`; its result goes to out, errors to standard error (and to out
// as JSON with --json). The patch is read first, then the ROM with its lock
// taken; the applier checks the ROM's size and CRC-32 before any action runs
// and the result's CRC-32 after, and only then is the result written: over
// the ROM (replaced crash-safely), or to --output with the ROM untouched.
// The patch file, its target and its metadata are bounded (66 MiB, 64 MiB,
// 1 MiB) before anything is allocated for them. A ROM that already is the
// patch's target (its size and CRC-32) is left alone, and nothing written.
// Returns success when the result was written or the patch was already
// applied; refused when a file cannot be read or written, or the patch is
// not one, is damaged, passes a bound, was made for another ROM, or makes a
// file that could not be loaded as a ROM (nothing is then written); usage
// when --output names the ROM or the patch itself.
RunResult runPatch(const PatchRequest& Request, std::string& Out);
