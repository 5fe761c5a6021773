#include "rom_journal.h"

#include <algorithm>
#include <vector>

#include "report_lines.h"
#include "rollback_journal.h"

namespace {

using journal_file::Handle;

void fail(RomFileProblem& Problem, RomFileFailure Kind, const std::string& Reason) {
  Problem.Kind = Kind;
  Problem.Reason = Reason;
}

// Closes a file whose close can no longer change the result.
void letGo(Handle File) {
  std::string ignored;
  if (File != -1) journal_file::closeFile(File, ignored);
}

enum class JournalFound {
  None,      // no journal beside the ROM
  Good,      // a whole journal, in Journal
  CutShort,  // one cut short while it was written: the ROM was not changed yet
  Unusable,  // one that cannot be read, or is larger than any journal: Why
};

// Reads the journal at Path, within the bound a journal of the sizes it
// names can take.
JournalFound readJournal(const std::string& Path, RollbackJournal& Journal, std::string& Why) {
  if (!journal_file::exists(Path)) return JournalFound::None;
  const Handle file = journal_file::openForUpdate(Path, Why);
  if (file == -1) return JournalFound::Unusable;
  uint64_t size = 0;
  if (!journal_file::sizeOf(file, size, Why)) {
    letGo(file);
    return JournalFound::Unusable;
  }
  // The two sizes it names bound the rest; a header that does not even
  // begin as a journal's was never finished.
  uint8_t head[24] = {};
  if (size < kJournalFixedBytes) {
    letGo(file);
    return JournalFound::CutShort;
  }
  if (!journal_file::readAt(file, 0, head, sizeof head, Why)) {
    letGo(file);
    return JournalFound::Unusable;
  }
  uint64_t oldSize = 0;
  for (int k = 8; k < 16; ++k) oldSize = (oldSize << 8) | head[k];
  if (!beginsAsJournal(head, sizeof head)) {
    letGo(file);
    return JournalFound::CutShort;
  }
  if (oldSize > kJournalMaxImageSize || size > journalSizeBound(oldSize) || size > UINT32_MAX) {
    letGo(file);
    Why = "it is " + std::to_string(size) + " bytes, more than a journal of a " + std::to_string(oldSize) +
          "-byte ROM can be";
    return JournalFound::Unusable;
  }
  DynamicArray bytes(static_cast<unsigned>(size));
  if (bytes.getAddress() == nullptr) {
    letGo(file);
    Why = "not enough memory for its " + std::to_string(size) + " bytes";
    return JournalFound::Unusable;
  }
  const bool read = journal_file::readAt(file, 0, bytes.getAddress(), size, Why);
  letGo(file);
  if (!read) return JournalFound::Unusable;
  bool badCrc = false;
  if (decodeJournal(bytes.getAddress(), static_cast<size_t>(size), Journal, badCrc, Why)) return JournalFound::Good;
  return badCrc ? JournalFound::CutShort : JournalFound::Unusable;
}

// Writes the journal's old bytes back into File and cuts it to the old
// size, then flushes it.
bool rollBack(Handle File, const RollbackJournal& Journal, std::string& Error) {
  for (const JournalRange& range : Journal.Ranges) {
    if (!journal_file::writeAt(File, range.Offset, range.Old.data(), range.Old.size(), Error)) return false;
  }
  return journal_file::setSize(File, Journal.OldSize, Error) && journal_file::flush(File, Error);
}

// The journal of writing Image over File (OldSize bytes), from what the
// file holds now, under the lock. The file is compared with the image a
// window at a time, through a read-only view of the window where one can be
// made (it copies nothing), else read into a buffer; then the old bytes of
// each range that differs are read. The file is never held whole beside the
// image. (A file cut short by a process that ignores the lock while a window
// is viewed ends the run by a signal, before the journal or the ROM is
// written: the ROM is as it was.)
bool journalOfFile(Handle File, uint64_t OldSize, const DynamicArray& Image, RollbackJournal& Journal,
                   std::string& Error) {
  constexpr uint64_t kWindow = uint64_t{1} << 20;
  static_assert(kWindow % journal_file::kViewAlignment == 0);
  std::vector<uint8_t> block;
  std::vector<WriteRange> spans;
  const uint64_t both = std::min<uint64_t>(OldSize, Image.getSIZE());
  for (uint64_t at = 0; at < both; at += kWindow) {
    const uint64_t length = std::min(kWindow, both - at);
    const uint8_t* old = journal_file::mapView(File, at, length);
    const bool viewed = old != nullptr;
    if (!viewed) {
      block.resize(static_cast<size_t>(std::min(kWindow, both)));
      if (!journal_file::readAt(File, at, block.data(), length, Error)) return false;
      old = block.data();
    }
    addChangedSpans(spans, at, old, Image.getAddress() + at, static_cast<size_t>(length));
    if (viewed) journal_file::unmapView(old, length);
  }
  addCutTail(spans, OldSize, Image.getSIZE());
  Journal = RollbackJournal{};
  Journal.OldSize = OldSize;
  Journal.NewSize = Image.getSIZE();
  for (const WriteRange& span : spans) {
    Journal.Ranges.push_back({span.Offset, std::vector<uint8_t>(static_cast<size_t>(span.Length))});
    if (!journal_file::readAt(File, span.Offset, Journal.Ranges.back().Old.data(), span.Length, Error)) return false;
  }
  return true;
}

// Removes the journal once the ROM is what it says, and flushes its folder.
bool removeJournal(const std::string& Path, std::string& Error) {
  if (!journal_file::removeFile(Path, Error) && !Error.empty()) return false;
  journal_file::flushFolderOf(Path);
  return true;
}

}  // namespace

