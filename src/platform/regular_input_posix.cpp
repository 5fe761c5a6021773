#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "regular_input.h"
#include "rom_file_posix.h"

std::optional<Refusal> openRegularInput(const std::string& Path, RegularInput& File) {
  closeRegularInput(File);
  // Opened as the ROM is: without waiting, a device refused before it is
  // opened, anything but a regular file after.
  RomFileProblem problem;
  const int fd = posix_rom_file::openRegular(Path, O_RDONLY, problem);
  if (fd < 0) {
    return refusalOf(problem.Reason);
  }
  File.Handle = fd;
  return std::nullopt;
}

int64_t readRegularInput(const RegularInput& File, char* Into, size_t Size) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(File.Handle), Into, Size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

void closeRegularInput(RegularInput& File) {
  if (File.Handle >= 0) close(static_cast<int>(File.Handle));
  File.Handle = -1;
}
