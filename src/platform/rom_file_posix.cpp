#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"

namespace {

// Writes all of [Data, Data + Size) at the file's Offset, checking every call.
bool writeAllAt(int Fd, const uint8_t* Data, uint64_t Size, uint64_t Offset) {
  uint64_t done = 0;
  while (done < Size) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(Size - done, 1u << 30));
    const ssize_t n = pwrite(Fd, Data + done, chunk, static_cast<off_t>(Offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Overwrites the file in place: used where no sibling file can be made or
// where the file has several names that must all see the new contents.
int writeInPlace(int Fd, const DynamicArray& BUFFER) {
  bool ok = writeAllAt(Fd, BUFFER.getAddress(), BUFFER.getSIZE(), 0) &&
            ftruncate(Fd, static_cast<off_t>(BUFFER.getSIZE())) == 0 && fsync(Fd) == 0;
  ok = (close(Fd) == 0) && ok;
  if (!ok) {
    std::cout << kRomWriteError;
    return -1;
  }
  return 0;
}

// A run killed in the instant between naming its finished copy and renaming
// it over the ROM leaves that copy behind under the temporary name. The next
// write removes such copies of the same ROM.
void removeStaleCopies(const std::string& Directory, const std::string& Name) {
  const std::string prefix = "." + Name + ".mapgrow-";
  DIR* dir = opendir(Directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string found = entry->d_name;
    if (found.size() == prefix.size() + 6 && found.compare(0, prefix.size(), prefix) == 0) {
      unlinkat(dirfd(dir), found.c_str(), 0);
    }
  }
  closedir(dir);
}

std::string resolvedTarget(const std::string& FileName) {
  std::string target = FileName;
  if (char* resolved = realpath(FileName.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  return target;
}

}  // namespace

int writeROM(std::string FileName, DynamicArray& BUFFER) {
  // A symbolic link stays a link: its target is what gets replaced.
  const std::string target = resolvedTarget(FileName);

  // An existing ROM must itself be writable, exactly as when it is
  // overwritten directly, even where the directory would allow a rename over
  // it. A ROM that does not exist yet is only ever made by the rename.
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  const bool exists = fd >= 0;
  if (!exists && errno != ENOENT) {
    std::cout << kRomOpenError;
    return -1;
  }
  struct stat info {};
  if (exists && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd);
    std::cout << kRomWriteError;
    return -1;
  }
  if (BUFFER.getAddress() == nullptr) {
    if (exists) close(fd);
    std::cout << kRomWriteError;
    return -1;
  }
  if (exists && info.st_nlink > 1) {
    reportToStandardError(inPlaceWarning(FileName, info.st_nlink));
    return writeInPlace(fd, BUFFER);
  }

  // Write a complete copy beside the ROM, flush it, then rename it over the
  // ROM: at every moment the ROM file is either the old one or the new one.
  // The copy is made as an unnamed file where the system allows it, so a run
  // killed while writing leaves nothing behind; it gets a name only for the
  // instant before the rename.
  const PathParts parts = splitPath(target, PathStyle::Posix);
  const std::string dir = directoryOrCurrent(parts);
  const std::string temp = parts.Directory + "." + parts.Name + ".mapgrow-XXXXXX";
  removeStaleCopies(dir, parts.Name);
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  bool anonymous = true;
  int tfd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (tfd < 0) {
    anonymous = false;
    tfd = mkstemp(name.data());
  }
  if (tfd < 0) {
    if (!exists) {
      std::cout << kRomOpenError;
      return -1;
    }
    reportToStandardError(inPlaceWarning(FileName, 1));
    return writeInPlace(fd, BUFFER);
  }
  if (exists) close(fd);

  mode_t mode = info.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = writeAllAt(tfd, BUFFER.getAddress(), BUFFER.getSIZE(), 0) && fchmod(tfd, mode) == 0 &&
            fsync(tfd) == 0;
  if (ok && exists && geteuid() == 0) {
    // Keep the owner when running as root; a failure here is not fatal.
    [[maybe_unused]] const int ignored = fchown(tfd, info.st_uid, info.st_gid);
  }
  if (ok && anonymous) {
    const std::string self = "/proc/self/fd/" + std::to_string(tfd);
    ok = false;
    for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
      std::copy(temp.begin(), temp.end(), name.begin());
      const int made = mkstemp(name.data());  // reserve a fresh name...
      if (made < 0) break;
      close(made);
      unlink(name.data());  // ...and give it to the written file
      ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.data(), AT_SYMLINK_FOLLOW) == 0;
      if (!ok && errno != EEXIST) break;
    }
  }
  ok = (close(tfd) == 0) && ok;
  ok = ok && rename(name.data(), target.c_str()) == 0;
  if (!ok) {
    unlink(name.data());
    std::cout << kRomWriteError;
    return -1;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}

bool readFileStart(const std::string& Path, uint8_t* Data, size_t Length, size_t& Got, std::string& Error) {
  Got = 0;
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  while (Got < Length) {
    const ssize_t n = pread(fd, Data + Got, Length - Got, static_cast<off_t>(Got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    Got += static_cast<size_t>(n);
  }
  close(fd);
  return true;
}

bool patchFile(const std::string& Path, uint64_t Offset, const uint8_t* Data, size_t Length,
               std::string& Error) {
  const int fd = open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  bool ok = writeAllAt(fd, Data, Length, Offset) && fsync(fd) == 0;
  if (!ok) Error = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    Error = std::strerror(errno);
    ok = false;
  }
  return ok;
}
