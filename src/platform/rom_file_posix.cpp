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
#include "rom_file_posix.h"
#include "rom_journal.h"

using namespace posix_rom_file;

bool posix_rom_file::writeAllAt(int Fd, const uint8_t* Data, uint64_t Size, uint64_t Offset) {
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

namespace {

// A run killed in the instant between naming its finished copy and renaming
// it over the ROM leaves that copy behind under the temporary name (and,
// where no unnamed file can be made, a run killed while writing leaves a
// partial one). A name of that form may as well be the user's own file, so
// the next write (under the ROM's lock) only names each one on standard
// error; a run removes only the temporary files it made itself.
void reportStaleCopies(const std::string& Directory, const std::string& Shown, const std::string& Name) {
  const std::string prefix = "." + Name + ".mapgrow-";
  DIR* dir = opendir(Directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string found = entry->d_name;
    if (found.size() == prefix.size() + 6 && found.compare(0, prefix.size(), prefix) == 0) {
      reportToStandardError(staleCopyLine(Shown + found));
    }
  }
  closedir(dir);
}

// Six letters or digits, different in every run and every call.
std::string randomLetters() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 pick = [] {
    std::random_device entropy;
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return std::mt19937_64((static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^ now ^
                           static_cast<uint64_t>(getpid()));
  }();
  std::string letters;
  for (int k = 0; k < 6; ++k) letters += kLetters[pick() % (sizeof kLetters - 1)];
  return letters;
}

// Gives the finished unnamed file Fd the name Prefix + six random letters,
// a new name on every clash; no empty file ever holds the name first. 0,
// with the name in Named, or the error.
int nameUnnamedFile(int Fd, const std::string& Prefix, std::string& Named) {
  const std::string self = "/proc/self/fd/" + std::to_string(Fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = Prefix + randomLetters();
    int made = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
    if (made != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
      // No /proc: the descriptor itself, which needs the privilege to do so.
      made = linkat(Fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
    }
    if (made == 0) {
      Named = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The file a write to Given replaces: a symbolic link stays a link, and
// its target is what gets replaced; a link to nothing is refused rather
// than replaced by a file of its own. Exists: something is at Given.
bool resolveTarget(const std::string& Given, std::string& Target, bool& Exists, RomFileProblem& Problem) {
  Target = Given;
  Exists = false;
  struct stat seen {};
  if (lstat(Given.c_str(), &seen) == 0) {
    Exists = true;
    char* resolved = realpath(Given.c_str(), nullptr);
    if (resolved != nullptr) {
      Target = resolved;
      std::free(resolved);
    } else if (S_ISLNK(seen.st_mode) && errno == ENOENT) {
      std::vector<char> points(static_cast<size_t>(std::max<off_t>(seen.st_size, 255)) + 1, '\0');
      const ssize_t length = readlink(Given.c_str(), points.data(), points.size() - 1);
      const std::string where = length >= 0 ? std::string(points.data(), static_cast<size_t>(length)) : "?";
      fail(Problem, RomFileFailure::DanglingLink,
           "is a symbolic link to " + printableName(where) + ", which does not exist; it was left as it is");
      return false;
    } else {
      fail(Problem, RomFileFailure::Open, std::strerror(errno));
      return false;
    }
  } else if (errno != ENOENT) {
    fail(Problem, RomFileFailure::Open, std::strerror(errno));
    return false;
  } else if (char* resolved = realpath(Given.c_str(), nullptr)) {
    Target = resolved;  // not there yet (raced into being): follow it all the same
    std::free(resolved);
  }
  return true;
}

// A copy to write beside the file: an unnamed file where the system allows
// it (Anonymous), otherwise one named Prefix and six random characters
// (Named). The descriptor, or -1 with MakeError.
int openCopyBeside(const std::string& Dir, const std::string& Prefix, std::string& Named, bool& Anonymous,
                   int& MakeError) {
  Anonymous = true;
  int tfd = open(Dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  MakeError = errno;
  if (tfd < 0) {
    Anonymous = false;
    std::string pattern = Prefix + "XXXXXX";
    tfd = mkstemp(pattern.data());
    MakeError = errno;
    if (tfd >= 0) Named = pattern;
  }
  return tfd;
}

// Fills the copy (Tfd) with the image, gives it the file's mode (and owner,
// as root), flushes and names it, checks that the file is still the one
// read, and renames the copy over Target; then flushes the directory. The
// copy is removed when anything fails.
bool replaceByCopy(int Tfd, const DynamicArray& Image, bool Exists, const struct stat& Info, bool Anonymous,
                   const std::string& Prefix, std::string& Named, const std::string& Target, const std::string& Dir,
                   const FileIdentity* Expected, RomFileProblem& Problem) {
  mode_t mode = Info.st_mode & 07777;
  if (!Exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int error = 0;
  bool ok = writeAllAt(Tfd, Image.getAddress(), Image.getSIZE(), 0) && fchmod(Tfd, mode) == 0 && fsync(Tfd) == 0;
  if (!ok) error = errno;
  if (ok && Exists && geteuid() == 0) {
    // Keep the owner when running as root; a failure here is not fatal.
    [[maybe_unused]] const int ignored = fchown(Tfd, Info.st_uid, Info.st_gid);
  }
  if (ok && Anonymous) {
    error = nameUnnamedFile(Tfd, Prefix, Named);
    ok = error == 0;
  }
  if (close(Tfd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (ok && Expected != nullptr && !stillAsRead(Target, *Expected, Problem)) {
    unlink(Named.c_str());
    return false;
  }
  if (ok && rename(Named.c_str(), Target.c_str()) != 0) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    if (!Named.empty()) unlink(Named.c_str());
    fail(Problem, RomFileFailure::Write, std::strerror(error));
    return false;
  }
  const int dfd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// Replaces the file at Given by the image (see writeROM), checking first,
// when Expected is given, that it is still the file that was read. Files
// named like a stale copy are named on standard error first when Clean (the
// caller holds the lock). InPlace: written over the file itself, under a
// rollback journal.
bool writeImage(const std::string& Given, const DynamicArray& Image, const FileIdentity* Expected, bool Clean,
                bool InPlace, RomFileProblem& Problem) {
  Problem.Path = Given;
  std::string target;
  bool exists = false;
  if (!resolveTarget(Given, target, exists, Problem)) return false;

  // An existing file must itself be writable, exactly as when it is
  // overwritten directly, even where the directory would allow a rename
  // over it. A file that does not exist yet is only ever made by the rename.
  int fd = -1;
  struct stat info {};
  if (exists) {
    fd = openRegular(target, O_WRONLY, Problem);
    if (fd < 0) return false;
    if (fstat(fd, &info) != 0) {
      fail(Problem, RomFileFailure::Open, std::strerror(errno));
      close(fd);
      return false;
    }
  }
  if (Image.getAddress() == nullptr) {
    if (fd >= 0) close(fd);
    fail(Problem, RomFileFailure::Write, "there is no image to write");
    return false;
  }
  if (exists && (InPlace || info.st_nlink > 1)) {
    // Asked for, or a file with several names, which must all see the new
    // contents: written in place, under a rollback journal.
    close(fd);
    if (Expected != nullptr && !stillAsRead(target, *Expected, Problem)) return false;
    if (!InPlace) reportToStandardError(inPlaceWarning(Given, info.st_nlink));
    return writeUnderJournal(Given, target, Image, Problem);
  }

  // Write a complete copy beside the file, flush it, then rename it over
  // the file: at every moment the file is either the old one or the new
  // one. The copy is made as an unnamed file where the system allows it, so
  // a run killed while writing leaves nothing behind; it gets a name, chosen
  // at random and never held by an empty placeholder, only for the instant
  // before the rename.
  const PathParts parts = splitPath(target, PathStyle::Posix);
  const std::string dir = directoryOrCurrent(parts);
  const std::string prefix = parts.Directory + "." + parts.Name + ".mapgrow-";
  if (Clean) reportStaleCopies(dir, parts.Directory, parts.Name);
  std::string named;
  bool anonymous = true;
  int makeError = 0;
  const int tfd = openCopyBeside(dir, prefix, named, anonymous, makeError);
  if (tfd < 0) {
    if (!exists) {
      fail(Problem, RomFileFailure::Open, std::strerror(makeError));
      return false;
    }
    // No copy can be made beside the file: in place under a journal, which
    // refuses when no journal can be made there either.
    close(fd);
    if (Expected != nullptr && !stillAsRead(target, *Expected, Problem)) return false;
    return writeUnderJournal(Given, target, Image, Problem);
  }
  if (exists) close(fd);

  return replaceByCopy(tfd, Image, exists, info, anonymous, prefix, named, target, dir, Expected, Problem);
}

}  // namespace

bool posix_rom_file::writeImageFile(const std::string& Given, const DynamicArray& Image, const FileIdentity* Expected,
                                    bool Clean, bool InPlace, RomFileLock* /*Held*/, RomFileProblem& Problem) {
  return writeImage(Given, Image, Expected, Clean, InPlace, Problem);
}

std::optional<Refusal> readFileStart(const std::string& Path, uint8_t* Data, size_t Length, size_t& Got) {
  Got = 0;
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refusalOf(std::strerror(errno));
  while (Got < Length) {
    const ssize_t n = pread(fd, Data + Got, Length - Got, static_cast<off_t>(Got));
    if (n < 0) {
      if (errno == EINTR) continue;
      const Refusal why = refusalOf(std::strerror(errno));
      close(fd);
      return why;
    }
    if (n == 0) break;
    Got += static_cast<size_t>(n);
  }
  close(fd);
  return std::nullopt;
}

std::optional<Refusal> patchFile(const std::string& Path, uint64_t Offset, const uint8_t* Data, size_t Length) {
  const int fd = open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refusalOf(std::strerror(errno));
  std::optional<Refusal> why;
  if (!writeAllAt(fd, Data, Length, Offset) || fsync(fd) != 0) why = refusalOf(std::strerror(errno));
  if (close(fd) != 0 && !why) why = refusalOf(std::strerror(errno));
  return why;
}
