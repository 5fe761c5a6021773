#include "result_place.h"

#include <vector>

#include "output_path.h"

std::string outputProblem(const OutputOptions& options, const std::string& rom, const std::string& verb) {
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  const std::vector<RunFile> romFile = {{rom, "the ROM"}};
  if (const std::string line = writesOverRunFile("--output \"" + options.Output + "\"", options.Output, romFile);
      !line.empty()) {
    return line + "; leave --output out to " + verb + " it in place";
  }
  if (!options.Patch.empty() && !options.Output.empty()) return "--output and --patch cannot be combined";
  if (options.InPlace) {
    const char* other = !options.Output.empty()  ? "--output"
                        : !options.Patch.empty() ? "--patch"
                        : options.DryRun         ? "--dry-run"
                                                 : nullptr;
    if (other != nullptr) {
      return std::string("--in-place and ") + other + " cannot be combined: --in-place writes over the ROM, " + other +
             " leaves it as it is";
    }
  }
  if (const std::string line = writesOverRunFile("--patch \"" + options.Patch + "\"", options.Patch, romFile);
      !line.empty()) {
    return line + "; a patch is written beside it";
  }
  return "";
}

ResultPlace resultPlace(const OutputOptions& options) {
  if (options.DryRun) return ResultPlace::Nowhere;
  return options.Patch.empty() ? ResultPlace::Image : ResultPlace::Patch;
}

const std::string& resultPath(const OutputOptions& options, const std::string& rom) {
  return options.Output.empty() ? rom : options.Output;
}
