// The edge of an edit: the ROM file it is loaded from and written to, the
// lock held between, the companion checksum program and the notes files.
// The engine (edit_pipeline.h) works on the bytes alone; a front end makes a
// RomRun, opens the ROM here, runs the engine on it and writes here.
//
//   openRom -> [the compatible step machine, edit_steps.h] -> writeBack -> [runChecksumProgram] -> writeNotes
//   openRom -> [edit session, finishEdits, layout, makeResult] -> writeFinished -> writeNotesRecords
//   openRom -> [a look: info, room, check] | [check's change of the image] -> writeBack
#pragma once

#include <functional>
#include <string>

#include "compressed_run.h"
#include "edit_pipeline.h"
#include "edit_result.h"
#include "rom_file.h"
#include "run_result.h"
#include "rom_file_edge.h"

// One edit run over a ROM file: the engine's context and the file's side.
struct RomRun : EditContext {
  std::string RomPath;
  // Where the edited image is written; empty: over RomPath.
  std::string OutputPath;

  // How the ROM file is read and written (rom_file_edge.h), set before
  // openRom: the subcommands read every byte order and compressed images,
  // and say a file's problem in their own words; a run that will write
  // holds the ROM's lock from openRom to writeBack, one that only reads (a
  // look, a dry run) takes none, and the dialogue takes it only for the
  // write, which goes on only while the file is still the one read.
  RomFileOptions FileOptions;
  // The ROM file: its lock, and why openRom or writeBack failed
  // (File.Lock.Problem; Kind Busy: another run is editing the ROM). Both
  // print the compatible texts on the run's report stream. File.Source
  // holds the bytes as read with FileOptions.KeepSource: a patch is made
  // from them.
  ImageFile File;
  CompressedSource Compressed;

  // Where a patch of the edit was written instead of the image; empty: the
  // image was written.
  std::string PatchPath;
  uint64_t PatchSize = 0;

  // Forgets every edit, the file and the paths, keeping the image's block
  // for a new load.
  void reset() {
    releaseRomFile(File.Lock);
    File.Lock.Path.clear();
    File.Lock.Problem = RomFileProblem{};
    File.Lock.InPlace = false;
    File.Lock.CheckBytes = false;
    File.Problem.clear();
    RomPath.clear();
    OutputPath.clear();
    File.Source.release();
    Compressed = CompressedSource{};
    PatchPath.clear();
    EditContext::reset();
  }

  // Where the edited image is written: OutputPath, or RomPath over itself.
  const std::string& writtenPath() const { return OutputPath.empty() ? RomPath : OutputPath; }
};

// Loads RomPath into the image through the ROM-file edge as FileOptions
// says, and checks that it holds the fixed tables (checkLoadedImage).
EditOutcome openRom(RomRun& Context);

// Writes the edited image, brought back to the file's byte order, to
// writtenPath(); over RomPath only while it is still the file openRom read.
// The ROM's lock is released. Called once the edit is applied.
EditOutcome writeBack(RomRun& Context);

// Writes the image a finished edit session gives (makeResult, already in
// the file's byte order: OutOfOrder otherwise) to writtenPath(), as
// writeBack does. The ROM's lock is released.
EditOutcome writeFinished(RomRun& Context, const FinishedEdit& Finished);

// After writeBack: runs the companion checksum program on the written ROM, as
// the compatible front ends do when the file table was fixed: a line feed, the program's own
// output, a line feed; a program that cannot start or fails gives one line
// on standard error.
void runChecksumProgram(RomRun& Context, const char* Argv0);

// After writeBack: appends the notes record beside the executable.
void writeNotes(RomRun& Context, const char* Argv0);

// After writeFinished: appends each notes record the session made to its
// file in its folder; a record that cannot be written leaves its line in
// its map's MapEdit::NotesProblem.
void writeNotesRecords(RomRun& Context, const std::vector<NotesRecord>& Records);

// Makes a fresh edit over the ROM at romPath, to be written to outputPath
// (empty: over the ROM itself), and runs body on it; returns what body
// returns. The ROM is not read yet: body's first step is openRom, which
// locks the ROM when willWrite (a run that only looks takes no lock).
RunResult withEdit(const std::string& RomPath, const std::string& OutputPath, bool WillWrite,
                   const std::function<RunResult(RomRun&)>& Body);
