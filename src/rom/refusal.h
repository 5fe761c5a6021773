// Why a run stops: the one record of a refusal, shared by the engine and the
// front ends. The engine fills in what it knows (the message, the request
// and the part of a plan it is about); the front end adds where to read
// more, prints it once and decides the exit status from its kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What kind of refusal it is, as a JSON error names it (refusalKindName).
enum class RefusalKind {
  Refused,     // the run was refused: nothing was written
  Usage,       // the command line cannot be run as written
  Unreadable,  // the ROM file could not be read as a ROM
  Busy,        // another run is editing the ROM
};

inline const char* refusalKindName(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::Usage:
      return "usage";
    case RefusalKind::Unreadable:
      return "unreadable";
    case RefusalKind::Busy:
      return "busy";
    case RefusalKind::Refused:
      break;
  }
  return "refused";
}

struct Refusal {
  RefusalKind Kind = RefusalKind::Refused;
  // The message, one line each.
  std::vector<std::string> Lines;
  // What it names. Subcommand: for a usage error, the subcommand whose
  // --help says how it is written (empty: the program's). Edit and Path
  // (HasPath): where in a plan it stands, the edit's index (-1: none) and
  // the path of the element ("edits[1].remove.actors[0]").
  std::string Subcommand;
  int64_t Edit = -1;
  bool HasPath = false;
  std::string Path;
};
