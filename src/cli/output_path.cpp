#include "output_path.h"

#include "rom_file.h"

std::string writesOverRunFile(const std::string& Shown, const std::string& Written, const std::vector<RunFile>& Files) {
  if (Written.empty() || Written == "-") return "";
  for (const RunFile& file : Files) {
    if (file.Path.empty() || file.Path == "-") continue;
    if (sameFile(Written, file.Path)) return Shown + " is " + file.What + " itself";
  }
  return "";
}

std::string writesOverInput(const std::string& Option, const std::string& Written, const std::string& Input,
                            const std::string& What) {
  return writesOverRunFile(Option + " \"" + Written + "\"", Written, {{Input, What}});
}
