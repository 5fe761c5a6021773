// Files a hostile or careless user put where a run writes or looks: links
// and files at the notes record's name, files at the rollback journal's
// name that are no journal of this ROM, and names that look like a
// temporary copy. One table: each case plants its files beside the sample,
// runs one command, and checks that nothing was written where it must not
// be and nothing planted was deleted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "e2e_support.h"
#include "rollback_journal.h"

namespace {

using e2e::sample;
using e2e::Workspace;
using testing_support::fileExists;
using testing_support::ProcessResult;
using testing_support::readText;
using testing_support::writeText;

// A plain run names its notes record after the ROM file plus the scene and map edited, so a plant
// at this name meets the record of any edit of map 0 of scene 5. The compatible form writes
// Scene5_Map0.dat without the ROM's name, and its case plants that name instead.
const char* const kRecord = "rom.z64.Scene5_Map0.dat";
const char* const kJournal = "rom.z64.mapgrow-journal";

// The arguments with "R" the ROM and "{DIR}/" the workspace's folder.
std::vector<std::string> expanded(const Workspace& ws, const std::vector<std::string>& args) {
  std::vector<std::string> out = e2e::expand(ws, args);
  for (std::string& a : out) {
    // Only a leading "{DIR}/" counts: rfind from position 0 can match nowhere else. The six
    // characters are cut off and ws.file puts the rest in the workspace's folder, so
    // "{DIR}/in.z64" becomes that folder's in.z64.
    if (a.rfind("{DIR}/", 0) == 0) a = ws.file(a.substr(6));
  }
  return out;
}

// Target is stored in the link as given, so a bare name such as "rom.z64" resolves beside the
// link, not in the test's working directory, and it need not exist. This function hides the POSIX
// call of the same name inside the namespace, which is why the hard link case writes ::link.
void link(const std::string& Target, const std::string& Name) {
  ASSERT_EQ(symlink(Target.c_str(), Name.c_str()), 0) << Name;
}

void saveBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  ASSERT_TRUE(romgen::saveImage(Path, Bytes)) << Path;
}

// A whole journal with a good CRC-32 and no ranges, naming the two sizes.
std::vector<uint8_t> journalNaming(uint64_t OldSize, uint64_t NewSize) {
  // The journal is sound in itself, so a case that saves it unaltered is refused for the sizes it
  // names or for where it lies, not for damage.
  RollbackJournal journal;
  journal.OldSize = OldSize;
  journal.NewSize = NewSize;
  return encodeJournal(journal);
}

