// The web module starts no program: a page has no other program to start.
// Only the compatible command line and the dialogue start one (the checksum
// program), and the page uses neither.
#include "spawn_program.h"

ProgramRun runProgram(const std::string& Program, const std::vector<std::string>& Arguments, bool SearchPath) {
  (void)Arguments;
  (void)SearchPath;
  ProgramRun run;
  run.Failure = "the web module starts no program (" + Program + ")";
  return run;
}
