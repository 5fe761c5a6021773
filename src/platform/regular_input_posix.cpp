#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "regular_input.h"
#include "rom_file_posix.h"

bool openRegularInput(const std::string& Path, RegularInput& File, std::string& Why) {
  closeRegularInput(File);
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
  // is then refused like any other file that is not regular.
  const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Why = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Why = S_ISREG(info.st_mode) ? std::strerror(errno) : posix_rom_file::notRegularReason(info.st_mode);
    close(fd);
    return false;
  }
  File.Handle = fd;
  return true;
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
