// Builds synthetic ROM images for the tests, the demo and the benchmarks: the
// fixed tables, scene files with main and alternate headers and map lists,
// map files with headers and actor and object lists, files named by actor and
// object table entries, file table entries, a boot code, filler for the code
// and data between them when asked, and the header checksum words. A caller
// states only what it cares about; everything else gets a small, well-formed
// default. No real game data is involved.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "room_encoder.h"

class DynamicArray;

namespace romgen {

using Actor = std::array<uint8_t, 16>;
using Command = std::array<uint8_t, 8>;

// An actor entry with the given number and variable, the 12 bytes between
// them filled from Seed so that entries differ.
Actor makeActor(uint16_t Number, uint16_t Variable, uint8_t Seed = 0);

// The entry with its position (bytes 2..7) set to Position.
Actor placeActor(Actor Entry, Point Position);

// One header of a map file.
struct MapHeaderSpec {
  bool HasActorList = true;
  std::vector<Actor> Actors;
  bool HasObjectList = true;
  std::vector<uint16_t> Objects;
  // Commands placed first in the header, before the generated ones.
  std::vector<Command> ExtraCommands;
  // A list named by another header's command instead of one of its own:
  // Header is that header's number in the map (0 the main header, 1 and up
  // the alternates; -1: no sharing), and the command names Count of its
  // entries from entry First on (Count -1: to the list's end). The header's
  // own Actors or Objects are then not laid out.
  struct SharedList {
    int Header = -1;
    uint32_t First = 0;
    int Count = -1;
  };
  SharedList ShareActors;
  SharedList ShareObjects;
};

struct MapSpec {
  MapHeaderSpec Main;
  // A mesh for the main header: its 0x0A command follows the extra commands
  // (and the 0x18 one). The mesh lies after the generated lists, as in the
  // game's rooms, or with MeshBeforeLists between the headers and the lists,
  // so that the lists are the last thing in the file.
  bool HasMesh = false;
  MeshSpec Mesh;
  bool MeshBeforeLists = false;
  // Each alternate header gets its own word in the map's 0x18 list.
  std::vector<MapHeaderSpec> Alternates;
  // Pads the map file with zeros up to this size (0: its natural size).
  uint32_t Size = 0;
  // Raw bytes written at these file offsets once the file is laid out (a
  // mesh, say); the file grows to hold them. A blob must not overlap the
  // generated header and lists.
  std::map<uint32_t, std::vector<uint8_t>> Blobs;
};

struct SceneSpec {
  std::vector<MapSpec> Maps;
  // Alternate headers of the scene file, each with a 0x04 command naming its
  // own copy of the map list (or the main header's list when shared).
  int AlternateHeaders = 0;
  bool AlternatesShareMapList = false;
  // Commands placed first in the main header, before the generated ones.
  std::vector<Command> ExtraCommands;
  // A collision for the main header: its 0x03 command follows the extra
  // commands (and the 0x18 one), the collision lies after the generated
  // header and lists.
  bool HasCollision = false;
  CollisionSpec Collision;
  // Pads the scene file with zeros up to this size (0: its natural size).
  uint32_t Size = 0;
  // Raw bytes at file offsets, as for a map (a collision, say).
  std::map<uint32_t, std::vector<uint8_t>> Blobs;
};

struct RomSpec {
  // Scenes described here; every other scene from 0 to 109 gets a minimal
  // scene file whose main header is only an end command.
  std::map<int, SceneSpec> Scenes;
  // Where the first file goes; files follow each other, 16-byte aligned: the
  // actor table's files (ActorFiles, by index), then the object table's files
  // (ObjectFiles, by index), then the minimal scenes, then each described
  // scene followed by its maps, in scene order. The last map of the highest
  // described scene is thus the last thing in the ROM.
  uint32_t DataStart = 0xBB0000;
  // Image size; 0 gives the end of the last file plus FreeTail, rounded up to
  // 16 bytes.
  uint32_t Size = 0;
  uint32_t FreeTail = 0x8000;
  // One file table entry per file placed in the data area (virtual start =
  // physical start = the file's start, virtual end = its end, physical end
  // 0): the scene and map files first, in the order they are placed, then the
  // actor files, then the object files.
  bool FileTable = true;
  // Extra file table entries after those, describing small files below
  // DataStart, up to this many entries in all (at most 1532). Their bytes
  // stay zero.
  uint32_t FillFileTableTo = 0;
  // Every byte from 0 to the end of the last file named by a file table
  // entry, as in a ROM whose file table lists all its files: boot code,
  // code, the tables and the data. The areas of [0, DataEnd) that no entry
  // above names are cut at the edges of the boot code [0, 0x1000) and of
  // the file, actor, object and scene tables, so that each of those is a
  // file of its own, and each piece gets one entry after all the others, in
  // ascending order (virtual start = physical start = the piece's start,
  // virtual end = its end, physical end 0). The pieces that are neither
  // boot code nor a table are filled with filler bytes, none of them zero,
  // as code and data would be; the only zero runs past the boot code are
  // then inside the tables, the files (FillFileTableTo's small files among
  // them) and the free tail. FillFileTableTo's
  // small files give way, the last first, until the pieces' entries fit.
  // Should the data entries alone leave too few free entries, the last free
  // one names everything from its piece's start to the end of the last
  // piece (the files in between, which it holds whole, included); with none
  // free, the pieces stay unnamed but are filled all the same. Needs
  // FileTable.
  bool NameEveryByte = false;
  // The filler above as code would look: a few blocks of instruction-like
  // words repeated with small changes, so that it compresses (the default
  // filler does not). It still holds no zero byte.
  bool CompressibleFiller = false;
  // The file table begins as a cartridge's does: entry 0 names the header
  // and boot code [0, 0x1060), entry 1 [0x1060, the file table), entry 2 the
  // file table itself, and the files above follow from entry 3. With
  // NameEveryByte, entry 1 holds filler, and the pieces are cut at the fixed
  // regions' edges rounded out to 16 bytes, so that every file starts on a
  // 16-byte boundary.
  bool CartridgeFileTable = false;
  // Files named by actor and object table entries: table index -> file size
  // (not 0). Each is placed in the data area and filled with a pattern of its
  // own; its entry gets the file's start word (byte 0) and end word (byte 4).
  std::map<uint32_t, uint32_t> ActorFiles;
  std::map<uint32_t, uint32_t> ObjectFiles;
  // Raw end words of actor and object table entries: index -> end. Only the
  // end word is written (the start word stays as it is, 0 unless the entry
  // names a file above), and after the files' words, so an end given here for
  // a file's entry replaces the file's end.
  std::map<uint32_t, uint32_t> ActorTableEnds;
  std::map<uint32_t, uint32_t> ObjectTableEnds;
  // Every image carries a synthetic boot code recognised as the 6105 one
  // (bytes 0x40..0xFFF). With ChecksumWords the header checksum words at 0x10
  // and 0x14 are computed over the finished image, as the very last step;
  // without, they are left 0, stale as after an edit that did not repair them.
  bool ChecksumWords = true;
};

struct HeaderLayout {
  uint32_t Offset = 0;  // file offset of the header in the map file
  bool HasActorCommand = false;
  uint32_t ActorCommand = 0;  // file offset of its 0x01 command
  uint32_t ActorList = 0;     // file offset of its actor list
  bool HasObjectCommand = false;
  uint32_t ObjectCommand = 0;  // file offset of its 0x0B command
  uint32_t ObjectList = 0;     // file offset of its object list
};

struct MapLayout {
  uint32_t Start = 0;  // ROM offsets
  uint32_t End = 0;
  HeaderLayout Main;
  uint32_t AltList = 0;  // file offset of the 0x18 list (0: none)
  std::vector<HeaderLayout> Alternates;
  uint32_t MeshCommand = 0;  // file offsets of the 0x0A command and the mesh header (0: none)
  uint32_t Mesh = 0;
  int FileTableIndex = -1;
};

struct SceneLayout {
  uint32_t Start = 0;  // ROM offsets
  uint32_t End = 0;
  uint32_t MapList = 0;               // file offset of the main header's map list
  uint32_t AltList = 0;               // file offset of the scene's 0x18 list (0: none)
  std::vector<uint32_t> AltHeaders;   // file offsets of the scene's alternate headers
  std::vector<uint32_t> AltMapLists;  // file offset of each one's map list
  uint32_t CollisionCommand = 0;      // file offsets of the 0x03 command and the collision header (0: none)
  uint32_t Collision = 0;
  std::vector<MapLayout> Maps;
  int FileTableIndex = -1;
};

// A file named by an actor or object table entry.
struct TableFileLayout {
  uint32_t Start = 0;  // ROM offsets
  uint32_t End = 0;
  int FileTableIndex = -1;
};

// A piece of the area NameEveryByte names: no file of the plan, but boot
// code, a table, or code and data between them.
struct NamedAreaLayout {
  uint32_t Start = 0;  // ROM offsets
  uint32_t End = 0;
  // The entry that names it: its own, or the last free one when too few
  // were free; -1 when none was free.
  int FileTableIndex = -1;
  bool Filled = false;  // holds filler (not boot code or a table)
};

struct Rom {
  std::vector<uint8_t> Image;
  std::map<int, SceneLayout> Scenes;                // every scene 0..109
  std::map<uint32_t, TableFileLayout> ActorFiles;   // by actor table index
  std::map<uint32_t, TableFileLayout> ObjectFiles;  // by object table index
  uint32_t DataEnd = 0;                             // end of the last file
  // The file table entries written for the files above and for
  // FillFileTableTo's small files: entries 0 up to this one, not included.
  // NameEveryByte's follow them.
  uint32_t FileEntryCount = 0;
  // With NameEveryByte: the pieces it named, in ascending order.
  std::vector<NamedAreaLayout> NamedAreas;
};

Rom build(const RomSpec& Plan);

// Big-endian pokes and peeks into an image, through the core's
// loadBig16/loadBig32/storeBig16/storeBig32; they abort when any byte of the
// value lies outside the image (a test fixture bug, not a tool behaviour).
void put8(std::vector<uint8_t>& Image, uint32_t Off, uint8_t Value);
void put16(std::vector<uint8_t>& Image, uint32_t Off, uint16_t Value);
void put32(std::vector<uint8_t>& Image, uint32_t Off, uint32_t Value);
void putCommand(std::vector<uint8_t>& Image, uint32_t Off, uint8_t Code, uint8_t Count, uint32_t Pointer);
uint8_t get8(const std::vector<uint8_t>& Image, uint32_t Off);
uint16_t get16(const std::vector<uint8_t>& Image, uint32_t Off);
uint32_t get32(const std::vector<uint8_t>& Image, uint32_t Off);

// The four bytes that, appended to data whose CRC-32 (checksum.h's crc32) is
// PrefixCrc, make the CRC-32 of the whole exactly Wanted.
std::array<uint8_t, 4> crc32Tail(uint32_t PrefixCrc, uint32_t Wanted);

// Copies an image into a buffer (replacing its block).
void loadInto(const std::vector<uint8_t>& Image, DynamicArray& BUFFER);
// Writes an image to a file; false on any failure.
bool saveImage(const std::string& Path, const std::vector<uint8_t>& Image);
std::vector<uint8_t> loadImage(const std::string& Path);

// The classic sample (make_sample_rom --classic), the tests' fixture and the
// image their goldens were made from: several scenes, maps with alternate headers,
// actor and object lists, files named by actor and object table entries, and
// file table entries. Its image is consistent: every file has one file table
// entry with its own range, no two files overlap, every actor and object
// table entry is empty or names one of the files, and the checksum words
// are right. It names every byte (NameEveryByte): its only free space is the
// tail past the last file.
RomSpec classicSampleSpec();

// The sample make_sample_rom writes by default, the demo's: the classic one's scenes,
// maps, lists and files, with room geometry. Every map holds a mesh drawing
// its room in vertex colours and every scene with maps a collision covering
// them all: a ramp (map 0 of scene 5, whose actors lie on y = x + 514),
// steps, a floor walled round its edge, a floor under a ceiling slab, a
// floor with a water box, a plain floor. Every actor stands on its floor
// (its y the floor height at its x and z) but actor 0 of map 1 of scene 40,
// which stands over none. Type 0 and type 2 meshes, a list drawn through a
// call, meshes after the lists and lists after the meshes (scene 40's last
// map among them) all appear. Its file table begins as a cartridge's does
// (CartridgeFileTable).
RomSpec sampleSpec();

// Where the sample's one actor that stands over no floor is.
struct SampleActorRef {
  int Scene;
  int Map;
  size_t Index;  // in the main header's actor list
};
constexpr SampleActorRef kSampleActorOverNoFloor{40, 1, 0};

}  // namespace romgen
