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
  None,     // nothing at the journal's name
  Good,     // a whole journal of this ROM, in Journal
  Foreign,  // something else at that name (a link, a file that is no journal
            // of ours, or one that does not fit this ROM): Why; left alone
};

// Reads the journal at Path beside a ROM file of RomSize bytes. Only a plain
// file (no link) that begins with the journal's magic, names sizes that fit
// the ROM (journalForeignReason) and is no larger than a journal of those
// sizes is read, and only up to that bound; it must then decode whole.
JournalFound readJournal(const std::string& Path, uint64_t RomSize, RollbackJournal& Journal, std::string& Why) {
  const journal_file::Kind kind = journal_file::kindAt(Path, Why);
  if (kind == journal_file::Kind::None) return JournalFound::None;
  if (kind != journal_file::Kind::Plain) return JournalFound::Foreign;
  const Handle file = journal_file::openPlainToRead(Path, Why);
  if (file == -1) return JournalFound::Foreign;
  const auto foreign = [&](const std::string& Reason) {
    letGo(file);
    if (!Reason.empty()) Why = Reason;
    return JournalFound::Foreign;
  };
  uint64_t size = 0;
  if (!journal_file::sizeOf(file, size, Why)) return foreign("");
  uint8_t head[kJournalHeadBytes] = {};
  const size_t headSize = static_cast<size_t>(std::min<uint64_t>(size, sizeof head));
  if (!journal_file::readAt(file, 0, head, headSize, Why)) return foreign("");
  if (const std::optional<Refusal> why = journalHeadProblem(head, headSize, size, RomSize)) {
    return foreign(refusalText(*why));
  }
  DynamicArray bytes(static_cast<unsigned>(size));
  if (bytes.getAddress() == nullptr) return foreign("not enough memory for its " + std::to_string(size) + " bytes");
  if (!journal_file::readAt(file, 0, bytes.getAddress(), size, Why)) return foreign("");
  letGo(file);
  bool badCrc = false;
  const std::optional<Refusal> bad = decodeJournal(bytes.getAddress(), static_cast<size_t>(size), Journal, badCrc);
  if (!bad) return JournalFound::Good;
  Why = refusalText(*bad);
  return JournalFound::Foreign;
}

// Brings File back to the old size, writes the journal's old bytes back
// into it, then flushes it.
bool rollBack(Handle File, const RollbackJournal& Journal, std::string& Error) {
  // The old size first: every old range lies inside it, so the file is
  // never at a size between the two that a later run would take for
  // another file's.
  if (!journal_file::setSize(File, Journal.OldSize, Error)) return false;
  for (const JournalRange& range : Journal.Ranges) {
    if (!journal_file::writeAt(File, range.Offset, range.Old.data(), range.Old.size(), Error)) return false;
  }
  return journal_file::flush(File, Error);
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
  if (!journal_file::publishNew(journalPath, bytes.data(), bytes.size(), error)) {
    letGo(rom);
    fail(Problem, RomFileFailure::Write,
         "no rollback journal can be made beside it (" + shownJournal + ": " + error +
             "); nothing was written: write the edited image elsewhere with --output");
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

  // A growth takes the new size first and a cut comes last, so that the
  // file is only ever at its old or its new size; in between, only what
  // changes is written.
  bool ok = true;
  if (journal.NewSize > journal.OldSize) ok = journal_file::setSize(rom, journal.NewSize, error);
  for (const WriteRange& range : rangesToWrite(journal)) {
    ok = ok && journal_file::writeAt(rom, range.Offset, Image.getAddress() + range.Offset, range.Length, error);
  }
  if (ok && journal.NewSize < journal.OldSize) ok = journal_file::setSize(rom, journal.NewSize, error);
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
  std::string why;
  if (journal_file::kindAt(journalPath, why) == journal_file::Kind::None) return true;
  std::string error;
  const Handle rom = journal_file::openForUpdate(Path, error);
  uint64_t size = 0;
  if (rom == -1 || !journal_file::sizeOf(rom, size, error)) {
    letGo(rom);
    fail(Problem, RomFileFailure::Open,
         "it cannot be put back from its rollback journal " + shownJournal + " (" + error + ")");
    return false;
  }
  RollbackJournal journal;
  if (readJournal(journalPath, size, journal, why) != JournalFound::Good) {
    // Not one of this tool's journals of this ROM: it is no one's to remove.
    letGo(rom);
    fail(Problem, RomFileFailure::Open,
         "its rollback journal " + shownJournal + " cannot be used (" + why +
             "); nothing was changed: move the journal away to edit this ROM");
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

bool journalLiesBeside(const std::string& Path) {
  std::string ignored;
  return journal_file::kindAt(journalPathOf(Path), ignored) != journal_file::Kind::None;
}
