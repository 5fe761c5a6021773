/*
 * Builds the quoted text in one pass, holding back backslashes until the next character decides
 * how many to write.
 */
#include "spawn_program.h"

std::string quoteWindowsArgument(const std::string& Argument) {
  if (!Argument.empty() && Argument.find_first_of(" \t\n\v\"") == std::string::npos) return Argument;
  std::string quoted = "\"";
  std::string::size_type backslashes = 0;
  for (const char c : Argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}
