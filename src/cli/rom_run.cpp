#include "rom_run.h"

#include <algorithm>
#include <iostream>

#include "image_order.h"
#include "notes_file.h"
#include "paths.h"
#include "report_lines.h"
#include "spawn_program.h"

EditOutcome openRom(RomRun& E) {
  if (E.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  if (!loadRomFile(E.RomPath, E.Image, E.RomFile, E.WillWrite)) {
    reportRomFileProblem(E.out(), E.RomFile.Problem, E.SayFileReason);
    return EditOutcome::RomUnreadable;
  }
  if (E.KeepSource) {
    E.Source.setMEMBLOCK(E.Image.getSIZE());
    if (E.Source.getAddress() == nullptr) return EditOutcome::NoMemory;
    std::copy_n(E.Image.getAddress(), E.Image.getSIZE(), E.Source.getAddress());
  }
  if (!E.AnyByteOrder) {
    // Read as big-endian whatever it is, as always: the lines on standard
    // output stay what they were, and standard error says why they are odd.
    const ImageByteOrder order = fileByteOrder(E.Image);
    if (order != ImageByteOrder::BigEndian) {
      reportToStandardError(printableName(E.RomPath) + " is a " + byteOrderName(order) +
                            " image: this command line and the dialogue take big-endian images only; the "
                            "subcommands (mapgrow info, add, ...) read all three byte orders");
    }
  }
  if (E.AnyByteOrder) {
    E.FileOrder = fileByteOrder(E.Image);
    if (!convertToBigEndian(E.Image, E.FileOrder)) {
      writeLine(E.out(), byteOrderProblem(E.Image, E.FileOrder));
      return EditOutcome::ByteOrderRefused;
    }
  }
  if (const EditOutcome loaded = decompressLoaded(E); loaded != EditOutcome::Ok) return loaded;
  return useLoadedImage(E);
}

namespace {

// Writes Image, in the file's byte order, to writtenPath().
EditOutcome writeImage(RomRun& E, const DynamicArray& Image) {
  if (E.RomFile.Path.empty()) E.RomFile.Path = E.RomPath;  // an image that was not loaded by openRom
  if (!writeRomFile(E.RomFile, Image, E.writtenPath())) {
    reportRomFileProblem(E.out(), E.RomFile.Problem, E.SayFileReason);
    return EditOutcome::WriteFailed;
  }
  E.Step = EditStep::Written;
  return EditOutcome::Ok;
}

}  // namespace

EditOutcome writeBack(RomRun& E) {
  if (E.Step != EditStep::Applied) return EditOutcome::OutOfOrder;
  // The file keeps its byte order. The image was converted from it, so it
  // converts back; the image in memory is then in the file's order.
  convertToFileOrder(E.Image, E.FileOrder);
  return writeImage(E, E.Image);
}

EditOutcome writeFinished(RomRun& E, const FinishedEdit& Finished) {
  // finishEdits leaves the edit as written, in memory.
  if (E.Step != EditStep::Written || Finished.Image == nullptr) return EditOutcome::OutOfOrder;
  return writeImage(E, *Finished.Image);
}

void runChecksumProgram(RomRun& E, const char* argv_0) {
  if (E.Step != EditStep::Written || !fixesFileTable(E.edit().Choice)) return;
  std::cout << "\n";
  // The program beside the tool's own executable, or found on the PATH when
  // the tool was started by bare name; started directly, so no character of
  // a path can change what runs.
  const PathParts self = splitPath(argv_0 != nullptr ? argv_0 : "");
  const bool searchPath = self.Directory.empty();
  const std::string tool = self.Directory + "rn64crc" + kExecutableSuffix;
  // A path that begins with '-' is handed over as ./-... so that it cannot
  // be taken for an option.
  const std::string& path = E.writtenPath();
  const std::string rom = (!path.empty() && path[0] == '-') ? "./" + path : path;
  const ProgramRun run = runProgram(tool, {"-u", rom}, searchPath);
  // The checksum words were written with the edit: a failure here leaves
  // them right, and is reported, not hidden.
  const std::string words = E.ChecksumRecomputed ? "; the checksum words were already written with the edit"
                                                 : "; the ROM's checksum may not match";
  if (!run.Started) {
    reportToStandardError("could not start " + tool + ": " + run.Failure + words);
  } else if (!run.Exited || run.ExitStatus != 0) {
    std::string how = " failed";
    if (run.Exited) how += " with exit status " + std::to_string(run.ExitStatus);
    if (run.Signal != 0) how += " on signal " + std::to_string(run.Signal);
    reportToStandardError(tool + how + words);
  }
  std::cout << "\n";
}

void writeNotes(RomRun& E, const char* argv_0) {
  if (E.Step != EditStep::Written) return;
  const MapEdit& edit = E.edit();
  getNotes(E.out(), argv_0, edit.Choice, edit.Level, edit.NewMap);
  E.Step = EditStep::Finished;
}

void writeNotesRecords(RomRun& E, const std::vector<NotesRecord>& Records) {
  if (E.Step != EditStep::Written) return;
  for (const NotesRecord& record : Records) {
    if (record.Edit < E.Edits.size()) {
      E.Edits[record.Edit].NotesProblem = appendNotesRecord(record.Folder + record.FileName, record.Text);
    }
  }
  E.Step = EditStep::Finished;
}
