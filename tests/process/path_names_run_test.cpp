// Folders and ROMs named with the characters a Windows file name may hold
// that mean something elsewhere: blanks, '&', '^', '%', '!', quotes,
// brackets, ';', ',', '=' and letters outside ASCII. End to end: the tool
// takes such a path from its command line and from the dialogue, the
// checksum program receives it unchanged (no command interpreter sees it),
// and the notes file lands beside the tool. These run on the Linux build
// and, through the launcher, on the Windows build.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using e2e::echo;
using e2e::hx;
using e2e::Workspace;
using testing_support::fileExists;
using testing_support::readText;
using testing_support::runProcess;

const std::string kFolder = "Zo\xC3\xAB's ROMs (100% & ^more); \xC3\xB1 !x! =y,z";
const std::string kRom = "m\xC3\xAF rom & ^ %PATH% (1); 'x' \xE6\x97\xA5.z64";

// Names in a directory that look like the tool's temporary copies.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".mapgrow-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The image a finder-placed run that adds three actors to map 0 of scene 5
// leaves, with the file table entry rewritten and the checksum words that
// go with it.
std::vector<uint8_t> afterThreeActors(const romgen::Rom& rom) {
  const auto& map = rom.Scenes.at(5).Maps[0];
  const std::vector<uint8_t> newActor = {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0c};
  std::vector<uint8_t> added;
  for (int k = 0; k < 3; ++k) added.insert(added.end(), newActor.begin(), newActor.end());
  const uint32_t x = rom.DataEnd + 0x10;
  const auto newMap =
      e2e::expectedNewMap(rom.Image, {map.Start, map.End, map.Main.ActorList, 2, 16, map.Main.ActorCommand, added, x});
  return e2e::expectedImage(rom, 5, 0, newMap, x, true);
}

TEST(PathNames, FileTableRunWithTheRealChecksumProgram) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image, /*standInChecksum=*/false, kRom, kFolder);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "3", "-f"};
  const auto result = ws.command(args);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err.find("mapgrow:"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.substr(0, echo(args).size()), echo(args)) << "the line is echoed as given";
  // The real checksum program ran and printed its one line.
  EXPECT_NE(result.out.find("\nrn64crc: CIC "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 14), "\n\nSUCCESS! :D\n") << result.out;

  EXPECT_TRUE(ws.romBytes() == afterThreeActors(rom)) << "the ROM file is not as the run must leave it";
  const auto check = runProcess({ws.file("rn64crc" + e2e::exeSuffix()), ws.rom()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find(": match\n"), std::string::npos) << check.out;

  EXPECT_EQ(readText(ws.file("Scene5_Map0.dat")).find("\nStart Offset : 0x" + hx(rom.DataEnd + 0x10) + "\n"), 0u)
      << "the notes go beside the tool";
  EXPECT_TRUE(leftovers(ws.dir()).empty());
}

TEST(PathNames, TheChecksumProgramReceivesThePathUnchanged) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image, /*standInChecksum=*/true, kRom, kFolder);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "3", "-f"};
  const auto result = ws.command(args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, echo(args) + "\nrn64crc stand-in\n\nSUCCESS! :D\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readText(ws.file("rn64crc.args")), "-u\n" + ws.rom() + "\n");
  EXPECT_TRUE(ws.romBytes() == afterThreeActors(rom));
  EXPECT_TRUE(fileExists(ws.file("Scene5_Map0.dat")));

  // A checksum program that fails is reported, by the name the tool gave
  // it (the ROM already carries its checksum words).
  ASSERT_TRUE(romgen::saveImage(ws.rom(), rom.Image));
  ws.standInExitsWith(3);
  const auto failed = ws.command(args);
  EXPECT_EQ(failed.exitCode, 0);
  EXPECT_EQ(failed.out, echo(args) + "\nrn64crc stand-in\n\nSUCCESS! :D\n");
  EXPECT_EQ(failed.err, "mapgrow: " + ws.besideTool("rn64crc" + e2e::exeSuffix()) +
                            " failed with exit status 3; the checksum words were already written with the edit\n");
  EXPECT_EQ(readText(ws.file("rn64crc.args")), "-u\n" + ws.rom() + "\n");
  EXPECT_TRUE(ws.romBytes() == afterThreeActors(rom));
}

