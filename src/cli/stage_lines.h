// The lines the engine's stages write while a subcommand runs them: the
// subcommand hands the stream to the run (EditContext::Out) and reads the
// lines back, since only its own result may reach standard output.
#pragma once

#include <sstream>
#include <string>
#include <vector>

struct StageLines {
  std::ostringstream Text;

  // What was written so far, as lines without their line feeds (blank lines
  // left out); the stream is emptied.
  std::vector<std::string> takeLines() {
    std::vector<std::string> lines;
    std::istringstream in(Text.str());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    Text.str("");
    return lines;
  }
};
