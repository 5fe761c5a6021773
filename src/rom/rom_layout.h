// Where things lie in the ROM image: the fixed tables, their entry sizes, and
// the header commands inside scene and map files. All multi-byte values in
// the image are big-endian.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "image_buffer.h"

// Scene table: one 20-byte entry per scene, start word then end word.
constexpr uint32_t SCENE_TABLE_OFF = 0xBA0BB0;
constexpr uint32_t SCENE_ENTRY_SIZE = 20;
constexpr int32_t SCENE_COUNT = 110;  // scene numbers 0 to 109
constexpr int32_t MAX_SCENE = SCENE_COUNT - 1;
constexpr int32_t FINDER_SCENE_COUNT = 109;  // the finder reads scenes 0 to 108
// Just past the entry of the last scene: the image must be at least this long.
constexpr uint32_t SCENE_TABLE_END = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * SCENE_COUNT;

// Actor table: 32-byte entries, the end word at byte 4.
constexpr uint32_t ACTOR_TABLE_OFF = 0xB8D440;
constexpr uint32_t ACTOR_ENTRY_SIZE = 32;
constexpr uint32_t ACTOR_TABLE_COUNT = 470;

// Object table: 8-byte entries, the end word at byte 4.
constexpr uint32_t OBJECT_TABLE_OFF = 0xB9E6C8;
constexpr uint32_t OBJECT_ENTRY_SIZE = 8;
constexpr uint32_t OBJECT_TABLE_COUNT = 401;

// Byte position of the end word in actor and object table entries.
constexpr uint32_t TABLE_END_WORD = 4;

// File table: 16-byte entries of virtual start, virtual end, physical start
// and physical end (0 when the stored bytes are the file itself).
constexpr uint32_t FILE_TABLE_OFF = 0x12F70;
constexpr uint32_t FILE_ENTRY_SIZE = 16;
constexpr uint32_t FILE_TABLE_COUNT = 1532;

// Header commands: 8 bytes of code, count byte, two bytes left alone and a
// pointer word (segment number in the top byte, file offset in the low 24).
constexpr uint32_t COMMAND_SIZE = 8;
constexpr uint32_t COMMAND_COUNT_BYTE = 1;
constexpr uint32_t COMMAND_POINTER = 4;
constexpr uint8_t CMD_ACTOR_LIST = 0x01;
constexpr uint8_t CMD_MAP_LIST = 0x04;
constexpr uint8_t CMD_OBJECT_LIST = 0x0B;
constexpr uint8_t CMD_END = 0x14;
constexpr uint8_t CMD_ALT_HEADERS = 0x18;

constexpr uint32_t FILE_OFFSET_MASK = 0xFFFFFF;
constexpr uint32_t MAX_FILE_OFFSET = 0xFFFFFF;
constexpr uint8_t SCENE_SEGMENT = 0x02;
constexpr uint8_t MAP_SEGMENT = 0x03;

// Map list entries: start word then end word.
constexpr uint32_t MAP_ENTRY_SIZE = 8;

// Entries of the lists the tool grows.
constexpr uint32_t ACTOR_SIZE = 16;
constexpr uint32_t OBJECT_SIZE = 2;
constexpr uint8_t NEW_ACTOR_NUMBER_LOW = 0x08;    // byte 1 of a new actor entry
constexpr uint8_t NEW_ACTOR_VARIABLE_LOW = 0x0C;  // byte 15
constexpr int32_t MAX_LIST_ENTRIES = 255;

// Alternate header lists: at most 13 words read; a candidate header is
// accepted only if its end command is among its first 32 commands.
constexpr uint32_t ALT_LIST_WORDS = 13;
constexpr uint32_t ALT_HEADER_COMMANDS = 32;

// The free-space finder's margin above the highest end, and its fallback.
constexpr uint32_t FINDER_MARGIN = 16;
constexpr uint32_t FINDER_FALLBACK_OFF = 0x35CE040;

// Highest injection offset the front ends accept.
constexpr uint32_t MAX_INJECTION_OFF = 0x40000000;

// True when the image is long enough to hold every fixed table the stages
// read. Prints one line and returns false when it is not.
bool romHoldsTables(std::ostream& Out, const DynamicArray& Image);

