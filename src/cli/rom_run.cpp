#include "rom_run.h"

#include <algorithm>
#include <iostream>

#include "image_order.h"
#include "notes_file.h"
#include "parallel_jobs.h"
#include "paths.h"
#include "report_lines.h"
#include "spawn_program.h"

EditOutcome openRom(RomRun& Context) {
  const EditOutcome loaded = loadImageFile(Context.RomPath, Context.FileOptions, Context.File, Context.Image);
  Context.FileOrder = Context.File.Order;
  switch (loaded) {
    case EditOutcome::Ok:
      break;
    case EditOutcome::RomUnreadable:
      reportRomFileProblem(Context.out(), Context.File.Lock.Problem, Context.FileOptions.SayFileReason);
      return loaded;
    case EditOutcome::ByteOrderRefused:
      if (const std::optional<Refusal> order = byteOrderProblem(Context.Image, fileByteOrder(Context.Image))) {
        writeLine(Context.out(), refusalText(*order));
      }
      return loaded;
    default:
      return loaded;
  }
  if (!Context.FileOptions.AnyByteOrder) {
    // Read as big-endian whatever it is, as always: the lines on standard
    // output stay what they were, and standard error says why they are odd.
    const ImageByteOrder order = fileByteOrder(Context.Image);
    if (order != ImageByteOrder::BigEndian) {
      reportToStandardError(printableName(Context.RomPath) + " is a " + byteOrderName(order) +
                            " image: this command line and the dialogue take big-endian images only; the "
                            "subcommands (mapgrow info, add, ...) read all three byte orders");
    }
  }
  if (const EditOutcome decompressed =
          decompressLoaded(Context, Context.Compressed, Context.FileOptions, Context.RomPath);
      decompressed != EditOutcome::Ok)
    return decompressed;
  return checkLoadedImage(Context.Image, Context.out());
}

namespace {

// Writes Image, in the file's byte order, to writtenPath().
EditOutcome writeImage(RomRun& Context, const DynamicArray& Image) {
  // An image that was not loaded by openRom is written as the ROM's.
  if (Context.File.Lock.Path.empty()) Context.File.Lock.Path = Context.RomPath;
  if (!writeStoredImage(Context.File, Image, Context.writtenPath())) {
    reportRomFileProblem(Context.out(), Context.File.Lock.Problem, Context.FileOptions.SayFileReason);
    return EditOutcome::WriteFailed;
  }
  return EditOutcome::Ok;
}

}  // namespace

EditOutcome writeBack(RomRun& Context) {
  // The file keeps its byte order. The image was converted from it, so it
  // converts back; the image in memory is then in the file's order.
  convertToFileOrder(Context.Image, Context.FileOrder);
  return writeImage(Context, Context.Image);
}

EditOutcome writeFinished(RomRun& Context, const FinishedEdit& Finished) {
  // makeResult leaves the image in the file's byte order, ready to write.
  if (!Finished.InFileOrder || Finished.Image == nullptr) return EditOutcome::OutOfOrder;
  return writeImage(Context, *Finished.Image);
}

void runChecksumProgram(RomRun& Context, const char* Argv0) {
  if (!fixesFileTable(Context.edit().Choice)) return;
  std::cout << "\n";
  // The program beside the tool's own executable, or found on the PATH when
  // the tool was started by bare name; started directly, so no character of
  // a path can change what runs.
  const PathParts self = splitPath(Argv0 != nullptr ? Argv0 : "");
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

void writeNotes(RomRun& Context, const char* Argv0) {
  const MapEdit& edit = Context.edit();
  getNotes(Context.out(), Argv0, edit.Choice, edit.Level, edit.NewMap, Context.RomPath);
}

void writeNotesRecords(RomRun& Context, const std::vector<NotesRecord>& Records) {
  for (const NotesRecord& record : Records) {
    if (record.Edit < Context.Edits.size()) {
      Context.Edits[record.Edit].NotesProblem =
          refusalText(appendNotesRecord(record.Folder + record.FileName, record.Text));
    }
  }
}

RunResult withEdit(const std::string& RomPath, const std::string& OutputPath, bool WillWrite,
                   const std::function<RunResult(RomRun&)>& Body) {
  RomRun context;
  context.RomPath = RomPath;
  context.OutputPath = OutputPath;
  context.FileOptions.TakeLock = WillWrite;
  // A run that makes a patch or shows a dry run from the ROM must not make
  // it from a ROM an interrupted edit left torn; the looks say so instead.
  context.FileOptions.Pending = WillWrite ? PendingJournal::Say : PendingJournal::Refuse;
  context.FileOptions.AnyByteOrder = true;
  context.FileOptions.AcceptCompressed = true;
  // A refusal names the file and the reason in the subcommands' own words.
  context.FileOptions.SayFileReason = false;
  context.edit().Choice.Verbose = ANSWER_NO;
  return Body(context);
}
