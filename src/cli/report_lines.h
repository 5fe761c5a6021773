// The lines this tool writes in its own words, as opposed to the dialogue's
// fixed texts: a structure lying outside the image, refusals of damaged maps,
// and the lines on standard error. They are built apart from the console and
// written whole, so the console's persistent number format is left exactly
// as the previous stage left it.
#pragma once

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

// "0x1a0": lower-case hexadecimal with the prefix, 0 as "0x0".
std::string hexLower(uint64_t Value);
// "0x1A0": upper-case hexadecimal with the prefix, as the standard-error
// lines show offsets.
std::string hexUpper(uint64_t Value);

// "<What> at 0x<Off> lies outside the ROM image!\n" on standard output.
void reportOutsideImage(const std::string& What, uint64_t Off);

// A file name as messages show it: control characters escaped ("\n",
// "\t", "\r", "\x1b", ...), so that a message naming a file is one line and
// cannot move the terminal's cursor. Everything else, UTF-8 included, is
// kept as it is.
std::string printableName(const std::string& Name);

// Line and a line feed on standard output.
void sayLine(const std::string& Line);

// "mapgrow: <Line>\n" on standard error.
void reportToStandardError(const std::string& Line);

// Sends what is written to std::cout to a string for the object's lifetime:
// the subcommand interface runs the stages this way, since only its result
// may reach standard output. The console's number format is restored with
// the stream.
struct CapturedOutput {
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  // What was written so far, as lines without their line feeds (blank lines
  // left out); the capture is emptied.
  std::vector<std::string> takeLines();

  std::ostringstream Text;
  std::streambuf* Saved;
  std::ios::fmtflags Flags;
};
