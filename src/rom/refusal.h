// Why a run stops: the one record of a refusal, shared by the engine and the
// front ends. The engine fills in what it knows (the stage's outcome or the
// message, the request and the part of it at fault); the front end words an
// outcome, adds where in a plan or a command line it stands, prints it once
// and decides the exit status from its kind.
//
// How the code fails: a function that can fail returns
// std::optional<Refusal>, empty when it went through. What it makes it
// writes to the out-parameters its caller hands it; its comment says what
// they hold after a refusal. A function that only answers a question
// returns bool, and one that cannot fail returns its value. The caller
// that words the refusal for a user (a file's name before it, a plan's
// path) takes its text (refusalText) and composes its own line from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit_outcome.h"

// What kind of refusal it is, as a JSON error names it (refusalKindName).
enum class RefusalKind {
  Refused,     // the run was refused: nothing was written
  Usage,       // the command line cannot be run as written
  Unreadable,  // the ROM file could not be read as a ROM
  Busy,        // another run is editing the ROM
};

inline const char* refusalKindName(RefusalKind Kind) {
  switch (Kind) {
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
  // The stage's outcome, for the front end to word with the edit's state
  // as the refusal left it; Ok when Lines already say it.
  EditOutcome Outcome = EditOutcome::Ok;
  // What it names. Request: the index of the request whose asked place the
  // words name (-1: the edit as it stood); Element: the part of the request
  // at fault ("remove.actors[0]"; empty: the request as a whole).
  // Subcommand: for a usage error, the subcommand whose --help says how it
  // is written (empty: the program's). Edit and Path (HasPath): where in a
  // plan it stands, the edit's index (-1: none) and the path of the element
  // ("edits[1].remove.actors[0]").
  int64_t Request = -1;
  std::string Element;
  std::string Subcommand;
  int64_t Edit = -1;
  bool HasPath = false;
  std::string Path;
};

// A refusal of one line, of the kind given.
inline Refusal refusalOf(RefusalKind Kind, const std::string& Line) {
  Refusal refusal;
  refusal.Kind = Kind;
  refusal.Lines = {Line};
  return refusal;
}

// The same, with the stage's outcome it stands for.
inline Refusal refusalOf(RefusalKind Kind, EditOutcome Outcome, const std::string& Line) {
  Refusal refusal = refusalOf(Kind, Line);
  refusal.Outcome = Outcome;
  return refusal;
}

// A refusal of one line, of the plain kind: what most of the engine's
// functions return.
inline Refusal refusalOf(const std::string& Line) { return refusalOf(RefusalKind::Refused, Line); }

// The message, its lines joined by newlines (one line: that line).
inline std::string refusalText(const Refusal& Why) {
  std::string text;
  for (const std::string& line : Why.Lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// The same of a function's result: empty when it went through.
inline std::string refusalText(const std::optional<Refusal>& Refused) {
  return Refused ? refusalText(*Refused) : std::string();
}
