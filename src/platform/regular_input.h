// Reading a file that must be a regular one: a path that names a device, a
// FIFO or a folder is refused when it is opened, before a byte of it is
// read, so that reading it can neither stall nor go on without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "refusal.h"

// An open regular file; Handle is the system's (-1: none).
struct RegularInput {
  intptr_t Handle = -1;
};

// Opens the file at Path (a link to a regular file is followed) for
// reading, without waiting on it. A refusal ("is a device", "is a FIFO",
// "is a directory", or the system's reason) when it cannot be opened or is
// no regular file; File is then closed.
std::optional<Refusal> openRegularInput(const std::string& Path, RegularInput& File);

// Reads at most Size bytes into Into: the count read, 0 at the end of the
// file, -1 when it cannot be read.
int64_t readRegularInput(const RegularInput& File, char* Into, size_t Size);

void closeRegularInput(RegularInput& File);
