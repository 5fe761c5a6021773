// The one place that knows the order of an edit. A front end makes an Edit
// over its run objects and calls the steps below in order, asking its
// questions in between; each step returns one outcome and refuses to run out
// of order. The front end only maps outcomes to its own texts and ending.
//
//   openRom | useLoadedImage
//   chooseScene -> chooseMap -> [readAlternateHeaders] -> chooseHeader | chooseMainHeader
//   chooseContent -> buildNewMap -> placeAt | placeByFinder
//   applyEdit -> writeBack -> [runChecksumProgram] -> writeNotes | writeNotesBesideRom
//
// Nothing changes the image before applyEdit, and every check the apply
// needs (the placement guard, the walks of the pointer repair) has passed by
// the end of placement: after applyEdit nothing can refuse. The ROM file is
// touched only by writeBack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"
#include "map_placement.h"
#include "rom_file.h"
#include "rom_space.h"
#include "run_records.h"

enum class EditOutcome {
  Ok,
  RomUnreadable,       // the ROM could not be loaded: E.RomFile.Problem says why (printed)
  RomTooSmall,         // shorter than the tables (its line printed)
  SceneOutOfRange,     // not 0 to 109
  MapOutOfRange,       // not 0 to the map count - 1
  NoAlternateHeaders,  // the map has no accepted alternate header
  HeaderOutOfRange,    // not -1 to the header count - 1
  OutsideImage,        // a stage met a structure outside the image (its line printed)
  AmountOutOfRange,    // negative, or the list would pass 255 entries
  NoActorList,         // the header has no actor list command
  NoObjectList,        // the header has no object list command
  ListRefused,         // the list stage refused: a repeated object, a damaged map (its line printed)
  NoMemory,            // the new list or map could not be allocated
  OffsetOutOfRange,    // 0, above 0x40000000, or the new map would not end inside the image
  OffsetOverwrites,    // the placement guard: the new map would overwrite Edit::Overwritten
  NoRoom,              // the finder found no place (its lines printed); Overwritten set when the guard refused it
  WriteFailed,         // the write-back failed: E.RomFile.Problem says why (printed)
  OutOfOrder,          // a step called before the one it follows (a front end's mistake)
};

// Where an edit stands: each step moves it one place on.
enum class EditStep {
  Empty,
  Loaded,
  SceneChosen,
  MapChosen,
  HeaderChosen,
  ContentChosen,
  Built,
  Placed,
  Applied,
  Written,
  Finished,
};

struct Edit {
  Edit(DynamicArray& Image, DynamicArray& List, DynamicArray& Map, Selection& Choices, LevelInfo& Level,
       std::string& RomPath)
      : BUFFER(Image), LIST_BUFFER(List), MAP_BUFFER(Map), Choice(Choices), TEMP(Level), FileName(RomPath) {}

  // The run's objects, owned by the front end.
  DynamicArray& BUFFER;
  DynamicArray& LIST_BUFFER;
  DynamicArray& MAP_BUFFER;
  Selection& Choice;
  LevelInfo& TEMP;
  std::string& FileName;

  // Where the edited image is written; empty: over FileName.
  std::string OutputPath;

  // The ROM file. A run that will write (WillWrite, set before openRom)
  // holds the ROM's lock from openRom to writeBack, so that two runs never
  // edit one ROM at once; a run that only reads (a look, a dry run) sets it
  // false and takes no lock. RomFile.Problem says why openRom or writeBack
  // failed (RomFile.Problem.Kind Busy: another run is editing the ROM).
  // Both print the compatible texts on standard output; with SayFileReason
  // also "mapgrow: <file>: <reason>" on standard error (a front end that
  // reports RomFile.Problem in its own words sets it false).
  bool WillWrite = true;
  bool SayFileReason = true;
  RomFileLock RomFile;

