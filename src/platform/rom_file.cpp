/*
 * Loads and writes ROM images on top of the platform's open, lock and write routines, and turns
 * their failures into the texts the front ends print. A RomFileLock carries the state from load to
 * write: the path, the handle, the identity and checksum of what was read, and the latest problem.
 * A write over a ROM loaded without the lock takes it first and, when CheckBytes is set, compares
 * the bytes again before writing. Once the write has run, the lock is released whether it
 * succeeded or not.
 */
#include "rom_file.h"

#include <cstdint>
#include <iostream>

#include "bps_patch.h"
#include "report_lines.h"
#include "rom_journal.h"
#ifdef _WIN32
#include "rom_file_win32.h"
using namespace win32_rom_file;
#else
#include "rom_file_posix.h"
using namespace posix_rom_file;
#endif

const char* const kRomOpenError = "Error opening ROM!\n";
const char* const kRomReadError = "Error reading ROM!\n";
const char* const kRomWriteError = "Error writing ROM!\n";

namespace {
const char* const kTooLarge = "The ROM file is 4 GiB or larger and cannot be loaded!\n";

// The compatible front ends' fixed text for a failure.
const char* compatibleText(RomFileFailure Kind) {
  // There is no default label, so a compiler can warn about a new kind without a text. NoMemory
  // has no fixed text and yields an empty string.
  switch (Kind) {
    case RomFileFailure::Open:
    case RomFileFailure::NotRegular:
    case RomFileFailure::DanglingLink:
    case RomFileFailure::Busy:
    case RomFileFailure::Pending:
      return kRomOpenError;
    case RomFileFailure::TooLarge:
      return kTooLarge;
    case RomFileFailure::Read:
      return kRomReadError;
    case RomFileFailure::Changed:
    case RomFileFailure::Write:
      return kRomWriteError;
    case RomFileFailure::NoMemory:
    case RomFileFailure::None:
      break;
  }
  return "";
}

// Under the lock: the file at the ROM's path still holds the bytes the
// load read without it (some file systems keep modification times to two
// seconds, so the times alone cannot tell).
bool stillTheBytesRead(RomFileLock& Lock) {
  const char* const changed = "the file at this path changed after this run read it; nothing was written";
  const uint64_t size = Lock.Loaded.Size;
  DynamicArray now(0);
  // One byte more than was read: a file that grew reads longer.
  if (size < UINT32_MAX) now.setMEMBLOCK(static_cast<uint32_t>(size + 1));
  if (now.getAddress() == nullptr) {
    Lock.Problem.Kind = RomFileFailure::NoMemory;
    Lock.Problem.Reason = "not enough memory to read it again";
    return false;
  }
  size_t got = 0;
  if (const std::optional<Refusal> unread = readFileStart(Lock.Path, now.getAddress(), now.getSIZE(), got)) {
    Lock.Problem.Kind = RomFileFailure::Read;
    Lock.Problem.Reason = refusalText(*unread);
    return false;
  }
  // For 1000 bytes loaded, a file that grew gives 1001 here and one that shrank gives fewer, so
  // the length alone settles those cases. At equal length the CRC-32 kept by noteBytesRead
  // decides.
  if (got != size || crc32Of(now.getAddress(), got) != Lock.LoadedCrc) {
    Lock.Problem.Kind = RomFileFailure::Changed;
    Lock.Problem.Reason = changed;
    return false;
  }
  return true;
}

}  // namespace

// A failure prints its fixed text alone, and nothing is returned to tell the caller of it.
void readROM(std::string FileName, DynamicArray& BUFFER) {
  RomFileLock file;
  if (!loadRomFile(FileName, BUFFER, file, /*TakeLock=*/false)) reportRomFileProblem(file.Problem, false);
}

// Runs even after writeROM or writeRomFile has released the lock, so releasing twice must be
// harmless.
RomFileLock::~RomFileLock() { releaseRomFile(*this); }

std::string romFileProblemLine(const RomFileProblem& Problem) {
  return printableName(Problem.Path) + ": " + Problem.Reason;
}

void reportRomFileProblem(const RomFileProblem& Problem, bool SayReason) {
  reportRomFileProblem(std::cout, Problem, SayReason);
}

// The fixed text goes to Out, but the reason goes to standard error whichever stream Out is.
void reportRomFileProblem(std::ostream& Out, const RomFileProblem& Problem, bool SayReason) {
  if (Problem.Kind == RomFileFailure::None) return;
  Out << compatibleText(Problem.Kind);
  if (SayReason) reportToStandardError(romFileProblemLine(Problem));
}

std::string staleCopyLine(const std::string& Path) {
  return printableName(Path) +
         " has the name of a temporary copy a killed run may have left; it was left as it is: remove it if it is "
         "not yours";
}

