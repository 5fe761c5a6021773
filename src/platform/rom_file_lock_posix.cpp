#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "rom_file_lock.h"
#include "rom_file_posix.h"
#include "rom_journal.h"

namespace posix_rom_file {

void fail(RomFileProblem& Problem, RomFileFailure Kind, const std::string& Reason) {
  Problem.Kind = Kind;
  Problem.Reason = Reason;
}

// What a file that is not a regular file is, in the words of the refusal.
const char* notRegularReason(mode_t Mode) {
  if (S_ISDIR(Mode)) return "is a directory";
  if (S_ISFIFO(Mode)) return "is a FIFO";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "is a device";
  if (S_ISSOCK(Mode)) return "is a socket";
  return "is not a regular file";
}

FileIdentity identityOf(const struct stat& Info) {
  FileIdentity id;
  id.Known = true;
  id.Device = static_cast<uint64_t>(Info.st_dev);
  id.Index = static_cast<uint64_t>(Info.st_ino);
  id.Size = static_cast<uint64_t>(Info.st_size);
  id.Modified = static_cast<int64_t>(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
  return id;
}

// Opens Path (Access: O_RDONLY or O_WRONLY) if it is a regular file or a
// link to one. The open does not block: opening a FIFO or some devices
// would wait for another party forever. -1, with Problem's kind and reason
// set (its path is the caller's), when it cannot be opened or is something
// else.
int openRegular(const std::string& Path, int Access, RomFileProblem& Problem) {
  struct stat info {};
  // Looked at first, so that a device is refused without being opened.
  if (stat(Path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    fail(Problem, RomFileFailure::NotRegular, notRegularReason(info.st_mode));
    return -1;
  }
  const int fd = open(Path.c_str(), Access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Replaced by something else between the look and the open.
    if (stat(Path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      fail(Problem, RomFileFailure::NotRegular, notRegularReason(info.st_mode));
    } else {
      fail(Problem, RomFileFailure::Open, std::strerror(error));
    }
    return -1;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    fail(Problem, RomFileFailure::NotRegular,
         S_ISREG(info.st_mode) ? std::string(std::strerror(error)) : notRegularReason(info.st_mode));
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    fail(Problem, RomFileFailure::Open, std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// False, with the reason in Problem, unless the file at Path is still the
// one described by Expected, as it was then.
bool stillAsRead(const std::string& Path, const FileIdentity& Expected, RomFileProblem& Problem) {
  struct stat now {};
  const char* const reason = "the file at this path changed after this run read it; nothing was written";
  if (stat(Path.c_str(), &now) != 0) {
    fail(Problem, RomFileFailure::Changed,
         std::string("the file is gone after this run read it (") + std::strerror(errno) + "); nothing was written");
    return false;
  }
  const FileIdentity id = identityOf(now);
  if (id.Device != Expected.Device || id.Index != Expected.Index || id.Size != Expected.Size ||
      id.Modified != Expected.Modified) {
    fail(Problem, RomFileFailure::Changed, reason);
    return false;
  }
  return true;
}

// Locks the file at Lock.Path when it is there and is a regular file (the
// write refuses anything else on its own); a file still to be made needs no
// lock. False only when the lock cannot be had.
bool lockIfThere(RomFileLock& Lock) {
  struct stat info {};
  if (stat(Lock.Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  return lockRomPath(Lock, kRomLockWaitMilliseconds) && recoverLocked(Lock);
}

bool recoverLocked(RomFileLock& Lock) {
  struct stat held {};
  if (!recoverFromJournal(Lock.Path, Lock.Problem)) {
    releaseRomFile(Lock);
    return false;
  }
  if (fstat(static_cast<int>(Lock.Handle), &held) != 0) {
    fail(Lock.Problem, RomFileFailure::Open, std::strerror(errno));
    releaseRomFile(Lock);
    return false;
  }
  Lock.Loaded = identityOf(held);
  return true;
}

}  // namespace posix_rom_file

using namespace posix_rom_file;

LockOpen openForLock(const std::string& Path, intptr_t& Handle, RomFileProblem& Problem) {
  const int fd = openRegular(Path, O_RDONLY, Problem);
  if (fd < 0) return LockOpen::Failed;
  Handle = fd;
  return LockOpen::Opened;
}

LockTry tryLockOnce(intptr_t Handle) {
  while (flock(static_cast<int>(Handle), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockTry::Held : LockTry::Unsupported;
  }
  return LockTry::Locked;
}

bool identityOfHandle(intptr_t Handle, FileIdentity& Identity, RomFileProblem& Problem) {
  struct stat held {};
  if (fstat(static_cast<int>(Handle), &held) != 0) {
    fail(Problem, RomFileFailure::Open, std::strerror(errno));
    return false;
  }
  Identity = identityOf(held);
  return true;
}

bool pathNamesFile(const std::string& Path, const FileIdentity& Identity) {
  struct stat named {};
  return stat(Path.c_str(), &named) == 0 && static_cast<uint64_t>(named.st_dev) == Identity.Device &&
         static_cast<uint64_t>(named.st_ino) == Identity.Index;
}

void closeLockHandle(intptr_t Handle) { close(static_cast<int>(Handle)); }

void pauseBeforeRetry() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

bool loadRomFile(const std::string& Path, DynamicArray& Image, RomFileLock& Lock, bool TakeLock, int WaitMilliseconds) {
  releaseRomFile(Lock);
  Lock.Path = Path;
  Lock.Loaded = FileIdentity{};
  Lock.Problem = RomFileProblem{RomFileFailure::None, Path, ""};
  if (TakeLock) {
    if (!lockRomPath(Lock, WaitMilliseconds) || !recoverLocked(Lock)) return false;
  } else {
    const int fd = openRegular(Path, O_RDONLY, Lock.Problem);
    if (fd < 0) return false;
    if (!lookForPendingEdit(Path, Lock)) {
      close(fd);
      return false;
    }
    Lock.Handle = fd;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      fail(Lock.Problem, RomFileFailure::Open, std::strerror(errno));
      releaseRomFile(Lock);
      return false;
    }
    Lock.Loaded = identityOf(info);
  }
  const int fd = static_cast<int>(Lock.Handle);
  const uint64_t size = Lock.Loaded.Size;
  if (!takeImageBlock(Image, Lock)) return false;
  // A short read would leave zeros where the ROM has data, and writing that
  // image back would destroy them: a short read is a failed load.
  uint64_t got = 0;
  while (got < size) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - got, 1u << 30));
    const ssize_t n = pread(fd, Image.getAddress() + got, chunk, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(Lock.Problem, RomFileFailure::Read,
           n < 0 ? std::string(std::strerror(errno))
                 : "the file ended after " + std::to_string(got) + " of its " + std::to_string(size) + " bytes");
      Image.release();
      releaseRomFile(Lock);
      return false;
    }
    got += static_cast<uint64_t>(n);
  }
  noteBytesRead(Lock, Image);
  if (!Lock.Locked) releaseRomFile(Lock);
  return true;
}
void releaseRomFile(RomFileLock& Lock) {
  // Closing the only descriptor of the open file gives up its lock.
  if (Lock.Handle >= 0) close(static_cast<int>(Lock.Handle));
  Lock.Handle = -1;
  Lock.Locked = false;
}

bool sameFile(const std::string& A, const std::string& B) {
  struct stat a {
  }, b{};
  return stat(A.c_str(), &a) == 0 && stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
