// Writing over the ROM in place under a rollback journal
// (rollback_journal.h), and restoring the ROM from the journal an
// interrupted write left. The journal is "<ROM>.mapgrow-journal" beside the
// path given. All of this runs under the ROM's lock, except the look that
// tells a run without it that an edit is pending.
#pragma once

#include <cstdint>
#include <string>

#include "image_buffer.h"
#include "rom_file_problem.h"

// "<Path>.mapgrow-journal".
std::string journalPathOf(const std::string& Path);

// Writes Image over the ROM at Target (the file Given names, resolved) in
// place: the journal of the change is written and flushed with its folder,
// the growth's space reserved, then only the changed ranges (and the new
// size) are written and the ROM flushed; the journal is then removed. A full
// disk, or a folder where no journal can be made, is a refusal before the
// ROM's first byte changes. A write that fails after that is undone from the
// journal at once; where even that fails, the journal stays for the next
// run. False, with Problem saying why (and whether the ROM is as it was).
bool writeUnderJournal(const std::string& Given, const std::string& Target, const DynamicArray& Image,
                       RomFileProblem& Problem);

// Under the ROM's lock: when a journal lies beside Path, restores the ROM
// from it, saying so on standard error, and removes it. A journal is only
// ever named once it is whole, so anything else at its name (a link, a file
// that is not one of this tool's journals, a journal whose sizes do not fit
// this ROM: see journalForeignReason) is left where it is, and the run
// refused: false, with Problem naming it and saying why. False too when the
// restore fails.
bool recoverFromJournal(const std::string& Path, RomFileProblem& Problem);

// Without the lock, for a run that only looks: whether anything lies at the
// journal's name beside Path. Nothing of it is read or judged.
bool journalLiesBeside(const std::string& Path);

// ------------------------------------------- the platform's file operations

// Each platform (rom_journal_posix.cpp, rom_journal_win32.cpp) gives these;
// every one says why it failed in Error, in the system's words.
namespace journal_file {

// A file opened by openForUpdate or createNew; -1 when none.
using Handle = intptr_t;

Handle openForUpdate(const std::string& Path, std::string& Error);
// Opens the plain file at Path for reading, never through a link.
Handle openPlainToRead(const std::string& Path, std::string& Error);
// Writes Length bytes as a new file at Path that appears under that name
// only once it is whole and flushed (an unnamed or temporary file, linked
// or moved into place); refused, and nothing left behind, when anything is
// at that name already.
bool publishNew(const std::string& Path, const uint8_t* Data, uint64_t Length, std::string& Error);
bool sizeOf(Handle File, uint64_t& Size, std::string& Error);
bool readAt(Handle File, uint64_t Offset, uint8_t* Data, uint64_t Length, std::string& Error);
// A read-only view of Length bytes (at least 1) of the file from Offset (a
// multiple of kViewAlignment), shared with the system's cache of it, so
// nothing is copied; nullptr where the platform cannot map it, and the
// caller reads the file instead. Given back by unmapView, before the file is
// written or its size changes.
constexpr uint64_t kViewAlignment = uint64_t{1} << 16;
const uint8_t* mapView(Handle File, uint64_t Offset, uint64_t Length);
void unmapView(const uint8_t* View, uint64_t Length);
bool writeAt(Handle File, uint64_t Offset, const uint8_t* Data, uint64_t Length, std::string& Error);
bool setSize(Handle File, uint64_t Size, std::string& Error);
// Reserves the disk space for Size bytes without changing the file's size.
// NoSpace: the disk is full. A file system that cannot reserve is no
// failure.
bool reserve(Handle File, uint64_t Size, bool& NoSpace, std::string& Error);
bool flush(Handle File, std::string& Error);
bool closeFile(Handle File, std::string& Error);
// False (and Error empty) when there is no such file.
bool removeFile(const std::string& Path, std::string& Error);
// What lies at Path, not following a link: nothing, a plain file, or
// something else (Why: "is a symbolic link", "is a directory", ...).
enum class Kind { None, Plain, Other };
Kind kindAt(const std::string& Path, std::string& Why);
// Flushes the folder that holds Path, so a file made or removed there stays
// made or removed; where the platform cannot, nothing.
void flushFolderOf(const std::string& Path);

}  // namespace journal_file
