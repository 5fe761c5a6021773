// `mapgrow check`: what in a ROM disagrees with itself, in lines or as
// JSON; with --fix-file-table, the repair of the file table entry an edit
// without the file table fix left stale.
#pragma once

#include <string>

#include "stage_lines.h"
#include "command_options.h"
#include "run_result.h"

// `check ROM [--fix-file-table [--dry-run | --in-place]] [--needs FILE]
// [--floors] [--json]`
struct CheckRequest : OutputOptions {
  std::string Rom;
  std::string Needs;
  bool Floors = false;
  bool FixFileTable = false;
  std::string Names;
};

// Sets up `check`'s options, its help and its footer on command, read into
// check.
void setUpCheck(CLI::App& Command, CheckRequest& Check);

// Runs `check`; its result goes to out, errors to standard error (and to out
// as JSON with --json). Returns how the run ended: success when the image is
// consistent, findings when anything was found, not checked when it could
// not be checked (a ROM that cannot be read, a compressed image). With --fix-file-table: success when the entry
// was repaired (or would be, with --dry-run) or no map lacks its entry, refused when a map without an entry cannot be
// paired with its stale entry (nothing is written).
RunResult runCheck(const CheckRequest& Request, std::string& Out);
