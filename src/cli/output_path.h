// The one check of where a run writes: a file it writes (the image with
// --output, a patch, a notes record, a drawing) must be none of the files
// the run reads or writes besides, under any name (a link, a symbolic link,
// another path to it), or writing it would destroy one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "refusal.h"

// A file of the run, and how a refusal names it ("the ROM", "the plan").
struct RunFile {
  std::string Path;
  std::string What;
};

// A usage error, "<Shown> is <What> itself", when the file at Written is
// one of Files (by device and inode, or volume and file ID), the first such;
// empty when it is none of them, does not exist yet, or Written is empty or
// standard input. Files with an empty path or "-" are passed over. The
// caller names the subcommand whose --help it takes.
std::optional<Refusal> writesOverRunFile(const std::string& Shown, const std::string& Written,
                                         const std::vector<RunFile>& Files);

// A usage error when Option (--output, --patch) would write over the input
// file Input (What: "the plan", "the needs file"), under any name:
// "--output \"p.json\" is the plan itself". Empty when it would not, or
// when either is empty or standard input.
std::optional<Refusal> writesOverInput(const std::string& Option, const std::string& Written, const std::string& Input,
                                       const std::string& What);
