// The edge of an edit: the ROM file it is loaded from and written to, the
// lock held between, the companion checksum program and the notes files.
// The engine (edit_pipeline.h) works on the bytes alone; a front end makes a
// RomRun, opens the ROM here, runs the engine's steps on it and writes here.
//
//   openRom -> [engine steps] -> writeBack -> [runChecksumProgram] -> writeNotes
//   openRom -> [edit session, finishEdits, layout, makeResult] -> writeFinished -> writeNotesRecords
#pragma once

#include <string>

#include "compressed_run.h"
#include "edit_steps.h"
#include "edit_result.h"
#include "rom_file.h"

// One edit run over a ROM file: the engine's context and the file's side.
struct RomRun : EditContext {
  std::string RomPath;
  // Where the edited image is written; empty: over RomPath.
  std::string OutputPath;

  // The ROM file. A run that will write (WillWrite, set before openRom)
  // holds the ROM's lock from openRom to writeBack, so that two runs never
  // edit one ROM at once; a run that only reads (a look, a dry run) sets it
  // false and takes no lock, and so does the dialogue, which sets
  // RomFile.CheckBytes instead: writeBack then takes the lock and writes only
  // while the file is still the one read. RomFile.InPlace asks for the write
  // in place under a rollback journal. RomFile.Problem says why openRom or writeBack
  // failed (RomFile.Problem.Kind Busy: another run is editing the ROM).
  // Both print the compatible texts on the run's report stream; with
  // SayFileReason also "mapgrow: <file>: <reason>" on standard error (a front
  // end that reports RomFile.Problem in its own words sets it false).
  bool WillWrite = true;
  bool SayFileReason = true;
  RomFileLock RomFile;

  // With AnyByteOrder (the subcommands), openRom reads a byte-swapped or
  // little-endian image too: it converts the image to big-endian in memory,
  // and the write converts it back to FileOrder; an image whose first word
  // is none of the three marks is refused (NotCartridgeImage). Without it
  // (the compatible forms), every image is read as big-endian, as it always
  // was.
  bool AnyByteOrder = false;

  // With AcceptCompressed (the subcommands, set before openRom), openRom
  // decompresses a compressed image (compressed_run.h): the edit runs in
  // the virtual space, and compressLikeLoaded lays the result out like the
  // file before it is written. Without it a compressed image is read as it
  // is stored, as it always was.
  bool AcceptCompressed = false;
  // With DecodeOnlyRead too (a run that only looks: info, check), only the
  // compressed files that hold what the readers read are decoded (the
  // tables, the scenes, their maps); every stream is still checked, and the
  // other files' bytes stay zero.
  bool DecodeOnlyRead = false;
  CompressedSource Compressed;

  // With KeepSource (set before openRom), openRom keeps the file's bytes as
  // read in Source, before any conversion: a patch is made from them.
  bool KeepSource = false;
  DynamicArray Source{0};
  // Where a patch of the edit was written instead of the image; empty: the
  // image was written.
  std::string PatchPath;
  uint64_t PatchSize = 0;

  // Forgets every edit, the file and the paths, keeping the image's block
  // for a new load.
  void reset() {
    releaseRomFile(RomFile);
    RomFile.Path.clear();
    RomFile.Problem = RomFileProblem{};
    RomFile.InPlace = false;
    RomFile.CheckBytes = false;
    RomPath.clear();
    OutputPath.clear();
    Source.release();
    Compressed = CompressedSource{};
    PatchPath.clear();
    EditContext::reset();
  }

  // Where the edited image is written: OutputPath, or RomPath over itself.
  const std::string& writtenPath() const { return OutputPath.empty() ? RomPath : OutputPath; }
};

// Loads RomPath into the image (locked when WillWrite), brings it to
// big-endian when AnyByteOrder, and checks that it holds the fixed tables.
EditOutcome openRom(RomRun& Context);

// Writes the edited image to writtenPath(); over RomPath only while it is
// still the file openRom read. The ROM's lock is released.
EditOutcome writeBack(RomRun& Context);

// Writes the image a finished edit session gives (finishEdits, already in
// the file's byte order) to writtenPath(), as writeBack does. The ROM's
// lock is released.
EditOutcome writeFinished(RomRun& Context, const FinishedEdit& Finished);

// Runs the companion checksum program on the written ROM, as the compatible
// front ends do when the file table was fixed: a line feed, the program's own
// output, a line feed; a program that cannot start or fails gives one line
// on standard error.
void runChecksumProgram(RomRun& Context, const char* argv_0);

// Appends the notes record beside the executable.
void writeNotes(RomRun& Context, const char* argv_0);

// After writeFinished: appends each notes record the session made to its
// file in its folder; a record that cannot be written leaves its line in
// its map's MapEdit::NotesProblem.
void writeNotesRecords(RomRun& Context, const std::vector<NotesRecord>& Records);
