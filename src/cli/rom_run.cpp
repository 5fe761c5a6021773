#include "rom_run.h"

#include <algorithm>
#include <iostream>

#include "image_order.h"
#include "notes_file.h"
#include "parallel_jobs.h"
#include "paths.h"
#include "report_lines.h"
#include "spawn_program.h"

namespace {

// Keeps a copy of the file's bytes as read in Context.Source. False when
// memory runs out.
bool keepSource(RomRun& Context) {
  const size_t size = Context.Image.getSIZE();
  const uint8_t* read = Context.Image.getAddress();
  Context.Source.setMEMBLOCK(static_cast<unsigned>(size));
  if (Context.Source.getAddress() == nullptr) return false;
  // A new block's pages are cleared by the system as they are first
  // written, which costs more than the copy: the copy is spread over a few
  // threads, each clearing the pages of its own chunks.
  constexpr size_t kChunk = size_t{4} << 20;
  uint8_t* to = Context.Source.getAddress();
  runJobsInParallel((size + kChunk - 1) / kChunk, std::min(defaultJobs(), 4u), [&](size_t k) {
    const size_t start = k * kChunk;
    std::copy_n(read + start, std::min(kChunk, size - start), to + start);
  });
  return true;
}

}  // namespace

EditOutcome openRom(RomRun& Context) {
  if (Context.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  if (!loadRomFile(Context.RomPath, Context.Image, Context.RomFile, Context.WillWrite)) {
    reportRomFileProblem(Context.out(), Context.RomFile.Problem, Context.SayFileReason);
    return EditOutcome::RomUnreadable;
  }
  if (Context.KeepSource && !keepSource(Context)) return EditOutcome::NoMemory;
  if (!Context.AnyByteOrder) {
    // Read as big-endian whatever it is, as always: the lines on standard
    // output stay what they were, and standard error says why they are odd.
    const ImageByteOrder order = fileByteOrder(Context.Image);
    if (order != ImageByteOrder::BigEndian) {
      reportToStandardError(printableName(Context.RomPath) + " is a " + byteOrderName(order) +
                            " image: this command line and the dialogue take big-endian images only; the "
                            "subcommands (mapgrow info, add, ...) read all three byte orders");
    }
  }
  if (Context.AnyByteOrder) {
    // A text file or random bytes would read as a big-endian image of
    // nonsense: the subcommands take only the three orders' marks.
    if (!notCartridgeImage(Context.Image).empty()) return EditOutcome::NotCartridgeImage;
    Context.FileOrder = fileByteOrder(Context.Image);
    if (!convertToBigEndian(Context.Image, Context.FileOrder)) {
      writeLine(Context.out(), byteOrderProblem(Context.Image, Context.FileOrder));
      return EditOutcome::ByteOrderRefused;
    }
  }
  if (const EditOutcome loaded = decompressLoaded(Context); loaded != EditOutcome::Ok) return loaded;
  return useLoadedImage(Context);
}

namespace {

// Writes Image, in the file's byte order, to writtenPath().
EditOutcome writeImage(RomRun& Context, const DynamicArray& Image) {
  if (Context.RomFile.Path.empty()) Context.RomFile.Path = Context.RomPath;  // an image that was not loaded by openRom
  if (!writeRomFile(Context.RomFile, Image, Context.writtenPath())) {
    reportRomFileProblem(Context.out(), Context.RomFile.Problem, Context.SayFileReason);
    return EditOutcome::WriteFailed;
  }
  Context.Step = EditStep::Written;
  return EditOutcome::Ok;
}

}  // namespace

EditOutcome writeBack(RomRun& Context) {
  if (Context.Step != EditStep::Applied) return EditOutcome::OutOfOrder;
  // The file keeps its byte order. The image was converted from it, so it
  // converts back; the image in memory is then in the file's order.
  convertToFileOrder(Context.Image, Context.FileOrder);
  return writeImage(Context, Context.Image);
}

EditOutcome writeFinished(RomRun& Context, const FinishedEdit& Finished) {
  // makeResult leaves the edit as written, in memory.
  if (Context.Step != EditStep::Written || Finished.Image == nullptr) return EditOutcome::OutOfOrder;
  return writeImage(Context, *Finished.Image);
}

void runChecksumProgram(RomRun& Context, const char* argv_0) {
  if (Context.Step != EditStep::Written || !fixesFileTable(Context.edit().Choice)) return;
  std::cout << "\n";
  // The program beside the tool's own executable, or found on the PATH when
  // the tool was started by bare name; started directly, so no character of
  // a path can change what runs.
  const PathParts self = splitPath(argv_0 != nullptr ? argv_0 : "");
  const bool searchPath = self.Directory.empty();
  const std::string tool = self.Directory + "rn64crc" + kExecutableSuffix;
  // A path that begins with '-' is handed over as ./-... so that it cannot
  // be taken for an option.
  const std::string& path = Context.writtenPath();
  const std::string rom = (!path.empty() && path[0] == '-') ? "./" + path : path;
  const ProgramRun run = runProgram(tool, {"-u", rom}, searchPath);
  // The checksum words were written with the edit: a failure here leaves
  // them right, and is reported, not hidden.
  const std::string words = Context.ChecksumRecomputed ? "; the checksum words were already written with the edit"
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

void writeNotes(RomRun& Context, const char* argv_0) {
  if (Context.Step != EditStep::Written) return;
  const MapEdit& edit = Context.edit();
  getNotes(Context.out(), argv_0, edit.Choice, edit.Level, edit.NewMap, Context.RomPath);
  Context.Step = EditStep::Finished;
}

void writeNotesRecords(RomRun& Context, const std::vector<NotesRecord>& Records) {
  if (Context.Step != EditStep::Written) return;
  for (const NotesRecord& record : Records) {
    if (record.Edit < Context.Edits.size()) {
      Context.Edits[record.Edit].NotesProblem = appendNotesRecord(record.Folder + record.FileName, record.Text);
    }
  }
  Context.Step = EditStep::Finished;
}
