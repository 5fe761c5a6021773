/*
 * Decides whether an edit's output options fit together, and where its result goes. The check is
 * meant to come first: the two functions after it pick a place and a path without looking for
 * conflicts.
 */
#include "result_place.h"

#include <vector>

#include "output_path.h"

std::optional<Refusal> outputProblem(const OutputOptions& Options, const std::string& Rom, const std::string& Verb) {
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  const std::vector<RunFile> romFile = {{Rom, "the ROM"}};
  if (std::optional<Refusal> over = writesOverRunFile("--output \"" + Options.Output + "\"", Options.Output, romFile)) {
    // The hint is joined to the refusal's last line, so a refusal from writesOverRunFile must hold
    // at least one line.
    over->Lines.back() += "; leave --output out to " + Verb + " it in place";
    return over;
  }
  if (!Options.Patch.empty() && !Options.Output.empty()) {
    return refusalOf(RefusalKind::Usage, "--output and --patch cannot be combined");
  }
  if (Options.InPlace) {
    // Names the first conflicting option in this order; --in-place with --dry-run alone reports
    // --dry-run.
    const char* other = !Options.Output.empty()  ? "--output"
                        : !Options.Patch.empty() ? "--patch"
                        : Options.DryRun         ? "--dry-run"
                                                 : nullptr;
    if (other != nullptr) {
      return refusalOf(RefusalKind::Usage, std::string("--in-place and ") + other +
                                               " cannot be combined: --in-place writes over the ROM, " + other +
                                               " leaves it as it is");
    }
  }
  if (std::optional<Refusal> over = writesOverRunFile("--patch \"" + Options.Patch + "\"", Options.Patch, romFile)) {
    over->Lines.back() += "; a patch is written beside it";
    return over;
  }
  return std::nullopt;
}

ResultPlace resultPlace(const OutputOptions& Options) {
  // A dry run wins over --patch: with both given, nothing is written.
  if (Options.DryRun) return ResultPlace::Nowhere;
  return Options.Patch.empty() ? ResultPlace::Image : ResultPlace::Patch;
}

// Returns a reference to one of its arguments, so both must outlive its use. With --patch, which
// excludes --output, this is the ROM's path, not the patch's.
const std::string& resultPath(const OutputOptions& Options, const std::string& Rom) {
  return Options.Output.empty() ? Rom : Options.Output;
}