TEST(PathNames, TheDialogueTakesTheNameFromItsInput) {
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image, /*standInChecksum=*/true, kRom, kFolder);
  const auto result = ws.talk("n\n1\n" + ws.rom() + "\n5\n0\nn\n3\nn\ny\n");
  EXPECT_EQ(result.exitCode, 0);
  const std::string end =
      "Do you want to fix the file table pointers if possible? (y / n) : "
      "\nrn64crc stand-in\n\nSUCCESS! :D\n";
  ASSERT_GE(result.out.size(), end.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end);
  EXPECT_EQ(readText(ws.file("rn64crc.args")), "-u\n" + ws.rom() + "\n");
  EXPECT_TRUE(ws.romBytes() == afterThreeActors(rom));
  EXPECT_TRUE(fileExists(ws.file("Scene5_Map0.dat")));
}

TEST(PathNames, AReadOnlyRomIsRefusedAndKept) {
  // Windows refuses to write a file marked read-only whoever asks (wine
  // shows a file without write permission as one); on Linux root may write
  // any file, and fault_injection_run_test shows the case as another user.
  if (geteuid() == 0 && testing_support::toolLauncher().empty()) GTEST_SKIP() << "root may write any file";
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image, /*standInChecksum=*/true, kRom, kFolder);
  std::filesystem::permissions(ws.rom(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  const std::vector<std::string> args = {"-r", ws.rom(), "-s", "5", "-m", "0", "-A", "3", "-f"};
  const auto cli = ws.command(args);
  EXPECT_EQ(cli.exitCode, 255);
  EXPECT_EQ(cli.out, echo(args) + "Error opening ROM!\n");

  const auto talk = ws.talk("n\n1\n" + ws.rom() + "\n5\n0\nn\n3\nn\ny\n");
  const std::string tail =
      "Do you want to fix the file table pointers if possible? (y / n) : "
      "Error opening ROM!\nError injecting BUFFER into ROM!\n";
  ASSERT_GE(talk.out.size(), tail.size()) << talk.out;
  EXPECT_EQ(talk.out.substr(talk.out.size() - tail.size()), tail);

  EXPECT_TRUE(ws.romBytes() == rom.Image) << "the ROM changed";
  EXPECT_TRUE(leftovers(ws.dir()).empty());
  EXPECT_FALSE(fileExists(ws.file("rn64crc.args"))) << "the checksum program ran";
  EXPECT_FALSE(fileExists(ws.file("Scene5_Map0.dat")));
}

TEST(TextLineEnds, FollowThePlatform) {
  // Windows programs end their lines with CR LF, on the console and in the
  // notes file; elsewhere a line ends with LF alone.
  const romgen::Rom rom = romgen::build(e2e::fixtureSpec());
  Workspace ws(rom.Image);
  const auto result = ws.talk("y\n1\n" + ws.rom() + "\n5\n0\nn\n3\nn\ny\n");
  ASSERT_EQ(result.exitCode, 0);
  const std::vector<uint8_t> notes = romgen::loadImage(ws.file("Scene5_Map0.dat"));
  const bool windows = e2e::exeSuffix() == ".exe";
  for (const auto& [what, text] : {std::pair<const char*, std::string>{"console", result.rawOut},
                                   {"notes file", std::string(notes.begin(), notes.end())}}) {
    SCOPED_TRACE(what);
    size_t lines = 0, crlf = 0, cr = 0;
    for (size_t n = 0; n < text.size(); ++n) {
      lines += text[n] == '\n';
      crlf += text[n] == '\n' && n > 0 && text[n - 1] == '\r';
      cr += text[n] == '\r';
    }
    EXPECT_GT(lines, 5u);
    EXPECT_EQ(crlf, windows ? lines : 0u);
    EXPECT_EQ(cr, crlf) << "a CR stands only before a LF";
  }
}

}  // namespace