std::string journalPathOf(const std::string& Path) { return Path + ".mapgrow-journal"; }

bool writeUnderJournal(const std::string& Given, const std::string& Target, const DynamicArray& Image,
                       RomFileProblem& Problem) {
  const std::string journalPath = journalPathOf(Given);
  const std::string shownJournal = printableName(journalPath);
  std::string error;
  const Handle rom = journal_file::openForUpdate(Target, error);
  if (rom == -1) {
    fail(Problem, RomFileFailure::Open, error);
    return false;
  }
  uint64_t oldSize = 0;
  if (!journal_file::sizeOf(rom, oldSize, error)) {
    letGo(rom);
    fail(Problem, RomFileFailure::Write, error);
    return false;
  }
  if (oldSize > kJournalMaxImageSize) {
    letGo(rom);
    fail(Problem, RomFileFailure::TooLarge, "the file is 4 GiB or larger");
    return false;
  }
  // What the file holds now, under the lock: the journal keeps what the
  // write changes.
  RollbackJournal journal;
  if (!journalOfFile(rom, oldSize, Image, journal, error)) {
    letGo(rom);
    fail(Problem, RomFileFailure::Read, error);
    return false;
  }
  if (journal.Ranges.empty() && journal.NewSize == journal.OldSize) {
    // Nothing changes: nothing is written.
    if (journal_file::closeFile(rom, error)) return true;
    fail(Problem, RomFileFailure::Write, error);
    return false;
  }

  // The journal, whole and flushed with its folder, before any byte of the
  // ROM changes.
  const std::vector<uint8_t> bytes = encodeJournal(journal);
  const Handle file = journal_file::createNew(journalPath, error);
  if (file == -1) {
    letGo(rom);
    fail(Problem, RomFileFailure::Write,
         "no rollback journal can be made beside it (" + shownJournal + ": " + error +
             "); nothing was written: write the edited image elsewhere with --output");
    return false;
  }
  bool ok = journal_file::writeAt(file, 0, bytes.data(), bytes.size(), error) && journal_file::flush(file, error);
  ok = journal_file::closeFile(file, error) && ok;
  if (!ok) {
    std::string ignored;
    removeJournal(journalPath, ignored);
    letGo(rom);
    fail(Problem, RomFileFailure::Write,
         "its rollback journal " + shownJournal + " could not be written (" + error + "); nothing was written");
    return false;
  }
  journal_file::flushFolderOf(journalPath);

  // The space the growth needs, taken before the first byte changes, so that
  // a full disk is a refusal.
  if (journal.NewSize > journal.OldSize) {
    bool noSpace = false;
    if (!journal_file::reserve(rom, journal.NewSize, noSpace, error)) {
      std::string ignored;
      removeJournal(journalPath, ignored);
      letGo(rom);
      fail(Problem, RomFileFailure::Write,
           (noSpace ? "the disk has no room for the " + std::to_string(journal.NewSize - journal.OldSize) +
                          " bytes the image grows by"
                    : error) +
               "; nothing was written");
      return false;
    }
  }

  // Only what changes, then the new size.
  for (const WriteRange& range : rangesToWrite(journal)) {
    ok = ok && journal_file::writeAt(rom, range.Offset, Image.getAddress() + range.Offset, range.Length, error);
  }
  if (ok && journal.NewSize != journal.OldSize) ok = journal_file::setSize(rom, journal.NewSize, error);
  ok = ok && journal_file::flush(rom, error);
  if (!ok) {
    // Undone at once from the journal in memory; the journal on disk stays
    // only when that fails too.
    std::string undo;
    const bool restored = rollBack(rom, journal, undo);
    letGo(rom);
    if (restored && removeJournal(journalPath, undo)) {
      fail(Problem, RomFileFailure::Write, error + "; the ROM was put back as it was from its rollback journal");
    } else {
      fail(Problem, RomFileFailure::Write,
           error + "; the ROM could not be put back (" + undo + "): its rollback journal " + shownJournal +
               " puts it back on the next run that edits it");
    }
    return false;
  }
  ok = journal_file::closeFile(rom, error);
  std::string removal;
  if (!removeJournal(journalPath, removal)) {
    fail(Problem, RomFileFailure::Write,
         "the edit was written, but its rollback journal " + shownJournal + " could not be removed (" + removal +
             "): remove it, or the next run that edits the ROM puts it back as it was before this edit");
    return false;
  }
  if (!ok) fail(Problem, RomFileFailure::Write, error);
  return ok;
}

