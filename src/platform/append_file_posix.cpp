#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "append_file.h"
#include "rom_file_posix.h"

std::optional<Refusal> appendToRegularFile(const std::string& Path, const std::string& Text) {
  // O_NONBLOCK: opening a FIFO for writing with no reader fails at once
  // (ENXIO) instead of waiting; a FIFO with a reader opens, and is then
  // refused by the check below.
  // O_NOFOLLOW: a symbolic link at the record's name is never followed, to
  // whatever file (or device) it names.
  const int fd =
      open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (lstat(Path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return refusalOf("is a symbolic link");
    return refusalOf(lstat(Path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)
                         ? posix_rom_file::notRegularReason(info.st_mode)
                         : std::string(std::strerror(error)));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const Refusal why = refusalOf(S_ISREG(info.st_mode) ? std::string(std::strerror(errno))
                                                        : posix_rom_file::notRegularReason(info.st_mode));
    close(fd);
    return why;
  }
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t written = write(fd, Text.data() + done, Text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const Refusal why = refusalOf(written < 0 ? std::strerror(errno) : "nothing could be written");
      close(fd);
      return why;
    }
    done += static_cast<size_t>(written);
  }
  if (close(fd) != 0) {
    return refusalOf(std::strerror(errno));
  }
  return std::nullopt;
}
