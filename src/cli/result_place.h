// Where a run's result goes: how --output, --patch, --in-place and
// --dry-run combine, and the one decision between no write, a patch and an
// image.
#pragma once

#include <optional>
#include <string>

#include "command_options.h"

// What is wrong with where options send the result of a run over the ROM
// at rom, as a usage error (the caller names its subcommand), or empty: the
// first of --output naming the ROM itself ("...; leave --output out to
// <verb> it in place"), --output with --patch, --in-place with --output,
// --patch or --dry-run (which leave the ROM as it is), and --patch naming
// the ROM itself.
std::optional<Refusal> outputProblem(const OutputOptions& Options, const std::string& Rom, const std::string& Verb);

// Where a run's result goes, decided here only: nowhere (a dry run shows
// what would be written), a patch (the ROM untouched), or an image written
// to --output or over the ROM (in place with --in-place).
enum class ResultPlace { Nowhere, Patch, Image };
ResultPlace resultPlace(const OutputOptions& Options);

// The file an image result is written to: --output, or the ROM itself.
const std::string& resultPath(const OutputOptions& Options, const std::string& Rom);
