// The kinds of list a map header names, and the one reader of a header's
// commands. A kind is a row of kListKinds: its command code, the size of its
// entries, and the words the tool uses for it. Whatever reads a header's
// lists (the header scan, the rebuild, the tail run, sharing, `check`,
// `info` and the JSON) takes the kind from here, so a new kind is a new row;
// and whatever reads a header command's count or pointer reads it here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image_buffer.h"
#include "rom_layout.h"
#include "run_records.h"

struct ListKind {
  uint8_t Code = 0;        // the header command that names the list
  uint32_t EntrySize = 0;  // bytes per entry
  const char* Name = "";   // "actor": "the actor list", "an actor"
  const char* Plural = "";  // "actors": JSON keys and values, table columns
  // The refusal of an edit of a header that has no such list, in the
  // subcommands' words and in the compatible front ends' line.
  const char* Missing = "";
  const char* CompatibleMissing = "";
  // The compatible front ends' procedure that adds entries of the kind
  // (Selection::ProcedureType): the rebuild's checks and the wording of a
  // refusal about the kind follow it.
  int32_t Procedure = 0;
};

inline constexpr std::array<ListKind, 2> kListKinds{{
    {CMD_ACTOR_LIST, ACTOR_SIZE, "actor", "actors", "the header has no actor list", "0x01 Command Not Found!\n",
     PROCEDURE_ADD_ACTORS},
    {CMD_OBJECT_LIST, OBJECT_SIZE, "object", "objects", "the header has no object list", "0x0B Command Not Found!\n",
     PROCEDURE_ADD_OBJECTS},
}};

inline constexpr size_t kListKindCount = kListKinds.size();

inline constexpr const ListKind& kActorList = kListKinds[0];
inline constexpr const ListKind& kObjectList = kListKinds[1];

// The row of a command code; nullptr for a command that names no list.
constexpr const ListKind* listKindOf(uint8_t Code) {
  for (const ListKind& kind : kListKinds) {
    if (kind.Code == Code) return &kind;
  }
  return nullptr;
}

// The row whose Procedure is ProcedureType; nullptr for a procedure that
// adds to no list.
constexpr const ListKind* listKindOfProcedure(int32_t ProcedureType) {
  for (const ListKind& kind : kListKinds) {
    if (kind.Procedure == ProcedureType) return &kind;
  }
  return nullptr;
}

// The kind of list the compatible procedure of Choice adds to: the last row
// (objects) for a choice that adds to none, as the compatible stages take it.
constexpr const ListKind& procedureListKind(const Selection& Choice) {
  const ListKind* kind = listKindOfProcedure(Choice.ProcedureType);
  return kind == nullptr ? kListKinds.back() : *kind;
}

// The kind's Name for a command code ("actor"); "" for a code of no kind.
constexpr const char* listKindName(uint8_t Code) {
  const ListKind* kind = listKindOf(Code);
  return kind == nullptr ? "" : kind->Name;
}

// The kind's Plural for a command code ("actors"); "" for a code of no kind.
constexpr const char* listKindPlural(uint8_t Code) {
  const ListKind* kind = listKindOf(Code);
  return kind == nullptr ? "" : kind->Plural;
}

// One 8-byte header command as its bytes say: code, count byte, pointer word.
struct HeaderCommand {
  uint32_t At = 0;  // where the command lies in the bytes it was read from
  uint8_t Code = 0;
  uint8_t Count = 0;
  uint32_t Pointer = 0;
  const ListKind* Kind = nullptr;  // the list it names; nullptr for other commands

  uint32_t fileOff() const { return Pointer & FILE_OFFSET_MASK; }
  uint8_t segment() const { return static_cast<uint8_t>(Pointer >> 24); }
  // The bytes of the list it names (0 for a command that names none).
  uint64_t listBytes() const { return Kind == nullptr ? 0 : static_cast<uint64_t>(Count) * Kind->EntrySize; }
  // A list command with at least one entry: what the sharing, the check and
  // the tail run count as a list (a count of 0 names no bytes).
  bool namesEntries() const { return Kind != nullptr && Count != 0; }
};

// Reads the command whose 8 bytes lie at At of Bytes (walkHeader's visitor
// is called only for such commands); bytes outside Bytes read as 0.
HeaderCommand readHeaderCommand(const DynamicArray& Bytes, uint32_t At);

// Walks the header at Start of Bytes as walkHeader does (every command
// below Limit and inside Bytes) and calls Visit(HeaderCommand) for every
// command before the end command; Visit returns false to stop early.
template <typename Visitor>
bool walkHeaderCommands(const DynamicArray& Bytes, uint32_t Start, uint64_t Limit, Visitor&& Visit,
                        uint32_t& FailOff) {
  return walkHeader(
      Bytes, Start, Limit, [&](uint32_t At, uint8_t) { return Visit(readHeaderCommand(Bytes, At)); }, FailOff);
}

// The index of Kind's row in kListKinds.
constexpr size_t listKindIndex(const ListKind& Kind) { return static_cast<size_t>(&Kind - kListKinds.data()); }

// One value for each kind, in the table's order, read and written by the
// kind's row: what a header, an edit or a placement holds for every kind of
// list, so that the code over it loops over the kinds instead of naming
// each.
template <typename T>
struct PerKind {
  std::array<T, kListKindCount> Values{};

  T& operator[](const ListKind& Kind) { return Values[listKindIndex(Kind)]; }
  const T& operator[](const ListKind& Kind) const { return Values[listKindIndex(Kind)]; }
  bool operator==(const PerKind&) const = default;
};

// The last list command of each kind of one header, as the header scan
// takes them: a later command of a kind replaces an earlier one, a count of
// 0 included.
struct LastListCommands {
  PerKind<HeaderCommand> Last;  // Kind nullptr: none met

  void take(const HeaderCommand& Command) {
    if (Command.Kind != nullptr) Last[*Command.Kind] = Command;
  }
  // nullptr when the header has no command of Kind.
  const HeaderCommand* of(const ListKind& Kind) const {
    const HeaderCommand& command = Last[Kind];
    return command.Kind == nullptr ? nullptr : &command;
  }
};

