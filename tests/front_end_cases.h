// The runs of the dialogue and of the positional command line that the
// in-process tests (edge/front_ends_test) and the tests of the built program
// (process/dialogue_run_test, process/cli_run_test) both hold the tool to: one
// table of answers or arguments and of the exact text they must give, so
// that the two cannot drift apart. All run on fixtureSpec()'s image.
//
// Placeholders: "{ROM}" in a dialogue's answers is the ROM's path; in the
// expected text "{NOTES}" is the path the notes record is written to and
// "{CHECKSUM}" what the checksum program prints: the built program shows
// the stand-in's line there, while in-process the program writes to the
// process's own standard output, outside the run's console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"

namespace front_end_cases {

using e2e::hx;
using e2e::px;

// Returns Text with each Mark exchanged for With. Text is taken by value, so the caller's template
// stays unchanged and can be filled again with another path. Mark must not be empty: find would
// report an empty one at each position and the loop would not end.
inline std::string replaced(std::string Text, const std::string& Mark, const std::string& With) {
  // The search resumes after the inserted text, so a Mark inside With is left alone and cannot
  // make the loop run forever: putting "x{ROM}" for "{ROM}" in "a{ROM}b" gives "ax{ROM}b" and
  // stops.
  for (std::string::size_type at = Text.find(Mark); at != std::string::npos; at = Text.find(Mark, at + With.size())) {
    Text.replace(at, Mark.size(), With);
  }
  return Text;
}

// Fills in the ROM's path only; "{NOTES}" and "{CHECKSUM}" stay in the text until they are
// replaced by calls of their own.
inline std::string withRom(const std::string& Text, const std::string& Rom) { return replaced(Text, "{ROM}", Rom); }

// The answers come from standard input and are not echoed, so the expected text holds prompts and
// messages only, and one prompt runs straight into the next.
inline const std::string kDetail = "Do you want the program's output to be detailed? (y / n) : ";
inline const std::string kMenu =
    "\n--------------\nProcedure Type\n--------------\n1 -- Actor Adding\n2 -- Object Adding\n"
    "--------------\n\nChoice : ";
// The opening once the first two answers are accepted; it is the same for actors and objects. It
// is built from the two strings above when the program starts, so it must stay defined after them.
inline const std::string kOpening = kDetail + kMenu + "ROM : ";

// One run of the dialogue. The tables fill it by position, so a new or moved field means changing
// each row.
struct DialogueRun {
  const char* Name;
  std::string Answers;     // the ROM path is put in where "{ROM}" stands
  std::string Transcript;  // the whole standard output
};

// Every refusal of the dialogue: each prints its message and ends with exit
// code 0, the ROM and the notes file untouched.
inline std::vector<DialogueRun> dialogueRefusals(const romgen::Rom& Rom) {
  // The prompts passed by a run that picks a map of scene 5 and reaches the alternate header
  // question. The range 0-1 comes from that scene's two maps in fixtureSpec(); rows on scenes 0
  // and 7 spell out their own range.
  const std::string sel = "Scene Number : Map Number (0-1) : Alternate Header? (y / n) : ";
  // Each row's answers stop at the refused one, and its transcript at the message for it, so a new
  // question in the dialogue shifts the text of the rows that get past it. Map 0 of scene 5 starts
  // with 2 actors: 254 more make 256, past what the command's one count byte holds, and 2147483647
  // more would overflow a signed 32-bit sum. Scene 0 has no maps, so its range, the count less
  // one, reads "0--1". "1a" and "0x1A" are the same object number.
  return {
      {"detail answer not y or n", "x\n", kDetail + "Invalid Choice!\n"},
      {"no answer at all", "", kDetail + "Invalid Choice!\n"},
      {"procedure 3", "y\n3\n", kDetail + kMenu + "Invalid Procedure Type!\n"},
      {"procedure not a number", "n\nactors\n", kDetail + kMenu + "Invalid Procedure Type!\n"},
      {"scene -1", "n\n1\n{ROM}\n-1\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"scene 110", "n\n1\n{ROM}\n110\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"scene not a number", "n\n1\n{ROM}\nfive\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"input ends at the scene", "n\n1\n{ROM}\n", kOpening + "Scene Number : Invalid Scene Number!\n"},
      {"map equal to the map count", "n\n1\n{ROM}\n5\n2\n",
       kOpening + "Scene Number : Map Number (0-1) : Invalid Map Number!\n"},
      {"map -1", "n\n1\n{ROM}\n5\n-1\n", kOpening + "Scene Number : Map Number (0-1) : Invalid Map Number!\n"},
      {"scene without maps offers none", "n\n1\n{ROM}\n0\n0\n",
       kOpening + "Scene Number : Map Number (0--1) : Invalid Map Number!\n"},
      {"alternate header answer not y or n", "n\n1\n{ROM}\n5\n0\nq\n", kOpening + sel + "Invalid choice!\n"},
      {"no alternate headers", "n\n1\n{ROM}\n7\n0\ny\n",
       kOpening + "Scene Number : Map Number (0-0) : Alternate Header? (y / n) : "
                  "No alternate headers seem to exist!\n"},
      {"header -2", "n\n1\n{ROM}\n5\n0\ny\n-2\n", kOpening + sel + "Alternate Header (0-0) : Invalid Header Number!\n"},
      {"header equal to the header count", "n\n1\n{ROM}\n5\n0\ny\n1\n",
       kOpening + sel + "Alternate Header (0-0) : Invalid Header Number!\n"},
      {"actors on a header without an actor list", "n\n1\n{ROM}\n5\n1\ny\n0\n",
       kOpening + sel + "Alternate Header (0-0) : 0x01 Command Not Found!\n"},
      {"objects on a header without an object list", "n\n2\n{ROM}\n5\n1\nn\n",
       kDetail + kMenu + "ROM : " + sel + "0x0B Command Not Found!\n"},
      {"negative amount", "n\n1\n{ROM}\n5\n0\nn\n-1\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"amount past 255", "n\n1\n{ROM}\n5\n0\nn\n254\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"amount that overflows", "n\n1\n{ROM}\n5\n0\nn\n2147483647\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"amount not a number", "n\n1\n{ROM}\n5\n0\nn\nthree\n",
       kOpening + sel + "How many actors would you like to add? : Invalid Amount!\n"},
      {"object number not a number", "n\n2\n{ROM}\n5\n0\nn\n1\nzz\n",
       kDetail + kMenu + "ROM : " + sel +
           "How many objects would you like to add? : Object #1 (Hexidecimal) : Invalid Object Number!\n"},
      {"object number given twice", "n\n2\n{ROM}\n5\n0\nn\n2\n1a\n0x1A\n",
       kDetail + kMenu + "ROM : " + sel +
           "How many objects would you like to add? : Object #1 (Hexidecimal) : Object #2 (Hexidecimal) : "
           "There seems to be a repeat of object 0x1a!\n"},
      {"object already in the list", "n\n2\n{ROM}\n5\n0\nn\n1\n3\n",
       kDetail + kMenu + "ROM : " + sel +
           "How many objects would you like to add? : Object #1 (Hexidecimal) : "
           "There seems to be a repeat of object 0x3!\n"},
      {"placement answer not y or n", "n\n1\n{ROM}\n5\n0\nn\n1\nmaybe\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : Invalid Choice!\n"},
      {"offset 0", "n\n1\n{ROM}\n5\n0\nn\n1\ny\n0\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : Invalid Injection Offset!\n"},
      {"offset above 0x40000000", "n\n1\n{ROM}\n5\n0\nn\n1\ny\n40000001\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : Invalid Injection Offset!\n"},
      {"offset where the map does not fit",
       "n\n1\n{ROM}\n5\n0\nn\n1\ny\n" + hx(uint32_t(Rom.Image.size() - 0x10)) + "\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : Invalid Injection Offset!\n"},
      {"file table answer not y or n", "n\n1\n{ROM}\n5\n0\nn\n1\ny\n" + hx(Rom.DataEnd + 0x100) + "\nx\n",
       kOpening + sel +
           "How many actors would you like to add? : "
           "Would you like to manually define an injection offset? (y / n) : "
           "Map Injection Offset (Hexidecimal) : \n"
           "Do you want to fix the file table pointers if possible? (y / n) : Invalid Choice!\n"},
  };
}

// The detailed transcript up to and including the header choice, for the
// main header of map 0 of scene 5.
inline std::string detailedSelection(const romgen::Rom& Rom, bool AlternateList) {
  // Offsets come from Rom, but the counts and ranges below are written out as fixtureSpec() has
  // them: 2 maps, 1 alternate header, 2 actors and 1 object. A change to that plan must be made
  // here too.
  const auto& scene = Rom.Scenes.at(5);
  const auto& map = scene.Maps[0];
  std::string t = kDetail + kMenu + "ROM : \n";
  t += "Scene Number : ";
  t += "Scene Table Entry Offset : 0xba0c14\n";
  t += "Scene 5 Starting Offset : " + px(scene.Start) + "\n";
  t += "Scene 5 Ending Offset : " + px(scene.End) + "\n\n";
  t += "------------\nScene Header\n------------\n";
  // The rows are read from the image as it was built, so they show the headers before the edit;
  // headerRows stops at the end command and leaves it out.
  t += e2e::headerRows(Rom.Image, scene.Start);
  t += "------------\n\nNumber of Maps : 2\nPointer to Maps : " + px(scene.MapList) + "\n\n";
  t += "Map Number (0-1) : Alternate Header? (y / n) : ";
  // AlternateList adds the list printed when the alternate header question is answered with y. The
  // text after it still describes the main header, so it fits only a run that then comes back to
  // the main header, not one that picks header 0.
  if (AlternateList) {
    t += "\n-----------------\nAlternate Headers\n-----------------\n";
    t += px(map.Alternates[0].Offset) + "\n";
    t += "-----------------\nNumber of Alternate Headers: 1\n\n";
    t += "Alternate Header (0-0) : ";
  }
  t += "Map 0 Starting Offset : " + px(map.Start) + "\n";
  t += "Map 0 Ending Offset : " + px(map.End) + "\n";
  // Zero stands bare here, as px would give it, while the notes record writes the same offset as
  // 0x0.
  t += "Map 0 Header Offset : 0\n\n";
  t += "----------------\nMap Header 0\n----------------\n";
  t += e2e::headerRows(Rom.Image, map.Start);
  t += "----------------\nNumber of Actors : 2\nNumber of Objects : 1\n";
  t += "Pointer to Actor List : " + px(map.Main.ActorList) + "\n";
  t += "Pointer to Object List : " + px(map.Main.ObjectList) + "\n\n";
  return t;
}

// A whole detailed run: three actors on the main header of map 0 of scene
// 5, the finder's place, the file table fixed.
struct FullDialogueRun {
  // Still holds "{ROM}"; the caller puts the path in before feeding it to the tool.
  std::string Answers;
  // Still holds "{NOTES}" and "{CHECKSUM}", which depend on where and how the test runs the tool.
  std::string Transcript;
  std::vector<uint8_t> Image;  // the ROM file afterwards
  std::string Notes;           // the record appended to Scene5_Map0.dat
};

// Works out the new map once and takes the rest from it: the list rows and sizes in the
// transcript, the image afterwards and the offsets in the notes. The three expectations therefore
// agree with each other, and a change to the added actors or to the place needs making only once.
inline FullDialogueRun detailedActorRun(const romgen::Rom& Rom) {
  const auto& scene = Rom.Scenes.at(5);
  const auto& map = scene.Maps[0];
  // Three new actors after the two old ones; the finder puts the map just
  // past the last file in the ROM.
  const std::vector<uint8_t> newActor = {0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0c};
  std::vector<uint8_t> added;
  for (int k = 0; k < 3; ++k) added.insert(added.end(), newActor.begin(), newActor.end());
  const uint32_t mapSize = map.End - map.Start;
  const uint32_t x = Rom.DataEnd + 0x10;
  // The 2 and 16 are the old list's entry count and entry size. The 48 added bytes make 3 entries,
  // so the command's count becomes 5, and the map grows by the whole new list of 5 * 16 = 80
  // bytes, since the old list is cleared but its space stays in the map.
  const auto newMap =
      e2e::expectedNewMap(Rom.Image, {map.Start, map.End, map.Main.ActorList, 2, 16, map.Main.ActorCommand, added, x});
  const uint32_t n = static_cast<uint32_t>(newMap.size());

  std::string t = detailedSelection(Rom, false);
  t += "How many actors would you like to add? : ";
  t += "New amount of actors : 5\n\n--------------\nNew Actor List\n--------------\n\n";
  // The new list begins where the old map ended, so entry e lies at mapSize + 16 * e: entries 0
  // and 1 are the old actors, 2 to 4 the added ones.
  for (uint32_t e = 0; e < 5; ++e) t += e2e::row(newMap, mapSize + 16 * e, 16);
  t += "--------------\n\n";
  // The last four numbers are the pointer 0x03000000 | mapSize, byte by byte. Its third-lowest
  // byte is written as a fixed 0, so the line holds only while the old map is smaller than 0x10000
  // bytes: a size of 0x1A0 would show as "3 0 1 a0". The blank before the line feed is part of the
  // output.
  t += "New 0x01 Command : 1 5 0 0 3 0 " + hx((mapSize >> 8) & 0xff) + " " + hx(mapSize & 0xff) + " \n";
  t += "Pointer to New Actor List : " + px(mapSize) + "\n";
  t += "New Map Size : " + px(n) + "\n\n";
  t += "Would you like to manually define an injection offset? (y / n) : ";
  // These lines appear because the placement question is answered with n, which leaves the place
  // to the finder.
  t += "Scanning through scene table for free space...\n"
       "Scanning through map files referenced by scenes for free space...\n"
       "Scanning through actor table for free space...\n"
       "Scanning through the object table for free space...\n"
       "Scanning through the general file table for free space...\n";
  t += "Automated Injection Offset : " + px(x) + "\n\n";
  t += "Do you want to fix the file table pointers if possible? (y / n) : ";
  t += "Fixing map pointers in scene file at " + px(scene.Start + scene.MapList) + "...\n";
  t += "Fixing map pointers in alternate headers within the scene file...\n";
  // The file's number counts from 1 but its entry's address from index 0: index 10 is shown as
  // file #11 at 0x12F70 + 160 = 0x13010.
  t += "Fixing map pointers for file #" + std::to_string(map.FileTableIndex + 1) + " in file table at " +
       px(0x12F70 + 16 * map.FileTableIndex) + "...\n";
  t += "Fixing ROM CRC...\n\n{CHECKSUM}\n";
  t += "Writing useful information to {NOTES}\n";
  t += "SUCCESS! :D\n";

  // The record opens with a line feed, which sets it off from what the notes file already holds.
  // The end offset is one past the map's last byte. The 0x20 bytes freed inside the map are the
  // old list, 2 actors of 16 bytes.
  const std::string notes = "\nStart Offset : 0x" + hx(x) + "\nEnd Offset : 0x" + hx(x + n) +
                            "\nHeader Offset in Map : 0x0\n"
                            "Freed 0x" +
                            hx(mapSize) + " bytes  of space at 0x" + hx(map.Start) +
                            " in the full ROM.\n"
                            "Freed 0x20 bytes of space in the map file at 0x" +
                            hx(map.Main.ActorList) +
                            " away from the start of the map\n"
                            "REMINDER : All new actors added to the map are the \"Magenta Flame Actor\" by default...\n"
                            "Actor # 0x0008... Variable # 0x000C...\n";
  // The answers in order: detailed output, actors, the ROM, scene 5, map 0, no alternate header, 3
  // actors, no manual offset, fix the file table. The last one is why expectedImage is told to
  // rewrite the file table entry.
  return {"y\n1\n{ROM}\n5\n0\nn\n3\nn\ny\n", t, e2e::expectedImage(Rom, 5, 0, newMap, x, true), notes};
}

// One run of the positional command line. Input and Err default to empty, so rows that read
// nothing and print no error end at ChangesRom.
struct CommandLineRun {
  const char* Name;
  std::vector<std::string> Args;  // after the tool's path; "R" stands for the ROM's path
  std::string Out;                // after the echo line
  // A result of -1 is therefore seen as exit status 255 from the built program.
  int Result;                     // cmdLine's result; the process's exit status is its low byte
  bool ChangesRom;                // and appends a notes record
  std::string Input = "";         // on standard input: the object numbers
  std::string Err = "";           // the whole standard error
};

inline std::vector<CommandLineRun> commandLineRuns(const romgen::Rom& Rom) {
  // Only 16 bytes are left before the image's end, too few for the map. Like the offset below it
  // is hexadecimal without a prefix.
  const std::string noFit = hx(static_cast<uint32_t>(Rom.Image.size() - 0x10));
  const std::string free = hx(Rom.DataEnd + 0x100);
  // The two prompts stand on one line because the numbers read from standard input are not echoed.
  const std::string objects = "Object #1 (Hexidecimal) : Object #2 (Hexidecimal) : ";
  // Out and Result are separate expectations: a query gives its count in both, but a run that
  // fails at a later option may already have printed a count, as "not -m" prints 2 and results in
  // -1. The amounts sit on the limit: 2 actors and 253 more make 255 and pass, 254 more do not.
  // 4294967299 is 2^32 + 3, which would pass for 3 if cut to 32 bits. Header -1 means the main
  // header, but is refused on a map without alternate headers. The checksum line is expected only
  // in rows with -f.
  return {
      {"not -r",
       {"x"},
       "",
       -1,
       false,
       "",
       "mapgrow: 'x' is not a command (info, room, add, remove, set, apply, check, patch, decompress, compress); see "
       "mapgrow --help\n"},
      {"ROM alone", {"-r", "R"}, "", -1, false},
      {"case matters",
       {"-R", "R", "-s", "5"},
       "",
       -1,
       false,
       "",
       "mapgrow: '-R' is not a command (info, room, add, remove, set, apply, check, patch, decompress, compress); see "
       "mapgrow --help\n"},
      {"-rom counts as -r", {"-rom", "R", "-s", "5"}, "2\n", 2, false},
      {"map count", {"-r", "R", "-s", "5"}, "2\n", 2, false},
      {"map count, junk after", {"-r", "R", "-s", "5", "junk"}, "2\n", 2, false},
      {"not -m", {"-r", "R", "-s", "5", "-x", "0"}, "2\n", -1, false},
      {"not -s", {"-r", "R", "-x", "5"}, "", -1, false},
      {"scene 110", {"-r", "R", "-s", "110"}, "", -1, false},
      {"scene -1", {"-r", "R", "-s", "-1"}, "", -1, false},
      {"scene 0 has no maps", {"-r", "R", "-s", "0"}, "0\n", 0, false},
      {"alternate header count", {"-r", "R", "-s", "5", "-m", "0"}, "1\n", 1, false},
      {"no alternate headers", {"-r", "R", "-s", "7", "-m", "0"}, "0\n", 0, false},
      {"map equal to the count", {"-r", "R", "-s", "5", "-m", "2"}, "", -1, false},
      {"map -1", {"-r", "R", "-s", "5", "-m", "-1"}, "", -1, false},
      {"actor count of the main header", {"-r", "R", "-s", "5", "-m", "0", "-a"}, "2\n", 2, false},
      {"object count of the main header", {"-r", "R", "-s", "5", "-m", "0", "-o"}, "1\n", 1, false},
      {"object count of header 0", {"-r", "R", "-s", "5", "-m", "0", "-h", "0", "-o"}, "2\n", 2, false},
      {"actor count of header 0", {"-r", "R", "-s", "5", "-m", "0", "-h", "0", "-a"}, "1\n", 1, false},
      {"main header by -h -1", {"-r", "R", "-s", "5", "-m", "0", "-h", "-1", "-a"}, "2\n", 2, false},
      {"header past the last", {"-r", "R", "-s", "5", "-m", "0", "-h", "1", "-a"}, "", -1, false},
      {"-h -1 on a map without alternate headers", {"-r", "R", "-s", "7", "-m", "0", "-h", "-1", "-a"}, "", -1, false},
      {"other text at position 9", {"-r", "R", "-s", "5", "-m", "0", "-h", "0", "-x"}, "1\n", -1, false},
      {"-h with nothing after it", {"-r", "R", "-s", "5", "-m", "0", "-h"}, "1\n", -1, false},
      {"nothing after the header number", {"-r", "R", "-s", "5", "-m", "0", "-h", "0"}, "1\n", -1, false},
      {"-A without an amount", {"-r", "R", "-s", "5", "-m", "0", "-A"}, "1\n", -1, false},
      {"-O without an amount", {"-r", "R", "-s", "5", "-m", "0", "-O"}, "1\n", -1, false},
      {"amount past 255", {"-r", "R", "-s", "5", "-m", "0", "-A", "254"}, "", -1, false},
      {"amount exactly to 255", {"-r", "R", "-s", "5", "-m", "0", "-A", "253", "-i", free}, "SUCCESS! :D\n", 0, true},
      {"negative amount", {"-r", "R", "-s", "5", "-m", "0", "-A", "-1"}, "", -1, false},
      {"amount wider than 32 bits", {"-r", "R", "-s", "5", "-m", "0", "-A", "4294967299"}, "", -1, false},
      {"-i without an offset", {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-i"}, "", -1, false},
      {"-i then a wrong option", {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-i", free, "-x"}, "", -1, false},
      {"offset 0", {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-i", "0"}, "", -1, false},
      {"offset above 0x40000000", {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-i", "40000001"}, "", -1, false},
      {"offset where the map does not fit", {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-i", noFit}, "", -1, false},
      {"wrong option at position 11", {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-x"}, "", -1, false},
      {"full run with the finder", {"-r", "R", "-s", "5", "-m", "0", "-A", "3"}, "SUCCESS! :D\n", 0, true},
      {"-f alone", {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-f"}, "\n{CHECKSUM}\nSUCCESS! :D\n", 0, true},
      {"-i with -f",
       {"-r", "R", "-s", "5", "-m", "0", "-A", "3", "-i", free, "-f"},
       "\n{CHECKSUM}\nSUCCESS! :D\n",
       0,
       true},
      {"-A 0 still rebuilds", {"-r", "R", "-s", "5", "-m", "1", "-A", "0"}, "SUCCESS! :D\n", 0, true},
      {"actors on a header without an actor list",
       {"-r", "R", "-s", "5", "-m", "1", "-h", "0", "-A", "1"},
       "",
       -1,
       false,
       "",
       "mapgrow: header 0 of map 1 of scene 5 has no actor list\n"},
      {"objects on a header without an object list",
       {"-r", "R", "-s", "5", "-m", "1", "-O", "1"},
       "",
       -1,
       false,
       "",
       "mapgrow: header -1 of map 1 of scene 5 has no object list\n"},
      {"object numbers from standard input",
       {"-r", "R", "-s", "5", "-m", "0", "-O", "2"},
       objects + "SUCCESS! :D\n",
       0,
       true,
       "1a\n0x0102\n"},
      {"object number repeated",
       {"-r", "R", "-s", "5", "-m", "0", "-O", "3"},
       objects + "Object #3 (Hexidecimal) : There seems to be a repeat of object 0x20!\n",
       -1,
       false,
       "20\n21\n20\n"},
      {"input ends before the last object number",
       {"-r", "R", "-s", "5", "-m", "0", "-O", "2"},
       objects,
       -1,
       false,
       "20\n"},
  };
}

}  // namespace front_end_cases
