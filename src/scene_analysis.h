// Finding the chosen scene and map and reading their headers.
//
// The ROM is untrusted: no stage reads outside the image. A stage that meets
// a structure lying outside it prints one line saying what and where
// (reportOutsideImage) and returns kOutsideImage; the front end then ends the
// run without writing anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom_layout.h"
#include "run_records.h"

// Prints "<What> at 0x<Off> lies outside the ROM image!\n" on standard
// output, leaving the console's number format as it was.
void reportOutsideImage(const std::string& What, uint32_t Off);

// Walks the header that begins at ROM offset Start, one 8-byte command at a
// time, until its end command. Visit(CommandOff, Code) is called for every
// command before the end command, with all 8 bytes of it inside the image;
// it returns false to stop the walk early. Returns true when the walk ended
// (end command or early stop); false when a command lies outside the image,
// with FailOff set to the ROM offset of that command.
// (A template, so the visitor is called directly: a hostile image can make a
// walk millions of commands long.)
template <typename Visitor>
bool walkHeader(const DynamicArray& BUFFER, uint32_t Start, Visitor&& Visit, uint32_t& FailOff) {
  // The offset cannot wrap: the image is shorter than 4 GiB, so the walk
  // leaves it before the offset could pass 2^32.
  for (uint64_t at = Start;; at += COMMAND_SIZE) {
    uint8_t code = 0;
    if (at > UINT32_MAX || !readByte(BUFFER, static_cast<uint32_t>(at), code)) {
      FailOff = static_cast<uint32_t>(at);
      return false;
    }
    if (code == CMD_END) return true;
    if (!inImage(BUFFER, static_cast<uint32_t>(at), COMMAND_SIZE)) {
      FailOff = static_cast<uint32_t>(at);
      return false;
    }
    if (!Visit(static_cast<uint32_t>(at), code)) return true;
  }
}

// Reads an alternate header list by the list rule: at most 13 words from
// file offset ListOff of the file at ROM offset FileStart; a non-zero word
// whose top byte is not Segment, or whose low 24 bits are not below
// FileSize, ends the list; a zero word is passed over; otherwise the low 24
// bits name a candidate header, accepted (appended to Headers) when one of
// its first 32 command codes is the end command. Returns false, with FailOff
// set, when a list word or a candidate's command code that must be read lies
// outside the image.
bool readAltHeaderList(const DynamicArray& BUFFER, uint32_t FileStart, uint32_t FileSize,
                       uint32_t ListOff, uint8_t Segment, std::vector<uint32_t>& Headers,
                       uint32_t& FailOff);

// Scene lookup: reads the scene table entry of Choice.Scene into
// TEMP.SceneOff / SceneEndingOff and walks the scene's main header; the last
// 0x04 command sets TEMP.NoMap and TEMP.MapPtr (left alone when there is
// none). Prints the detailed report when Choice.Verbose is 'Y'.
// Returns 0, or kOutsideImage.
int getMapPtr(Selection Choice, LevelInfo& TEMP, DynamicArray& BUFFER);

// Alternate headers of the chosen map: sets TEMP.MapOff from the map list
// entry, TEMP.AltPtr from the main header's last 0x18 command, and appends
// the accepted headers to TEMP.AltHeaderPtr / NoAltHeader.
// Returns 0 when at least one header was accepted, -1 when none was (no
// message), kOutsideImage when something lies outside the image.
int getAlternateHeaderList(Selection Choice, LevelInfo& TEMP, DynamicArray& BUFFER);

// Map header scan: sets TEMP.MapOff from the map list entry and walks the
// header at MapOff[0] + Choice.MapScanningOff; the last 0x01 command sets
// NoAct / ActPtr, the last 0x0B command NoObj / ObjPtr (each left alone when
// absent). Returns 0, or kOutsideImage.
int getActObjPtr(Selection Choice, LevelInfo& TEMP, DynamicArray& BUFFER);