std::string inPlaceWarning(const std::string& FileName, uint64_t Names) {
  return printableName(FileName) + " has " + std::to_string(Names) +
         " names; writing it in place, under the rollback journal " + printableName(journalPathOf(FileName));
}

// Decides what a journal beside the ROM means for this run. Say and Show print a line and let the
// run go on; Refuse records a Pending problem and returns false, leaving the printing to the
// caller.
bool lookForPendingEdit(const std::string& Path, RomFileLock& Lock) {
  if (!journalLiesBeside(Path)) return true;
  const std::string beside =
      printableName(Path) + ": a journal lies beside it (" + printableName(journalPathOf(Path)) + ")";
  switch (Lock.Pending) {
    case PendingJournal::Say:
      reportToStandardError(beside + "; the next run that edits this ROM puts it back as it was before an "
                                     "interrupted edit");
      return true;
    case PendingJournal::Show:
      reportToStandardError(beside + ": what is shown is the state an interrupted edit left; any run that writes "
                                     "this ROM puts it back first");
      return true;
    case PendingJournal::Refuse:
      break;
  }
  Lock.Problem.Kind = RomFileFailure::Pending;
  Lock.Problem.Reason = "a journal lies beside it (" + printableName(journalPathOf(Path)) +
                        "): an interrupted edit left it as it is, and nothing is made from it; any run that writes "
                        "this ROM (an edit without --patch or --dry-run) puts it back first";
  return false;
}

// Must run before the image is edited, or LoadedCrc would no longer describe the file. The pass
// over the whole image is spared when CheckBytes is off, and writeRomFile then skips its
// comparison too.
void noteBytesRead(RomFileLock& Lock, const DynamicArray& Image) {
  if (Lock.CheckBytes) Lock.LoadedCrc = crc32Of(Image.getAddress(), Image.getSIZE());
}

bool takeImageBlock(DynamicArray& Image, RomFileLock& Lock) {
  const uint64_t size = Lock.Loaded.Size;
  // 4294967295 bytes still pass; 4294967296 must be refused before the cast below, which would
  // turn it into 0.
  if (size > UINT32_MAX) {
    Lock.Problem.Kind = RomFileFailure::TooLarge;
    Lock.Problem.Reason = "the file is 4 GiB or larger";
  } else {
    Image.setMEMBLOCK(static_cast<uint32_t>(size));
    if (Image.getAddress() != nullptr) return true;
    Lock.Problem.Kind = RomFileFailure::NoMemory;
    Lock.Problem.Reason = "not enough memory for its " + std::to_string(size) + " bytes";
  }
  // Both failures end here: the file is given up at once, and the reason stays in Lock.Problem for
  // the caller.
  releaseRomFile(Lock);
  return false;
}

int writeROM(std::string FileName, DynamicArray& BUFFER) {
  // An existing file is locked while it is replaced, as an edit's is.
  RomFileLock lock;
  lock.Path = FileName;
  if (!lockIfThere(lock)) {
    reportRomFileProblem(lock.Problem, false);
    return -1;
  }
  // No identity is passed, since nothing was loaded through this lock that the target could be
  // held against.
  const bool ok = writeImageFile(FileName, BUFFER, nullptr, lock.Locked, false, &lock, lock.Problem);
  releaseRomFile(lock);
  if (!ok) {
    reportRomFileProblem(lock.Problem, false);
    return -1;
  }
  return 0;
}

bool writeRomFile(RomFileLock& Lock, const DynamicArray& Image, const std::string& Target) {
  // Lock, identity and InPlace matter only when the ROM itself is replaced. For another target
  // they are passed as null or false, though the lock is still released at the end.
  const bool overRom = Target == Lock.Path;
  // Cleared first, so that a problem left by an earlier step is not taken for this write's; the
  // path is Target, which the report names.
  Lock.Problem = RomFileProblem{RomFileFailure::None, Target, ""};
  if (overRom && Lock.Handle == -1) {
    // Loaded without the lock (or not loaded from the file at all): take it
    // now. The file it locks must still be the one that was read, which the
    // check before the rename sees to.
    const FileIdentity loaded = Lock.Loaded;
    if (!lockIfThere(Lock)) return false;
    // Put back in case locking recorded the file found now: the checks must compare with the file
    // that was read.
    Lock.Loaded = loaded;
    if (Lock.CheckBytes && !stillTheBytesRead(Lock)) {
      releaseRomFile(Lock);
      return false;
    }
  }
  const bool ok =
      writeImageFile(Target, Image, overRom && Lock.Loaded.Known ? &Lock.Loaded : nullptr, overRom && Lock.Locked,
                     overRom && Lock.InPlace, overRom ? &Lock : nullptr, Lock.Problem);
  releaseRomFile(Lock);
  return ok;
}
