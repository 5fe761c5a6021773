// How a step of an edit ended: Ok, or what stopped it. The front ends word
// each outcome with the edit's state; a refusal (refusal.h) carries it.
#pragma once

enum class EditOutcome {
  Ok,
  RomUnreadable,       // the ROM could not be loaded: the run's file problem says why (printed)
  RomTooSmall,         // shorter than the tables (its line printed)
  ByteOrderRefused,    // a byte-swapped image of odd size, a little-endian one not a multiple of 4
  NotCartridgeImage,   // its first word is none of the three byte orders' marks (the subcommands)
  SceneOutOfRange,     // not 0 to 109
  MapOutOfRange,       // not 0 to the map count - 1
  NoAlternateHeaders,  // the map has no accepted alternate header
  HeaderOutOfRange,    // not -1 to the header count - 1
  OutsideImage,        // a stage met a structure outside the image (its line printed)
  AmountOutOfRange,    // negative, or the list would pass 255 entries
  NoList,              // the header has no command of the list kind of Choice.ProcedureType
  ListRefused,         // the list stage refused: a repeated object, a damaged map (its line printed)
  NoMemory,            // the new list or map could not be allocated
  OffsetOutOfRange,    // 0, above 0x40000000, or the new map would not end inside the image
  OffsetOverwrites,    // the placement guard: the new map would overwrite MapEdit::Overwritten
  NoRoom,              // the finder found no place (its lines printed); Overwritten set when the guard refused it
  WriteFailed,         // the write-back failed: the run's file problem says why (printed)
  OutOfOrder,          // a step called before the one it follows (a front end's mistake)
  Undecodable,         // a compressed image whose files cannot be decompressed (its line printed)
  NoRoomStored,        // the edited files cannot be compressed back like the image read (its line printed)
};
