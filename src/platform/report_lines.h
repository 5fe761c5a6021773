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

#include "text_format.h"

// Line and a line feed on standard output.
void sayLine(const std::string& Line);

// "mapgrow: <Line>\n" on standard error, the line escaped as printableName
// escapes names: it is always one line, and moves no cursor.
void reportToStandardError(const std::string& Line);
