#include "result_place.h"

#include <vector>

#include "output_path.h"

std::optional<Refusal> outputProblem(const OutputOptions& options, const std::string& rom, const std::string& verb) {
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  const std::vector<RunFile> romFile = {{rom, "the ROM"}};
  if (std::optional<Refusal> over = writesOverRunFile("--output \"" + options.Output + "\"", options.Output, romFile)) {
    over->Lines.back() += "; leave --output out to " + verb + " it in place";
    return over;
  }
  if (!options.Patch.empty() && !options.Output.empty()) {
    return refusalOf(RefusalKind::Usage, "--output and --patch cannot be combined");
  }
  if (options.InPlace) {
    const char* other = !options.Output.empty()  ? "--output"
                        : !options.Patch.empty() ? "--patch"
                        : options.DryRun         ? "--dry-run"
                                                 : nullptr;
    if (other != nullptr) {
      return refusalOf(RefusalKind::Usage, std::string("--in-place and ") + other +
                                               " cannot be combined: --in-place writes over the ROM, " + other +
                                               " leaves it as it is");
    }
  }
  if (std::optional<Refusal> over = writesOverRunFile("--patch \"" + options.Patch + "\"", options.Patch, romFile)) {
    over->Lines.back() += "; a patch is written beside it";
    return over;
  }
  return std::nullopt;
}

ResultPlace resultPlace(const OutputOptions& options) {
  if (options.DryRun) return ResultPlace::Nowhere;
  return options.Patch.empty() ? ResultPlace::Image : ResultPlace::Patch;
}

const std::string& resultPath(const OutputOptions& options, const std::string& rom) {
  return options.Output.empty() ? rom : options.Output;
}
