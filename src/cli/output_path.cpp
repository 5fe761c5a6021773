/*
 * Compares the file about to be written with the run's other files and refuses on the first match;
 * writesOverInput is the case of a single input, with the option and path quoted.
 */
#include "output_path.h"

#include "rom_file.h"

std::optional<Refusal> writesOverRunFile(const std::string& Shown, const std::string& Written,
                                         const std::vector<RunFile>& Files) {
  // There is no path to compare, so sameFile is not asked.
  if (Written.empty() || Written == "-") return std::nullopt;
  for (const RunFile& file : Files) {
    if (file.Path.empty() || file.Path == "-") continue;
    if (sameFile(Written, file.Path)) return refusalOf(RefusalKind::Usage, Shown + " is " + file.What + " itself");
  }
  return std::nullopt;
}

std::optional<Refusal> writesOverInput(const std::string& Option, const std::string& Written, const std::string& Input,
                                       const std::string& What) {
  return writesOverRunFile(Option + " \"" + Written + "\"", Written, {{Input, What}});
}
