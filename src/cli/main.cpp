// mapgrow: adds actor entries or object numbers to one map of one scene of a
// ROM image. With no arguments it asks its questions one at a time; with any
// argument it takes every choice from the command line (cmdLine), unless the
// command line is the subcommand interface's (subcommands.h).
//
// This file holds the entry point and the two front ends' questions and
// texts. The edit itself, its order and its checks, is the step machine's
// (edit_steps.h) over the edit pipeline's stages (edit_pipeline.h): a front
// end collects a choice, calls the next step, and turns the step's outcome
// into its own text and ending.
//
// The front ends are built into the front ends' library, where runMapgrow
// (main.h) runs them over any console, so that a test can hold a whole run
// in memory; the program's own build of this file (MAPGROW_ENTRY_POINT) is
// main alone, which readies the process's console and calls runMapgrow.
#include "main.h"

#include "console.h"

#ifndef MAPGROW_ENTRY_POINT

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line_numbers.h"
#include "edit_steps.h"
#include "rom_run.h"
#include "subcommands.h"
#include "report_lines.h"
#include "run_records.h"

namespace {

// ---------------------------------------------------------------- dialogue

const char* const kInvalidChoice = "Invalid Choice!\n";
const char* const kInvalidChoiceAltHeader = "Invalid choice!\n";
const char* const kInvalidProcedure = "Invalid Procedure Type!\n";
const char* const kInvalidObject = "Invalid Object Number!\n";
const char* const kSuccess = "SUCCESS! :D\n";

// What the dialogue says when a step refuses; the outcomes left out are
// those whose stage has already said why.
struct OutcomeText {
  EditOutcome Outcome;
  const char* Text;
};
const OutcomeText kDialogueTexts[] = {
    {EditOutcome::RomUnreadable, "Error Allocating Memory!\n"},
    {EditOutcome::SceneOutOfRange, "Invalid Scene Number!\n"},
    {EditOutcome::MapOutOfRange, "Invalid Map Number!\n"},
    {EditOutcome::NoAlternateHeaders, "No alternate headers seem to exist!\n"},
    {EditOutcome::HeaderOutOfRange, "Invalid Header Number!\n"},
    {EditOutcome::AmountOutOfRange, "Invalid Amount!\n"},
    {EditOutcome::NoMemory, "Error Allocating Memory!\n"},
    {EditOutcome::OffsetOutOfRange, "Invalid Injection Offset!\n"},
    {EditOutcome::OffsetOverwrites, "Invalid Injection Offset!\n"},
    {EditOutcome::WriteFailed, "Error injecting BUFFER into ROM!\n"},
};

// The closing step of every interactive run: discard one character (normally
// the line feed after the last answer), then wait for one more. At the end
// of input, or after an answer that could not be read, both return at once.
int Exit() {
  std::cin.get();
  std::cin.get();
  return 0;
}

// Says the given text and ends the run.
int endWith(const char* Text) {
  std::cout << Text;
  return Exit();
}

// Ends the run after a refused step: the guard's line on standard error
// when it refused a place, then the dialogue's text for the outcome.
int endWith(const RomRun& Context, EditOutcome Outcome) {
  if (const std::optional<Refusal> guard = overwriteRefusal(Context)) reportToStandardError(guard->Lines.front());
  if (const ListKind* kind = missingListKind(Outcome, Context.edit().Choice)) std::cout << kind->CompatibleMissing;
  for (const OutcomeText& text : kDialogueTexts) {
    if (text.Outcome == Outcome) std::cout << text.Text;
  }
  return Exit();
}

// A y/n answer: one character, blanks and line feeds before it skipped,
// upper-cased. False when the answer is missing or neither Y nor N.
bool readYesNo(char& Field) {
  char answer = 0;
  if (!(std::cin >> answer)) return false;
  Field = static_cast<char>(std::toupper(static_cast<unsigned char>(answer)));
  return Field == ANSWER_YES || Field == ANSWER_NO;
}

// A number in the console input's current base. False when none could be
// read.
template <typename T>
bool readNumber(T& Field) {
  return static_cast<bool>(std::cin >> Field);
}

// Reads the Add object numbers, each in hexadecimal, after its prompt.
// Reading in hexadecimal leaves the console input in hexadecimal.
bool readObjectNumbers(int32_t Add, std::vector<uint16_t>& Numbers) {
  Numbers.assign(static_cast<size_t>(Add), 0);
  for (int32_t n = 1; n <= Add; ++n) {
    std::cout << "Object #" << std::dec << n << " (Hexidecimal) : ";
    if (!(std::cin >> std::hex >> Numbers[static_cast<size_t>(n - 1)])) return false;
  }
  return true;
}

// The content, placement and write-back questions, once the header to edit is
// known to have the list the procedure grows.
int contentDialogue(const char* Argv0, RomRun& Context, EditSteps& Steps) {
  Selection& Choice = Context.edit().Choice;
  std::cout << std::dec << "How many " << (addsActors(Choice) ? "actors" : "objects") << " would you like to add? : ";
  int32_t add = 0;
  if (!readNumber(add)) return endWith(Context, EditOutcome::AmountOutOfRange);
  EditOutcome step = chooseContent(Steps, Choice.ProcedureType, add);
  if (step != EditOutcome::Ok) return endWith(Context, step);
  if (addsObjects(Choice) && !readObjectNumbers(add, Context.edit().Objects)) return endWith(kInvalidObject);
  if ((step = buildNewMap(Steps)) != EditOutcome::Ok) return endWith(Context, step);

  std::cout << "Would you like to manually define an injection offset? (y / n) : ";
  if (!readYesNo(Choice.ManualInjection)) return endWith(kInvalidChoice);
  if (Choice.ManualInjection == ANSWER_NO) {
    if ((step = placeByFinder(Steps)) != EditOutcome::Ok) return endWith(Context, step);
  } else {
    std::cout << "Map Injection Offset (Hexidecimal) : ";
    uint32_t offset = 0;
    if (!(std::cin >> std::hex >> offset)) return endWith(Context, EditOutcome::OffsetOutOfRange);
    if ((step = placeAt(Steps, offset)) != EditOutcome::Ok) return endWith(Context, step);
    std::cout << "\n";
  }

  std::cout << "Do you want to fix the file table pointers if possible? (y / n) : ";
  if (!readYesNo(Choice.FileTableFix)) return endWith(kInvalidChoice);
  if ((step = applyEdit(Steps, fixesFileTable(Choice))) != EditOutcome::Ok) return endWith(Context, step);
  if ((step = writeBack(Context)) != EditOutcome::Ok) return endWith(Context, step);
  if (fixesFileTable(Choice)) {
    if (isDetailed(Choice)) std::cout << "Fixing ROM CRC...\n";
    runChecksumProgram(Context, Argv0);
  }
  writeNotes(Context, Argv0);
  return endWith(kSuccess);
}

// The scene, map and header questions.
int selectionDialogue(const char* Argv0, RomRun& Context, EditSteps& Steps) {
  Selection& Choice = Context.edit().Choice;
  std::cout << "Scene Number : ";
  int32_t scene = 0;
  if (!readNumber(scene)) return endWith(Context, EditOutcome::SceneOutOfRange);
  EditOutcome step = chooseScene(Steps, scene);
  if (step != EditOutcome::Ok) return endWith(Context, step);

  std::cout << std::dec << "Map Number (0-" << Context.edit().Level.NoMap - 1 << ") : ";
  int32_t map = 0;
  if (!readNumber(map)) return endWith(Context, EditOutcome::MapOutOfRange);
  if ((step = chooseMap(Steps, map)) != EditOutcome::Ok) return endWith(Context, step);

  std::cout << "Alternate Header? (y / n) : ";
  if (!readYesNo(Choice.AlternateHeader)) return endWith(kInvalidChoiceAltHeader);
  if (Choice.AlternateHeader == ANSWER_YES) {
    if ((step = readAlternateHeaders(Steps)) != EditOutcome::Ok) return endWith(Context, step);
    std::cout << "Alternate Header (0-" << Context.edit().Level.NoAltHeader - 1 << ") : ";
    int32_t header = 0;
    if (!readNumber(header)) return endWith(Context, EditOutcome::HeaderOutOfRange);
    step = chooseHeader(Steps, header);
  } else {
    step = chooseMainHeader(Steps);
  }
  if (step != EditOutcome::Ok) return endWith(Context, step);
  if ((step = headerListOutcome(Context.edit(), Choice.ProcedureType)) != EditOutcome::Ok)
    return endWith(Context, step);
  return contentDialogue(Argv0, Context, Steps);
}

// The opening questions: detail, procedure, ROM file.
int dialogue(const char* Argv0, RomRun& Context) {
  Selection& Choice = Context.edit().Choice;
  std::cout << "Do you want the program's output to be detailed? (y / n) : ";
  if (!readYesNo(Choice.Verbose)) return endWith(kInvalidChoice);
  std::cout << "\n";
  std::cout << "--------------\n"
            << "Procedure Type\n"
            << "--------------\n"
            << "1 -- Actor Adding\n"
            << "2 -- Object Adding\n"
            << "--------------\n\n";
  std::cout << "Choice : ";
  if (!readNumber(Choice.ProcedureType) ||
      (Choice.ProcedureType != PROCEDURE_ADD_ACTORS && Choice.ProcedureType != PROCEDURE_ADD_OBJECTS)) {
    return endWith(kInvalidProcedure);
  }
  std::cin.get();
  std::cout << "ROM : ";
  std::getline(std::cin, Context.RomPath);

  // The dialogue waits for a person between its questions: it reads the ROM
  // without the lock and takes the lock only for the write, which goes on
  // only while the file still holds the bytes read here.
  Context.FileOptions.TakeLock = false;
  Context.FileOptions.CheckBytes = true;
  EditSteps steps{Context};
  EditOutcome opened = openRom(Context);
  if (opened == EditOutcome::Ok) opened = useLoadedImage(steps);
  if (opened != EditOutcome::Ok) return endWith(Context, opened);
  if (isDetailed(Choice)) std::cout << "\n";
  return selectionDialogue(Argv0, Context, steps);
}

// ------------------------------------------------------------ command line

bool startsWith(const char* Argument, const char* Option) { return std::strncmp(Argument, Option, 2) == 0; }

// The options of the positional command line, as startsWith tells them.
bool isPositionalOption(const char* Argument) {
  for (const char* option : {"-r", "-s", "-m", "-h", "-a", "-o", "-A", "-O", "-i", "-f"}) {
    if (startsWith(Argument, option)) return true;
  }
  return false;
}

// The command line says nothing of its own when it refuses (its result is
// -1), except these lines on standard error.
int refuse(const RomRun& Context, EditOutcome Outcome) {
  const MapEdit& edit = Context.edit();
  if (const std::optional<Refusal> guard = overwriteRefusal(Context)) reportToStandardError(guard->Lines.front());
  if (const ListKind* kind = missingListKind(Outcome, edit.Choice)) {
    reportToStandardError("header " + std::to_string(edit.Header) + " of map " + std::to_string(edit.Choice.Map) +
                          " of scene " + std::to_string(edit.Choice.Scene) + " has no " + kind->Name + " list");
  }
  return -1;
}

int32_t decimal(const char* Text) { return static_cast<int32_t>(convertNumber(Text, 10)); }

}  // namespace

