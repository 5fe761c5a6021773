// The ROM-file edge: every run over an image file (the edits, info, check,
// patch, compress, decompress and the compatible front ends) reads the file
// and writes it back here, as one options record says. The file layer
// (rom_file.h) does the system calls, the lock and the crash-safe write;
// this edge adds the byte order, the bounds and the copy of the bytes read.
#pragma once

#include <cstdint>
#include <string>

#include "edit_pipeline.h"
#include "image_buffer.h"
#include "image_order.h"
#include "rom_file.h"

// How a run reads and writes its image file.
struct RomFileOptions {
  // Hold the file's lock from the load to the write, so that two runs never
  // edit one file at once; a run that only reads (a look, a dry run, a
  // patch made from the ROM) takes none.
  bool TakeLock = true;
  // Without the lock: what a rollback journal beside the file means.
  PendingJournal Pending = PendingJournal::Say;
  // Without the lock: the write takes it and goes on only while the file
  // still holds the bytes read (the dialogue, which waits for a person).
  bool CheckBytes = false;
  // Write over the file in place under a rollback journal, writing only the
  // ranges that change.
  bool InPlace = false;
  // Read a byte-swapped or little-endian image too, brought to big-endian
  // (and written back in the file's order); one whose first word is none of
  // the three marks is refused. Without it the bytes are taken as stored.
  bool AnyByteOrder = false;
  // Refuse an image larger than this many bytes (0: any the file layer reads).
  uint64_t MaxSize = 0;
  // Keep the bytes as read, before any conversion: a patch is made from them.
  bool KeepSource = false;
  // A run over a map decompresses a compressed image (compressed_run.h):
  // the edit runs in the virtual space, and compressLikeLoaded lays the
  // result out like the file before it is written. Without it a compressed
  // image is read as it is stored, as it always was.
  bool AcceptCompressed = false;
  // With AcceptCompressed, a run that only looks (info, check) decodes only
  // the compressed files that hold what the readers read (the tables, the
  // scenes, their maps); every stream is still checked, and the other
  // files' bytes stay zero.
  bool DecodeOnlyRead = false;
  // The compatible texts of a file that cannot be read or written (openRom,
  // writeBack) are followed by "mapgrow: <file>: <reason>" on standard
  // error; the subcommands, which say it in their own words, set it false.
  bool SayFileReason = true;
};

// The file side of an image loaded: its lock, the order the file has, the
// bytes as read (KeepSource) and, when a load or a write failed, one line
// naming the file and the reason.
struct ImageFile {
  RomFileLock Lock;
  ImageByteOrder Order = ImageByteOrder::BigEndian;
  DynamicArray Source{0};
  std::string Problem;
};

// Loads the file at path into image (big-endian with AnyByteOrder; a block
// it holds is reused), its file side into file, as options say. Ok, or, with file.Problem
// and the lock released: RomUnreadable (the file cannot be read, and
// file.Lock.Problem says why; or it is larger than MaxSize), NoMemory (no
// room for the copy of the bytes read), NotCartridgeImage, ByteOrderRefused
// (the image's size does not fit its byte order).
EditOutcome loadImageFile(const std::string& Path, const RomFileOptions& Options, ImageFile& File, DynamicArray& Image);

// Writes stored, the bytes as the file holds them, to target: over the
// loaded file only while it is still the file that was read. False, with
// file.Problem and file.Lock.Problem, when it cannot be written; the file is
// then as it was. The lock is released.
bool writeStoredImage(ImageFile& File, const DynamicArray& Stored, const std::string& Target);

// The same for image, big-endian, brought back to the file's order in place.
bool writeImageFile(ImageFile& File, DynamicArray& Image, const std::string& Target);