// Walks the header that begins at offset Start of Bytes, one 8-byte command
// at a time, until its end command. Every command must lie below Limit (the
// end of the file the header belongs to, or the image's size) and inside
// Bytes; the end command only needs its code byte there. Visit(CommandOff,
// Code) is called for every command before the end command, with all 8
// bytes of it readable; it returns false to stop the walk early. Returns
// true when the walk ended (end command or early stop); false when a command
// does not lie below Limit, with FailOff set to that command's offset.
// (A template, so the visitor is called directly: a hostile image can make a
// walk millions of commands long.)
template <typename Visitor>
bool walkHeader(const DynamicArray& Bytes, uint32_t Start, uint64_t Limit, Visitor&& Visit, uint32_t& FailOff) {
  const uint64_t end = Limit < Bytes.getSIZE() ? Limit : Bytes.getSIZE();
  // The offset cannot wrap: Limit is below 2^32, so the walk stops before
  // the offset could pass it.
  for (uint64_t at = Start;; at += COMMAND_SIZE) {
    uint8_t code = 0;
    if (at >= end || !readByte(Bytes, static_cast<uint32_t>(at), code)) {
      FailOff = static_cast<uint32_t>(at);
      return false;
    }
    if (code == CMD_END) return true;
    if (at + COMMAND_SIZE > end) {
      FailOff = static_cast<uint32_t>(at);
      return false;
    }
    if (!Visit(static_cast<uint32_t>(at), code)) return true;
  }
}

// The same walk bounded only by the image.
template <typename Visitor>
bool walkHeader(const DynamicArray& BUFFER, uint32_t Start, Visitor&& Visit, uint32_t& FailOff) {
  return walkHeader(BUFFER, Start, BUFFER.getSIZE(), Visit, FailOff);
}

// Reads an alternate header list by the list rule: at most 13 words from
// file offset ListOff of the file at ROM offset FileStart; a non-zero word
// whose top byte is not Segment, or whose low 24 bits are not below
// FileSize, ends the list; a zero word is passed over; otherwise the low 24
// bits name a candidate header, accepted (appended to Headers) when one of
// its first 32 command codes is the end command. Slots, when given, gets
// each accepted header's slot beside it: the index of its word in the list.
// Returns false, with FailOff set, when a list word or a candidate's command
// code that must be read lies outside the image.
bool readAltHeaderList(const DynamicArray& Image, uint32_t FileStart, uint32_t FileSize, uint32_t ListOff,
                       uint8_t Segment, std::vector<uint32_t>& Headers, uint32_t& FailOff,
                       std::vector<uint32_t>* Slots = nullptr);

// A map list command (0x04) of a scene header.
struct MapListCommand {
  bool Present = false;
  uint8_t Count = 0;     // its count byte: the number of maps
  uint32_t ListOff = 0;  // the low 24 bits of its pointer word
};

// Which of a header's map list commands a walk takes. The scene lookup (and
// with it the main map list's repair and the check of the main list) takes
// the last; the free-space finder, the space model, the alternate headers'
// repair and their check take the first; the check of every list's bounds
// takes every one.
enum class MapListRule { First, Last, Every };

// Walks the header at ROM offset HeaderStart, every command below Limit, and
// appends its map list commands to Found as Rule picks them (none when it
// has none; at most one for First and Last). False, with FailOff set, when
// the walk leaves the image or Limit (Found then holds what the walk had
// taken).
bool findMapListCommands(const DynamicArray& Image, uint32_t HeaderStart, uint64_t Limit, MapListRule Rule,
                         std::vector<MapListCommand>& Found, uint32_t& FailOff);

// The one command First or Last picks, bounded by the image: Found.Present
// is false when the header has none.
bool findMapListCommand(const DynamicArray& Image, uint32_t HeaderStart, MapListRule Rule, MapListCommand& Found,
                        uint32_t& FailOff);

// Walks the whole header at ROM offset HeaderStart: ListOff is the low 24
// bits of the pointer of its last alternate header list command (0x18), 0
// when it has none. False, with FailOff set, when the walk leaves the image
// (ListOff then holds what the walk had found so far).
bool lastAltHeaderListCommand(const DynamicArray& Image, uint32_t HeaderStart, uint32_t& ListOff, uint32_t& FailOff);
