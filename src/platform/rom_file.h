// The ROM file on disk: loading it whole, replacing it only by a complete,
// flushed copy, one edit at a time, and the narrow reads and writes of the
// checksum program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "refusal.h"
#include "rom_file_problem.h"
#include "run_records.h"

// Loads the file whole into BUFFER. Success shows only as a block in BUFFER.
// Prints "Error opening ROM!\n" when the file cannot be opened or is not a
// regular file (a directory, a FIFO, a device), "Error
// reading ROM!\n" when it cannot be read whole (BUFFER is then left without a
// block, so zeros never stand in for the ROM's data), and refuses a file of
// 4 GiB or more with a line of its own (BUFFER left as it was).
void readROM(std::string FileName, DynamicArray& BUFFER);

// Writes BUFFER over the file named FileName (created when it does not
// exist): 0 on success, -1 on failure. A file that exists but cannot be
// opened for writing gives "Error opening ROM!\n"; any later failure "Error
// writing ROM!\n", with the file left as it was. The file is replaced only by
// a complete, flushed copy made beside it; a file with several names, which
// must all see the new contents, is written in place under a rollback
// journal (rom_journal.h), with one line on standard error saying so, and
// so is a file beside which no copy can be made (refused when no journal
// can be made there either). A symbolic link stays a link and its
// target is replaced; a link to nothing is refused as a file that cannot be
// opened. An existing file is locked against other runs while it is
// replaced (see loadRomFile).
int writeROM(std::string FileName, DynamicArray& BUFFER);

// ------------------------------------------------ the locked load and write

// "<Path>: <Reason>", the path with its control characters escaped: one line.
std::string romFileProblemLine(const RomFileProblem& Problem);

// Prints what the compatible front ends print for the problem: the fixed
// standard-output text of its kind ("Error opening ROM!\n", "Error reading
// ROM!\n", "Error writing ROM!\n", or the too-large line) and, when
// SayReason, "mapgrow: <romFileProblemLine>" on standard error.
void reportRomFileProblem(const RomFileProblem& Problem, bool SayReason);
// The same, the compatible text written to Out.
void reportRomFileProblem(std::ostream& Out, const RomFileProblem& Problem, bool SayReason);

// Which file a path names, and the state it was in: device and inode (on
// Windows volume serial number and file index), size and modification time.
struct FileIdentity {
  bool Known = false;
  uint64_t Device = 0;
  uint64_t Index = 0;
  uint64_t Size = 0;
  int64_t Modified = 0;
};

// A ROM opened by loadRomFile. While Locked, no other run that takes the
// lock reads or replaces the file; the handle is closed, and the lock given
// up, by writeRomFile, releaseRomFile or when the record goes.
// What a load without the lock does when a journal lies beside the ROM (an
// edit was interrupted there, or something else has the journal's name):
// nothing of it is read or judged, and the ROM is not put back, since only a
// run that writes may do that. Say: one line on standard error, and the ROM
// is read (the compatible forms). Show: the same, saying that what the run
// shows is the state the interrupted edit left (the looks, info and check).
// Refuse: a run that makes something from the ROM without writing it (a
// patch, a dry run, an input image) is refused (Pending), saying how to put
// it back.
enum class PendingJournal { Say, Show, Refuse };

struct RomFileLock {
  RomFileLock() = default;
  ~RomFileLock();
  RomFileLock(const RomFileLock&) = delete;
  RomFileLock& operator=(const RomFileLock&) = delete;

  std::string Path;        // the ROM's path, as given
  intptr_t Handle = -1;    // the open file (a descriptor, or a HANDLE); -1: none
  bool Locked = false;     // the lock is held on Handle
  FileIdentity Loaded;     // the file that was read, as it was read
  RomFileProblem Problem;  // why the last call on this record failed
  // Set before the write: write over the ROM in place, under a rollback
  // journal, writing only the ranges that change.
  bool InPlace = false;
  // Set before loading without the lock: the load keeps the CRC-32 of the
  // bytes read (LoadedCrc), and writeRomFile, once it holds the lock, reads
  // the file again and writes only when they are still those bytes.
  bool CheckBytes = false;
  uint32_t LoadedCrc = 0;
  // Set before loading without the lock.
  PendingJournal Pending = PendingJournal::Say;
};

