/*
 * Carries out the steps of a journalled in-place write with POSIX and Linux calls. A Handle here
 * is a file descriptor, and reads and writes carry their own offset, so no step depends on a file
 * position another one left. The order that makes the write crash-safe is the caller's: the
 * journal is published and its folder flushed before the ROM changes, and it is removed once the
 * ROM is flushed.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "paths.h"
#include "rom_file_posix.h"
#include "rom_journal.h"

namespace journal_file {

namespace {
int fdOf(Handle File) { return static_cast<int>(File); }
// Returns false every time, so that a caller can write "call == 0 || failed(Error)"; it must run
// before a close or unlink that may replace errno.
bool failed(std::string& Error) {
  Error = std::strerror(errno);
  return false;
}
}  // namespace

Handle openForUpdate(const std::string& Path, std::string& Error) {
  // Without blocking, and only a regular file: a FIFO at the journal's name
  // must not hang the run.
  const int fd = open(Path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failed(Error);
    return -1;
  }
  struct stat info {};
  // Checked on the open descriptor, so the answer holds for the very file that will be written,
  // even if the path is given to another file meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Error = S_ISREG(info.st_mode) ? std::strerror(errno) : "is not a regular file";
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    failed(Error);
    close(fd);
    return -1;
  }
  return fd;
}

Handle openPlainToRead(const std::string& Path, std::string& Error) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link;
  // openForUpdate follows one.
  const int fd = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failed(Error);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Error = S_ISREG(info.st_mode) ? std::strerror(errno) : posix_rom_file::notRegularReason(info.st_mode);
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// Writes the bytes to Fd and flushes them; false with errno saying why.
bool writeWhole(int Fd, const uint8_t* Data, uint64_t Length) {
  return posix_rom_file::writeAllAt(Fd, Data, Length, 0) && fdatasync(Fd) == 0;
}

}  // namespace

bool publishNew(const std::string& Path, const uint8_t* Data, uint64_t Length, std::string& Error) {
  const std::string dir = directoryOrCurrent(splitPath(Path, PathStyle::Posix));
  // An unnamed file in the journal's folder, given its name once whole: a
  // run killed before that leaves nothing.
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // linkat needs a path, and following the link under /proc/self/fd leads to the unnamed file;
    // without /proc, the descriptor itself is named with an empty path.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool ok = writeWhole(fd, Data, Length);
    if (ok) ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!ok && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
      ok = linkat(fd, "", AT_FDCWD, Path.c_str(), AT_EMPTY_PATH) == 0;
    }
    const int error = ok ? 0 : errno;
    close(fd);
    if (ok) return true;
    // A taken name is final, since the temporary file below would meet it too; any other failure
    // goes on to that second way.
    if (error == EEXIST) {
      Error = std::strerror(error);
      return false;
    }
  }
  // Where there are no unnamed files: a temporary name of this run's own,
  // linked to the journal's name (which refuses a name that is taken), then
  // given up.
  std::string temporary = Path + ".XXXXXX";
  fd = mkstemp(temporary.data());
  if (fd < 0) return failed(Error);
  const bool ok = writeWhole(fd, Data, Length) && link(temporary.c_str(), Path.c_str()) == 0;
  // The reason is taken before close and unlink can change errno. After a link that worked, unlink
  // drops only the temporary name.
  if (!ok) failed(Error);
  close(fd);
  unlink(temporary.c_str());
  return ok;
}

bool sizeOf(Handle File, uint64_t& Size, std::string& Error) {
  struct stat info {};
  if (fstat(fdOf(File), &info) != 0) return failed(Error);
  Size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool readAt(Handle File, uint64_t Offset, uint8_t* Data, uint64_t Length, std::string& Error) {
  uint64_t done = 0;
  while (done < Length) {
    // pread may return less than asked, so the loop goes on from what arrived; 2.5 GiB takes at
    // least three calls, of 1, 1 and 0.5 GiB.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(Length - done, 1u << 30));
    const ssize_t n = pread(fdOf(File), Data + done, chunk, static_cast<off_t>(Offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(Error);
    if (n == 0) {
      Error = "the file ended early";
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

const uint8_t* mapView(Handle File, uint64_t Offset, uint64_t Length) {
  // With a 32-bit size_t the cast would cut a longer length; on nullptr journalOfFile reads the
  // window instead.
  if (Length == 0 || Length > SIZE_MAX) return nullptr;
  void* view = mmap(nullptr, static_cast<size_t>(Length), PROT_READ, MAP_SHARED | MAP_POPULATE, fdOf(File),
                    static_cast<off_t>(Offset));
  return view == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(view);
}

void unmapView(const uint8_t* View, uint64_t Length) {
  if (View != nullptr) munmap(const_cast<uint8_t*>(View), static_cast<size_t>(Length));
}

bool writeAt(Handle File, uint64_t Offset, const uint8_t* Data, uint64_t Length, std::string& Error) {
  return posix_rom_file::writeAllAt(fdOf(File), Data, Length, Offset) || failed(Error);
}

bool setSize(Handle File, uint64_t Size, std::string& Error) {
  return ftruncate(fdOf(File), static_cast<off_t>(Size)) == 0 || failed(Error);
}

bool reserve(Handle File, uint64_t Size, bool& NoSpace, std::string& Error) {
  NoSpace = false;
  uint64_t now = 0;
  if (!sizeOf(File, now, Error)) return false;
  if (Size <= now) return true;
#ifdef FALLOC_FL_KEEP_SIZE
  // With 1 MiB now and a Size of 4 MiB, 3 MiB are reserved from offset 1 MiB on, and the file
  // still reports 1 MiB.
  if (fallocate(fdOf(File), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(now), static_cast<off_t>(Size - now)) == 0) {
    return true;
  }
  if (errno == EOPNOTSUPP || errno == ENOSYS) return true;  // a file system that cannot reserve
  NoSpace = errno == ENOSPC || errno == EDQUOT;
  return failed(Error);
#else
  return true;
#endif
}

// The data and the size reach the disk; times need not.
bool flush(Handle File, std::string& Error) { return fdatasync(fdOf(File)) == 0 || failed(Error); }

bool closeFile(Handle File, std::string& Error) { return close(fdOf(File)) == 0 || failed(Error); }

bool removeFile(const std::string& Path, std::string& Error) {
  Error.clear();
  if (unlink(Path.c_str()) == 0) return true;
  if (errno != ENOENT) failed(Error);
  return false;
}

Kind kindAt(const std::string& Path, std::string& Why) {
  struct stat info {};
  if (lstat(Path.c_str(), &info) != 0) {
    // Only these two mean that nothing is there. Any other failure counts as Other, so that
    // recoverFromJournal refuses the run rather than pass over a journal it cannot see.
    if (errno == ENOENT || errno == ENOTDIR) return Kind::None;
    failed(Why);
    return Kind::Other;
  }
  if (S_ISREG(info.st_mode)) return Kind::Plain;
  Why = S_ISLNK(info.st_mode) ? "is a symbolic link" : posix_rom_file::notRegularReason(info.st_mode);
  return Kind::Other;
}

void flushFolderOf(const std::string& Path) {
  const std::string dir = directoryOrCurrent(splitPath(Path, PathStyle::Posix));
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace journal_file