bool recoverFromJournal(const std::string& Path, RomFileProblem& Problem) {
  const std::string journalPath = journalPathOf(Path);
  const std::string shownJournal = printableName(journalPath);
  RollbackJournal journal;
  std::string why;
  const JournalFound found = readJournal(journalPath, journal, why);
  if (found == JournalFound::None) return true;
  if (found == JournalFound::CutShort) {
    std::string error;
    if (!removeJournal(journalPath, error)) {
      fail(Problem, RomFileFailure::Open,
           "the rollback journal " + shownJournal + " of an edit that never began cannot be removed (" + error + ")");
      return false;
    }
    reportToStandardError("removed " + shownJournal +
                          ", the rollback journal of an edit interrupted before it changed " + printableName(Path));
    return true;
  }
  const std::string keep = "; nothing was changed: move the journal away to edit this ROM";
  if (found == JournalFound::Unusable) {
    fail(Problem, RomFileFailure::Open,
         "its rollback journal " + shownJournal + " cannot be used (" + why + ")" + keep);
    return false;
  }
  std::string error;
  const Handle rom = journal_file::openForUpdate(Path, error);
  uint64_t size = 0;
  if (rom == -1 || !journal_file::sizeOf(rom, size, error)) {
    letGo(rom);
    fail(Problem, RomFileFailure::Open,
         "it cannot be put back from its rollback journal " + shownJournal + " (" + error + ")");
    return false;
  }
  // An interrupted write leaves the file between its old and its new size;
  // any other size is another file's.
  if (size < std::min(journal.OldSize, journal.NewSize) || size > std::max(journal.OldSize, journal.NewSize)) {
    letGo(rom);
    fail(Problem, RomFileFailure::Open,
         "its rollback journal " + shownJournal + " is of a write from " + std::to_string(journal.OldSize) + " to " +
             std::to_string(journal.NewSize) + " bytes, and the ROM is " + std::to_string(size) + " bytes" + keep);
    return false;
  }
  const bool restored = rollBack(rom, journal, error);
  const bool closed = journal_file::closeFile(rom, error);
  if (!restored || !closed || !removeJournal(journalPath, error)) {
    fail(Problem, RomFileFailure::Write,
         "it could not be put back from its rollback journal " + shownJournal + " (" + error + ")");
    return false;
  }
  reportToStandardError(printableName(Path) + " was put back as it was before an interrupted edit, from its journal " +
                        shownJournal);
  return true;
}

void sayIfEditPending(const std::string& Path) {
  const std::string journalPath = journalPathOf(Path);
  RollbackJournal journal;
  std::string why;
  if (readJournal(journalPath, journal, why) != JournalFound::Good) return;
  reportToStandardError(printableName(Path) + ": an interrupted edit is pending (" + printableName(journalPath) +
                        "); the next run that edits this ROM puts it back as it was before that edit");
}
