// Finding the chosen scene and map and reading their headers.
//
// The ROM is untrusted: no stage reads outside the image. A stage that meets
// a structure lying outside it prints one line saying what and where
// (reportOutsideImage) and returns kOutsideImage; the run then ends without
// writing anything. These stages only read the image.
#pragma once

#include <cstdint>
#include <ostream>

#include "list_kinds.h"
#include "rom_layout.h"
#include "run_records.h"
#include "stage_result.h"

// Each stage below is the StageResult function the pipeline calls (Done,
// NotFound, OutsideImage), and, under the name the edit's stages have always
// had, the same with the int callers have relied on: 0, -1 for NotFound,
// kOutsideImage.

// Scene lookup: reads the scene table entry of Choice.Scene into
// TEMP.SceneOff / SceneEndingOff and walks the scene's main header; the last
// 0x04 command sets TEMP.NoMap and TEMP.MapPtr (left alone when there is
// none). Prints the detailed report when Choice.Verbose is 'Y'.
// Returns 0, or kOutsideImage.
StageResult lookUpScene(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image);

// Alternate headers of the chosen map: sets TEMP.MapOff from the map list
// entry, TEMP.AltPtr from the main header's last 0x18 command, and appends
// the accepted headers to TEMP.AltHeaderPtr / NoAltHeader.
// Returns 0 when at least one header was accepted, -1 when none was (no
// message), kOutsideImage when something lies outside the image.
StageResult readMapAlternateHeaders(std::ostream& Out, const Selection& Choice, LevelInfo& Level,
                                    const DynamicArray& Image);

// Map header scan: sets TEMP.MapOff from the map list entry and walks the
// header at MapOff[0] + Choice.MapScanningOff; the last 0x01 command sets
// NoAct / ActPtr, the last 0x0B command NoObj / ObjPtr (each left alone when
// absent). Returns 0, or kOutsideImage.
StageResult scanMapHeader(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image);

// What the scan takes from a header's list commands: the last actor list
// command sets NoAct / ActPtr, the last object list command NoObj / ObjPtr;
// a kind the header has no command for is left alone.
void takeHeaderLists(const LastListCommands& Lists, LevelInfo& Level);

// The list of a kind as the scan left it in Level: its pointer (0 when the
// header had no such command) and its count.
struct LevelList {
  uint32_t Pointer = 0;
  int32_t Count = 0;
};
LevelList levelList(const LevelInfo& Level, const ListKind& Kind);
