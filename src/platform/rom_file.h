// The ROM file on disk: loading it whole, replacing it only by a complete,
// flushed copy, and the narrow reads and writes of the checksum program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "run_records.h"

// Loads the file whole into BUFFER. Success shows only as a block in BUFFER.
// Prints "Error opening ROM!\n" when the file cannot be opened, "Error
// reading ROM!\n" when it cannot be read whole (BUFFER is then left without a
// block, so zeros never stand in for the ROM's data), and refuses a file of
// 4 GiB or more with a line of its own (BUFFER left as it was).
void readROM(std::string FileName, DynamicArray& BUFFER);

// Writes BUFFER over the file named FileName (created when it does not
// exist): 0 on success, -1 on failure. A file that exists but cannot be
// opened for writing gives "Error opening ROM!\n"; any later failure "Error
// writing ROM!\n", with the file left as it was. The file is replaced only by
// a complete, flushed copy made beside it; where that cannot be done (a file
// with several names, a directory where no new file can be made) it is
// overwritten in place, every write checked, with one line on standard error
// saying that this is not crash-safe. A symbolic link stays a link and its
// target is replaced.
int writeROM(std::string FileName, DynamicArray& BUFFER);

// Reads the first Length bytes of the file into Data (fewer only when the
// file is shorter; Got says how many). False, with Error saying why, when the
// file cannot be opened or read.
bool readFileStart(const std::string& Path, uint8_t* Data, size_t Length, size_t& Got, std::string& Error);

// Overwrites Length bytes at Offset of an existing file in place, then waits
// until they are on the disk. Nothing else of the file changes. False, with
// Error saying why, on any failure.
bool patchFile(const std::string& Path, uint64_t Offset, const uint8_t* Data, size_t Length,
               std::string& Error);

// The messages of the two ROM file operations.
extern const char* const kRomOpenError;   // "Error opening ROM!\n"
extern const char* const kRomReadError;   // "Error reading ROM!\n"
extern const char* const kRomWriteError;  // "Error writing ROM!\n"

// The standard-error line of an in-place write: "<FileName> has N names;
// writing it in place, which is not crash-safe", or the one for a directory
// where no new file can be made.
std::string inPlaceWarning(const std::string& FileName, uint64_t Names);