// Without the lock: what Lock.Pending asks for when a journal lies beside
// Path. False, with Lock.Problem set, when the load must not go on.
bool lookForPendingEdit(const std::string& Path, RomFileLock& Lock);

// How long a run waits for another run's edit of the same ROM to end.
constexpr int kRomLockWaitMilliseconds = 10000;

// Loads the ROM at Path whole into Image, printing nothing. The file is
// opened without blocking and refused unless it is a regular file (or a link
// to one). With TakeLock, an exclusive advisory lock is taken before the
// read, waiting up to WaitMilliseconds for a run that holds it (then Busy);
// once the lock is held, the path must still name the locked file, or it is
// opened and locked again: a run that waited reads the image the run before
// it wrote. The lock is kept in Lock for writeRomFile. Without TakeLock the
// file is read and closed. False, with Lock.Problem saying why, on any
// failure; Image keeps its block when the file could not be opened or was
// too large, and is left without one when the read failed.
bool loadRomFile(const std::string& Path, DynamicArray& Image, RomFileLock& Lock, bool TakeLock,
                 int WaitMilliseconds = kRomLockWaitMilliseconds);

// Writes Image as writeROM does to Target, printing nothing but the
// in-place and journal lines: over the ROM when Target is the path Lock
// loaded (in place under a journal when Lock.InPlace), to an output file
// otherwise. Over the ROM, just before the rename (or the in-place write)
// the file at the ROM's path must still be the one that was read (device,
// inode, size and modification time, and with Lock.CheckBytes its bytes), or
// nothing is written (Changed); files named like a temporary copy beside the
// ROM are named on standard error, never removed, while the lock is held (a
// ROM loaded without the lock is locked here first, and put back from a
// journal an interrupted edit left). An
// output file must be a regular file (or a link to one) or not exist yet; a
// link to nothing is refused. The lock is released at the end. False, with
// Lock.Problem saying why, on any failure.
bool writeRomFile(RomFileLock& Lock, const DynamicArray& Image, const std::string& Target);
// The same over the ROM that Lock loaded.
inline bool writeRomFile(RomFileLock& Lock, const DynamicArray& Image) { return writeRomFile(Lock, Image, Lock.Path); }

// After a load's read: keeps the CRC-32 of Image in Lock.LoadedCrc when
// Lock.CheckBytes.
void noteBytesRead(RomFileLock& Lock, const DynamicArray& Image);

// Closes the ROM and gives up its lock; nothing when none is held.
void releaseRomFile(RomFileLock& Lock);

// Gives Image a zero-filled block of the loaded file's size
// (Lock.Loaded.Size), ready for the read. False, with Lock.Problem saying why
// (a file of 4 GiB or more, no memory) and the file let go, otherwise.
bool takeImageBlock(DynamicArray& Image, RomFileLock& Lock);

// True when both paths name one existing file: the same device and inode
// (on Windows, volume serial number and file index), through links too.
bool sameFile(const std::string& A, const std::string& B);

// Reads the first Length bytes of the file into Data (fewer only when the
// file is shorter; Got says how many). A refusal in the system's words when
// the file cannot be opened or read.
std::optional<Refusal> readFileStart(const std::string& Path, uint8_t* Data, size_t Length, size_t& Got);

// Overwrites Length bytes at Offset of an existing file in place, then waits
// until they are on the disk. Nothing else of the file changes. A refusal in
// the system's words on any failure.
std::optional<Refusal> patchFile(const std::string& Path, uint64_t Offset, const uint8_t* Data, size_t Length);

// The standard-error line naming a file at Path that has the name of a
// temporary copy of the ROM (one a killed run may have left): it is not
// removed.
std::string staleCopyLine(const std::string& Path);

// The messages of the two ROM file operations.
extern const char* const kRomOpenError;   // "Error opening ROM!\n"
extern const char* const kRomReadError;   // "Error reading ROM!\n"
extern const char* const kRomWriteError;  // "Error writing ROM!\n"

// The standard-error line of the in-place write of a file with several
// names (the name made printable): "<FileName> has N names; writing it in
// place, under the rollback journal <FileName>.mapgrow-journal".
std::string inPlaceWarning(const std::string& FileName, uint64_t Names);
