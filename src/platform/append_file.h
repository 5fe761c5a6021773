// Appending a record to a file that may be anything the user put at its
// path: only a regular file is written, or a new one made; a link (on
// Windows a reparse point) is never followed, and the open never waits (a
// FIFO with no reader, a device).
#pragma once

#include <optional>
#include <string>

#include "refusal.h"

// Appends Text to the regular file at Path, made (with the usual
// permissions) when there is none. The file is opened without blocking and
// checked after the open; anything but a regular file is left alone. True
// Empty when every byte was written and the file closed; otherwise a
// refusal saying why ("is a symbolic link", "is a FIFO", "is a directory",
// or the system's reason).
std::optional<Refusal> appendToRegularFile(const std::string& Path, const std::string& Text);
