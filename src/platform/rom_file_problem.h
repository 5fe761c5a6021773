// What went wrong with a ROM file, as a value: the loader, the writer and
// the journal fill it in, and the edge words it.
#pragma once

#include <string>

// What went wrong with a file, for the caller to report.
enum class RomFileFailure {
  None,
  Open,          // the file cannot be opened; Reason in the system's words
  NotRegular,    // "is a directory", "is a FIFO", "is a device", ...
  DanglingLink,  // a symbolic link to nothing: Reason says where it points
  TooLarge,      // 4 GiB or more
  NoMemory,      // no block for the image
  Read,          // the file cannot be read whole
  Busy,          // another run held the ROM for the whole wait
  Changed,       // the file at the ROM's path is no longer the one that was read
  Write,         // the new contents could not be written
  Pending,       // a journal lies beside it, and the run would read it torn
};

struct RomFileProblem {
  RomFileFailure Kind = RomFileFailure::None;
  std::string Path;    // the file it is about, as given (the ROM or the output file)
  std::string Reason;  // "No such file or directory", "is a FIFO", ...
};