// lstat measures the name itself, so a link gives its own small size and not its target's. A
// missing name gives 0, the same as an empty file.
uint64_t sizeOf(const std::string& Path) {
  struct stat info {};
  return lstat(Path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// stat would follow the link and report the file it names; lstat also finds a link whose target
// does not exist.
bool isLink(const std::string& Path) {
  struct stat info {};
  return lstat(Path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Kept and Added are compared byte for byte in the loop below; Other skips that comparison, for
// cases where the ROM was renamed or edited through the compatible form.
enum class RomAfter { Kept, Added, Other };

// This edit also makes the reference image that RomAfter::Added stands for, so a case expecting
// Added has to make the same edit, whatever else it passes.
const std::vector<std::string> kAdd = {"add", "R", "--scene", "5", "--map", "0", "--actors", "1"};

TEST(PlantedFiles, NothingIsWrittenThroughThemAndNothingOfThemIsDeleted) {
  const uint64_t romSize = sample().Image.size();
  // The sample as a plain add leaves it, without its notes record.
  Workspace edited(sample().Image);
  // The reference comes from a workspace with nothing planted in it. Comparing whole images later
  // relies on the same edit of the same sample giving the same bytes.
  ASSERT_EQ(edited.command(expanded(edited, kAdd)).exitCode, 0);
  const std::vector<uint8_t> added = edited.romBytes();

  const struct Case {
    const char* Name;
    std::function<void(const Workspace&)> Plant;
    std::vector<std::string> Args;
    int Exit;         // check exits with 2 when it cannot read the ROM
    std::string Err;  // found in standard error, with "{DIR}/" the folder
    // The ROM afterwards: as it was, as the plain add leaves it, or left to
    // Then.
    RomAfter Rom;
    // Runs last, after the checks common to all cases; nullptr means the case has nothing more to
    // check.
    std::function<void(const Workspace&, const ProcessResult&)> Then;
    // Plants a Linux symbolic link, which wine follows itself: the Windows
    // build sees the file it names and no reparse point.
    bool LinuxLink = false;
  } cases[] = {
      // --- the notes record
      {"the record is a symbolic link to the ROM", [](const Workspace& ws) { link("rom.z64", ws.file(kRecord)); }, kAdd,
       1, "the notes record \"{DIR}/rom.z64.Scene5_Map0.dat\" is the ROM itself; nothing was written", RomAfter::Kept,
       [](const Workspace& ws, const ProcessResult&) { EXPECT_TRUE(isLink(ws.file(kRecord))); }, true},
      {"the record is a hard link to the ROM",
       [](const Workspace& ws) { ASSERT_EQ(::link(ws.rom().c_str(), ws.file(kRecord).c_str()), 0); }, kAdd, 1,
       "the notes record \"{DIR}/rom.z64.Scene5_Map0.dat\" is the ROM itself", RomAfter::Kept, nullptr},
      {"the ROM is named like the record of its output",
       [](const Workspace& ws) { ASSERT_EQ(rename(ws.rom().c_str(), ws.file("in.z64.Scene5_Map0.dat").c_str()), 0); },
       {"add", "{DIR}/in.z64.Scene5_Map0.dat", "--scene", "5", "--map", "0", "--actors", "1", "--output",
        "{DIR}/in.z64"},
       1,
       "the notes record \"{DIR}/in.z64.Scene5_Map0.dat\" is the ROM itself",
       RomAfter::Other,
       [romSize](const Workspace& ws, const ProcessResult&) {
         // A refused run must not leave an output behind, and the input must not have grown by a
         // record's text. The input was renamed in Plant, so it is looked up here by its new name
         // and the case uses RomAfter::Other.
         EXPECT_FALSE(fileExists(ws.file("in.z64")));
         EXPECT_EQ(sizeOf(ws.file("in.z64.Scene5_Map0.dat")), romSize);
       }},
      {"the record is the names table",
       [](const Workspace& ws) { writeText(ws.file(kRecord), "actor 10 Lantern\n"); },
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--names", "{DIR}/rom.z64.Scene5_Map0.dat"},
       1,
       "the notes record \"{DIR}/rom.z64.Scene5_Map0.dat\" is the names table itself",
       RomAfter::Kept,
       [](const Workspace& ws, const ProcessResult&) { EXPECT_EQ(readText(ws.file(kRecord)), "actor 10 Lantern\n"); }},
      {"the record is the plan",
       [](const Workspace& ws) {
         // The plan edits map 0 of scene 5, so the record of its own run would carry the plan's
         // file name.
         writeText(ws.file(kRecord), R"({"edits": [{"add": {"scene": 5, "map": 0, "placeholders": 1}}]})");
       },
       {"apply", "R", "{DIR}/rom.z64.Scene5_Map0.dat"},
       1,
       "the notes record \"{DIR}/rom.z64.Scene5_Map0.dat\" is the plan itself",
       RomAfter::Kept,
       nullptr},
      {"the record is a symbolic link to another file",
       [](const Workspace& ws) {
         // The edit still succeeds here: a record that cannot be written is reported but does not
         // undo the change to the ROM. The victim's text shows whether the record went through the
         // link.
         writeText(ws.file("victim.txt"), "keep\n");
         link("victim.txt", ws.file(kRecord));
       },
       kAdd, 0, "could not write the notes file {DIR}/rom.z64.Scene5_Map0.dat: is a symbolic link", RomAfter::Added,
       [](const Workspace& ws, const ProcessResult&) { EXPECT_EQ(readText(ws.file("victim.txt")), "keep\n"); }, true},
      {"the record is a symbolic link to nothing", [](const Workspace& ws) { link("made.txt", ws.file(kRecord)); },
       kAdd, 0, "could not write the notes file {DIR}/rom.z64.Scene5_Map0.dat: is a symbolic link", RomAfter::Added,
       [](const Workspace& ws, const ProcessResult&) { EXPECT_FALSE(fileExists(ws.file("made.txt"))); }, true},
      {"the record is a symbolic link to a device", [](const Workspace& ws) { link("/dev/zero", ws.file(kRecord)); },
       kAdd, 0, "is a symbolic link", RomAfter::Added, nullptr, true},
      {"the compatible form passes a record that is the ROM over without a word",
       [](const Workspace& ws) { link("rom.z64", ws.file("Scene5_Map0.dat")); },
       {"-r", "R", "-s", "5", "-m", "0", "-A", "1"},
       0,
       "",
       RomAfter::Other,
       [romSize](const Workspace& ws, const ProcessResult& r) {
         EXPECT_EQ(r.err, "");
         EXPECT_NE(r.out.find("SUCCESS!"), std::string::npos) << r.out;
         // This add leaves the image's size as it was, so a larger ROM would mean that the
         // record's text had been appended through the link.
         EXPECT_EQ(sizeOf(ws.rom()), romSize) << "the record was appended to the ROM";
         EXPECT_TRUE(isLink(ws.file("Scene5_Map0.dat")));
       }},

      // --- the journal's name
      {"a journal naming an old size of 0",
       [romSize](const Workspace& ws) { saveBytes(ws.file(kJournal), journalNaming(0, romSize)); }, kAdd, 1,
       "it names a size of 0 bytes, shorter than any image", RomAfter::Kept, nullptr},
      {"a journal naming a size of 4 GiB",
       [romSize](const Workspace& ws) { saveBytes(ws.file(kJournal), journalNaming(0xFFFFFFFF, romSize)); },
       {"check", "R", "--fix-file-table"},
       2,
       "it names a size of 4294967295 bytes, larger than 67108864",
       RomAfter::Kept,
       nullptr},
      {"a journal of sizes the ROM has neither of",
       [romSize](const Workspace& ws) {
         // A journal names the image's size before and after its run. With the ROM at romSize,
         // neither romSize + 0x1000 nor romSize + 0x2000 fits it.
         saveBytes(ws.file(kJournal), journalNaming(romSize + 0x1000, romSize + 0x2000));
       },
       kAdd, 1, "and the ROM is " + std::to_string(romSize) + " bytes", RomAfter::Kept, nullptr},
      {"a journal cut short",
       [romSize](const Workspace& ws) {
         // The old size matches the ROM, so the missing last byte is what makes this journal
         // unusable.
         std::vector<uint8_t> bytes = journalNaming(romSize, romSize + 16);
         bytes.pop_back();
         saveBytes(ws.file(kJournal), bytes);
       },
       kAdd, 1, "its rollback journal {DIR}/rom.z64.mapgrow-journal cannot be used", RomAfter::Kept, nullptr},
      {"an image at the journal's name",
       [](const Workspace& ws) { saveBytes(ws.file(kJournal), sample().Image); },
       {"check", "R", "--fix-file-table"},
       2,
       "it does not begin as a journal of this program does",
       RomAfter::Kept,
       [romSize](const Workspace& ws, const ProcessResult&) { EXPECT_EQ(sizeOf(ws.file(kJournal)), romSize); }},
      {"a symbolic link to a good journal at the journal's name",
       [romSize](const Workspace& ws) {
         // Both sizes match the ROM and the journal is whole, which leaves the link as the reason
         // for the refusal.
         saveBytes(ws.file("elsewhere"), journalNaming(romSize, romSize));
         link("elsewhere", ws.file(kJournal));
       },
       kAdd, 1, "cannot be used (is a symbolic link)", RomAfter::Kept,
       [](const Workspace& ws, const ProcessResult&) {
         EXPECT_TRUE(isLink(ws.file(kJournal)));
         EXPECT_TRUE(fileExists(ws.file("elsewhere")));
       }, true},
      {"a 4 GiB file at the journal's name, looked at",
       [](const Workspace& ws) {
         // truncate extends the short journal with zeros to 0xFFFFFFFF bytes, one short of 4 GiB,
         // without the test writing them. The command only reads, so it warns and exits with 0
         // where an edit would be refused.
         std::vector<uint8_t> head = journalNaming(0xFFFFFFFF, 0xFFFFFFFF);
         saveBytes(ws.file(kJournal), head);
         ASSERT_EQ(truncate(ws.file(kJournal).c_str(), 0xFFFFFFFF), 0);
       },
       {"info", "R"},
       0,
       "{DIR}/rom.z64: a journal lies beside it ({DIR}/rom.z64.mapgrow-journal): what is shown",
       RomAfter::Kept,
       nullptr},

      // --- names like a temporary copy's
      {"names like a temporary copy's are named, not deleted",
       [](const Workspace& ws) {
         writeText(ws.file(".rom.z64.mapgrow-backup"), "mine\n");
         writeText(ws.file(".rom.z64.mapgrow-notes1"), "mine too\n");
       },
       {"add", "R", "--scene", "5", "--map", "0", "--actors", "1", "--json"},
       0,
       "{DIR}/.rom.z64.mapgrow-backup has the name of a temporary copy a killed run may have left; it was left as it "
       "is",
       RomAfter::Added,
       [](const Workspace& ws, const ProcessResult& r) {
         EXPECT_EQ(readText(ws.file(".rom.z64.mapgrow-backup")), "mine\n");
         EXPECT_EQ(readText(ws.file(".rom.z64.mapgrow-notes1")), "mine too\n");
         // Err holds the message for the first planted name only, so the second is looked for
         // here. Both belong on standard error, since standard output carries the JSON.
         EXPECT_NE(r.err.find(".rom.z64.mapgrow-notes1 has the name of a temporary copy"), std::string::npos);
         EXPECT_EQ(r.out.find(".mapgrow-"), std::string::npos) << "the JSON names them: " << r.out;
       }},
  };
  // The cases of Linux symbolic links are the Linux build's.
  const bool launcher = !testing_support::toolLauncher().empty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (launcher && c.LinuxLink) continue;
    Workspace ws(sample().Image);
    c.Plant(ws);
    // An ASSERT inside Plant or its helpers returns only from that function. Without this check
    // the command would run on a half-planted folder; with it the whole test ends, later cases
    // included.
    if (::testing::Test::HasFatalFailure()) return;
    // Only a regular file under 4096 bytes is kept for comparison. That avoids loading the 4 GiB
    // file, and leaves links and the planted ROM image to their cases' own checks.
    const std::vector<uint8_t> journalBefore =
        fileExists(ws.file(kJournal)) && !isLink(ws.file(kJournal)) && sizeOf(ws.file(kJournal)) < 4096
            ? romgen::loadImage(ws.file(kJournal))
            : std::vector<uint8_t>{};
    const bool hadJournal = isLink(ws.file(kJournal)) || fileExists(ws.file(kJournal));
    const ProcessResult r = ws.command(expanded(ws, c.Args));
    EXPECT_EQ(r.exitCode, c.Exit) << r.err;
    // The folder as the arguments gave it, or, under wine, as the Windows
    // build names a file it found itself.
    const auto inFolder = [&](const std::string& Folder) {
      std::string err = c.Err;
      // The search resumes behind the inserted folder, so its text is never scanned again and the
      // loop ends. Folder brings its own closing slash: with "/tmp/w/", "{DIR}/in.z64" becomes
      // "/tmp/w/in.z64".
      for (size_t at = err.find("{DIR}/"); at != std::string::npos; at = err.find("{DIR}/", at + Folder.size())) {
        err.replace(at, 6, Folder);
      }
      return err;
    };
    const std::string given = inFolder(ws.dir() + "/");
    const std::string seen = inFolder(e2e::asToolSees(ws.dir() + "/"));
    // Either spelling will do, but one spelling has to hold throughout: a message that names the
    // folder twice in two different forms matches neither string.
    EXPECT_TRUE(r.err.find(given) != std::string::npos || r.err.find(seen) != std::string::npos)
        << r.err << "\nhas neither\n" << given << "\nnor\n" << seen;
    if (c.Rom != RomAfter::Other) {
      EXPECT_TRUE(ws.romBytes() == (c.Rom == RomAfter::Added ? added : sample().Image))
          << "the ROM is not as it must be";
    }
    // A planted journal stays where it is, as it was.
    EXPECT_EQ(isLink(ws.file(kJournal)) || fileExists(ws.file(kJournal)), hadJournal);
    // Empty means there was no journal, or one that was not loaded above; its presence has already
    // been compared with hadJournal.
    if (!journalBefore.empty()) {
      EXPECT_TRUE(romgen::loadImage(ws.file(kJournal)) == journalBefore);
    }
    if (c.Then) c.Then(ws, r);
  }
}

}  // namespace