  EditStep Step = EditStep::Empty;
  // The edited header as the command lines number it: -1 the main header.
  int32_t Header = -1;
  // The alternate header list's outcome, once read (it is read at most once).
  bool AlternateHeadersRead = false;
  EditOutcome AlternateHeaders = EditOutcome::Ok;

  // What is added: the new object numbers (objects), or the new actor
  // entries, 16 bytes each in ROM order (actors; empty: the placeholder).
  // Set by the front end before buildNewMap.
  std::vector<uint16_t> Objects;
  std::vector<uint8_t> Actors;

  // What the placement guard refused: the range the new map would have
  // overwritten, and the offset it was refused at.
  bool HasOverwritten = false;
  OccupiedRange Overwritten;
  uint32_t OverwriteOffset = 0;

  // The apply: its pointer writes, and the checksum words before and after.
  RepairPlan Repair;
  Checksum OldChecksum{};
  Checksum NewChecksum{};
  bool ChecksumRecomputed = false;
};

// Loads FileName into the image (locked when E.WillWrite) and checks that it
// holds the fixed tables.
EditOutcome openRom(Edit& E);

// The same for an image that is already in the buffer (an edit in memory).
EditOutcome useLoadedImage(Edit& E);

// Scene lookup for a scene number 0 to 109.
EditOutcome chooseScene(Edit& E, int32_t Scene);

// A map number of the chosen scene.
EditOutcome chooseMap(Edit& E, int32_t Map);

// Reads the map's alternate header list (once; later calls give the first
// outcome): Ok, NoAlternateHeaders or OutsideImage. Callable once the map is
// chosen, and until the header is.
EditOutcome readAlternateHeaders(Edit& E);

// The header to edit by number: -1 the main header, 0 and up the alternate
// headers (whose list must have been read), then the header scan.
EditOutcome chooseHeader(Edit& E, int32_t Header);

// The main header, without reading the alternate header list, then the
// header scan.
EditOutcome chooseMainHeader(Edit& E);

// Whether the chosen header has the list that the procedure grows: Ok,
// NoActorList or NoObjectList. Changes nothing.
EditOutcome headerListOutcome(const Edit& E, int32_t ProcedureType);

// What to add: the procedure and the amount. The amount is tested first,
// then that the header has the list.
EditOutcome chooseContent(Edit& E, int32_t ProcedureType, int32_t Add);

// Builds the enlarged list and the new map in their buffers, from E.Objects
// or E.Actors (which must hold the amount's entries when given).
EditOutcome buildNewMap(Edit& E);

// Places the new map at the user's offset, or where the free-space finder
// says. Both pass the placement guard and check the pointer repair's walks.
EditOutcome placeAt(Edit& E, uint32_t Offset);
EditOutcome placeByFinder(Edit& E);

// The apply: moves the map, repairs the pointers (and the file table entry
// when FixFileTable), and recomputes the checksum words when the file table
// is fixed or the edit changed a byte they cover.
EditOutcome applyEdit(Edit& E, bool FixFileTable);

// The guard's refusal in words: "the new map (0x1A0 bytes at 0xBB08D0) would
// overwrite scene 12 (0xBB0800-0xBB1200)". Only when HasOverwritten.
std::string overwriteRefusal(const Edit& E);

// Writes the edited image over FileName (or to OutputPath); over FileName
// only while it is still the file openRom read. The ROM's lock is released.
EditOutcome writeBack(Edit& E);

// Runs the companion checksum program on the written ROM, as the compatible
// front ends do when the file table was fixed: a line feed, the program's own
// output, a line feed; a program that cannot start or fails gives one line
// on standard error.
void runChecksumProgram(Edit& E, const char* argv_0);

// Appends the notes record beside the executable.
void writeNotes(Edit& E, const char* argv_0);

// Appends the notes record beside the written ROM (FileName, or OutputPath),
// named after it, with the ROM's file name, the UTC time and the added actor
// entries (E.Actors).
void writeNotesBesideRom(Edit& E);