// The positional command line (main.h).
int cmdLine(int argc, char** argv, RomRun& Context) {
  Selection& Choice = Context.edit().Choice;
  const LevelInfo& level = Context.edit().Level;
  Choice.Verbose = ANSWER_NO;
  for (int k = 1; k < argc; ++k) std::cout << argv[k] << " ";
  std::cout << "\n";

  if (argc <= 2 || !startsWith(argv[1], "-r")) return -1;
  Context.RomPath = argv[2];
  EditSteps steps{Context};
  if (openRom(Context) != EditOutcome::Ok || useLoadedImage(steps) != EditOutcome::Ok) return -1;

  if (argc <= 4 || !startsWith(argv[3], "-s")) return -1;
  if (chooseScene(steps, decimal(argv[4])) != EditOutcome::Ok) return -1;
  if (argc <= 6) {
    std::cout << std::dec << level.NoMap << "\n";
    return level.NoMap;
  }
  if (!startsWith(argv[5], "-m")) {
    std::cout << std::dec << level.NoMap << "\n";
    return -1;
  }
  if (chooseMap(steps, decimal(argv[6])) != EditOutcome::Ok) return -1;
  if (argc == 7) {
    if (readAlternateHeaders(steps) == EditOutcome::OutsideImage) return -1;
    std::cout << std::dec << level.NoAltHeader << "\n";
    return level.NoAltHeader;
  }

  // The argument list from here on: "-h" "-1" are put in at positions 7 and 8
  // when no header number is given.
  std::vector<char*> args(argv, argv + argc);
  if (startsWith(args[7], "-h") && argc > 8) {
    if (readAlternateHeaders(steps) != EditOutcome::Ok) return -1;
    if (chooseHeader(steps, decimal(args[8])) != EditOutcome::Ok) return -1;
  } else {
    static char optionH[] = "-h";
    static char mainHeader[] = "-1";
    args.insert(args.begin() + 7, {optionH, mainHeader});
    argc += 2;
    if (chooseMainHeader(steps) != EditOutcome::Ok) return -1;
  }

  // Position 9. A line that ends right after the header number has nothing
  // there, which counts as any other text.
  const char* option = argc > 9 ? args[9] : "";
  if (startsWith(option, "-a")) {
    std::cout << std::dec << level.NoAct << "\n";
    return level.NoAct;
  }
  if (startsWith(option, "-o")) {
    std::cout << std::dec << level.NoObj << "\n";
    return level.NoObj;
  }
  const bool addActors = startsWith(option, "-A") && argc > 10;
  const bool addObjects = startsWith(option, "-O") && argc > 10;
  if (!addActors && !addObjects) {
    if (readAlternateHeaders(steps) == EditOutcome::OutsideImage) return -1;
    std::cout << std::dec << level.NoAltHeader << "\n";
    return -1;
  }
  const int32_t add = decimal(args[10]);
  EditOutcome step = chooseContent(steps, addActors ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS, add);
  if (step != EditOutcome::Ok) return refuse(Context, step);
  if (addObjects && !readObjectNumbers(add, Context.edit().Objects)) return -1;
  if (buildNewMap(steps) != EditOutcome::Ok) return -1;

  bool fixFileTable = false;
  if (argc <= 11) {
    step = placeByFinder(steps);
  } else if (startsWith(args[11], "-i") && argc > 12) {
    step = placeAt(steps, convertNumber(args[12], 16));
    if (step == EditOutcome::Ok && argc > 13) {
      if (!startsWith(args[13], "-f")) return -1;
      fixFileTable = true;
    }
  } else if (startsWith(args[11], "-f")) {
    step = placeByFinder(steps);
    fixFileTable = true;
  } else {
    return -1;
  }
  if (step != EditOutcome::Ok) return refuse(Context, step);
  if (applyEdit(steps, fixFileTable) != EditOutcome::Ok) return -1;
  if (writeBack(Context) != EditOutcome::Ok) return -1;
  runChecksumProgram(Context, args[0]);
  writeNotes(Context, args[0]);
  std::cout << kSuccess;
  return 0;
}

int runMapgrow(int argc, char** argv, const ConsoleStreams& Console) {
  // The process's own console is used as it is; any other is bound to the
  // standard streams for the run, so that every layer talks to it.
  std::optional<ConsoleBinding> binding;
  if (&Console.In != &std::cin || &Console.Out != &std::cout || &Console.Err != &std::cerr) binding.emplace(Console);
  if (wantsSubcommands(argc, argv)) return runSubcommands(argc, argv);
  // The run's one edit context: the image, the choices, what the stages
  // learn and the rebuilt list and map, made once for either front end.
  RomRun run;
  // Both write the stages' lines on the console, where their texts go.
  run.Out = &std::cout;
  if (argc > 1) {
    // Most likely a mistyped subcommand: the positional form runs as it
    // always did, and standard error says what the word was taken for.
    if (!isPositionalOption(argv[1])) reportToStandardError(notACommandLine(argv[1]));
    return cmdLine(argc, argv, run);
  }
  return dialogue(argv[0], run);
}

#else

int main(int argc, char** argv) {
  prepareConsole(argc, argv);
  return runMapgrow(argc, argv, processConsole());
}

#endif
