/*
 * Writes whole lines, flushing standard output before an error so their order holds.
 */
#include "report_lines.h"

#include <cstdio>
#include <iostream>

void sayLine(const std::string& Line) { std::cout << Line + "\n"; }

void reportToStandardError(const std::string& Line) {
  std::cout.flush();
  std::cerr << "mapgrow: " + printableName(Line) + "\n";
}
