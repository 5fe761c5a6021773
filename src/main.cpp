// mapgrow: adds actor entries or object numbers to one map of one scene of a
// ROM image. With no arguments it asks its questions one at a time; with any
// argument it takes every choice from the command line (cmdLine).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "command_line_numbers.h"
#include "console.h"
#include "map_placement.h"
#include "notes_file.h"
#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "rom_layout.h"
#include "run_records.h"
#include "scene_analysis.h"
#include "spawn_program.h"

namespace {

const char* const kInvalidChoice = "Invalid Choice!\n";
const char* const kInvalidChoiceAltHeader = "Invalid choice!\n";
const char* const kInvalidProcedure = "Invalid Procedure Type!\n";
const char* const kNoMemory = "Error Allocating Memory!\n";
const char* const kInvalidScene = "Invalid Scene Number!\n";
const char* const kInvalidMap = "Invalid Map Number!\n";
const char* const kNoAltHeaders = "No alternate headers seem to exist!\n";
const char* const kInvalidHeader = "Invalid Header Number!\n";
const char* const kNoActorCommand = "0x01 Command Not Found!\n";
const char* const kNoObjectCommand = "0x0B Command Not Found!\n";
const char* const kInvalidAmount = "Invalid Amount!\n";
const char* const kInvalidObject = "Invalid Object Number!\n";
const char* const kInvalidOffset = "Invalid Injection Offset!\n";
const char* const kWriteFailed = "Error injecting BUFFER into ROM!\n";
const char* const kSuccess = "SUCCESS! :D\n";

// The closing step of every interactive run: discard one character (normally
// the line feed after the last answer), then wait for one more. At the end
// of input, or after an answer that could not be read, both return at once.
int Exit() {
  std::cin.get();
  std::cin.get();
  return 0;
}

// A y/n answer: one character, blanks and line feeds before it skipped,
// upper-cased. False when the answer is missing or neither Y nor N.
bool readYesNo(char& Field) {
  char answer = 0;
  if (!(std::cin >> answer)) return false;
  Field = static_cast<char>(std::toupper(static_cast<unsigned char>(answer)));
  return Field == 'Y' || Field == 'N';
}

// A number in the console input's current base. False when none could be
// read (the field is then not to be trusted).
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

bool amountAccepted(int32_t Add, int32_t Existing) {
  return Add >= 0 && static_cast<int64_t>(Add) + Existing <= MAX_LIST_ENTRIES;
}

// Runs the companion checksum program on the ROM: "rn64crc -u <ROM path>",
// started directly (no command interpreter, so no character of a path can
// change what runs) from the directory of the tool's own executable, or
// found on the PATH when the tool was started by bare name.
void repairChecksum(const char* argv_0, const std::string& FileName) {
  std::cout << "\n";
  const PathParts self = splitPath(argv_0 != nullptr ? argv_0 : "");
  const bool searchPath = self.Directory.empty();
  const std::string tool = self.Directory + "rn64crc" + kExecutableSuffix;
  // A path that begins with '-' is handed over as ./-... so that it cannot
  // be taken for an option.
  const std::string rom = (!FileName.empty() && FileName[0] == '-') ? "./" + FileName : FileName;
  const ProgramRun run = runProgram(tool, {"-u", rom}, searchPath);
  if (!run.Started) {
    reportToStandardError("could not start " + tool + ": " + run.Failure +
                          "; the ROM's checksum was not repaired");
  } else if (!run.Exited || run.ExitStatus != 0) {
    std::string how = " failed";
    if (run.Exited) how += " with exit status " + std::to_string(run.ExitStatus);
    if (run.Signal != 0) how += " on signal " + std::to_string(run.Signal);
    reportToStandardError(tool + how + "; the ROM's checksum may not match");
  }
  std::cout << "\n";
}

// The content, placement and write-back questions, once the header to edit is
// known to have the list the procedure grows.
int contentDialogue(char* argv_0, DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
                    DynamicArray& MAP_BUFFER, Selection& Choice, LevelInfo& TEMP,
                    std::string& FileName, std::vector<uint16_t>& NewObjects) {
  std::cout << std::dec << "How many " << (Choice.ProcedureType == 1 ? "actors" : "objects")
            << " would you like to add? : ";
  const int32_t existing = Choice.ProcedureType == 1 ? TEMP.NoAct : TEMP.NoObj;
  if (!readNumber(Choice.Add) || !amountAccepted(Choice.Add, existing)) {
    std::cout << kInvalidAmount;
    return Exit();
  }
  if (Choice.ProcedureType == 2) {
    if (!readObjectNumbers(Choice.Add, NewObjects)) {
      std::cout << kInvalidObject;
      return Exit();
    }
    Choice.NewObj = NewObjects.data();
  }

  if (getActObjList(Choice, TEMP, BUFFER, LIST_BUFFER) == -1) return Exit();
  if (LIST_BUFFER.getAddress() == nullptr) {
    std::cout << kNoMemory;
    return Exit();
  }
  moveActObjList(Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER);
  if (MAP_BUFFER.getAddress() == nullptr) {
    std::cout << kNoMemory;
    return Exit();
  }

  std::cout << "Would you like to manually define an injection offset? (y / n) : ";
  if (!readYesNo(Choice.ManualInjection)) {
    std::cout << kInvalidChoice;
    return Exit();
  }
  if (Choice.ManualInjection == 'N') {
    findFreeSpace(Choice, TEMP, BUFFER, MAP_BUFFER);
    if (Choice.InjectionOff == 0) return Exit();
  } else {
    std::cout << "Map Injection Offset (Hexidecimal) : ";
    const bool read = static_cast<bool>(std::cin >> std::hex >> Choice.InjectionOff);
    if (!read || Choice.InjectionOff == 0 || Choice.InjectionOff > MAX_INJECTION_OFF ||
        !mapFitsAt(Choice.InjectionOff, BUFFER, MAP_BUFFER)) {
      std::cout << kInvalidOffset;
      return Exit();
    }
    std::cout << "\n";
  }

  std::cout << "Do you want to fix the file table pointers if possible? (y / n) : ";
  if (!readYesNo(Choice.FileTableFix)) {
    std::cout << kInvalidChoice;
    return Exit();
  }
  if (moveMapFile(Choice, TEMP, BUFFER, MAP_BUFFER) != 0) return Exit();
  if (writeROM(FileName, BUFFER) == -1) {
    std::cout << kWriteFailed;
    return Exit();
  }
  if (Choice.FileTableFix == 'Y') {
    if (Choice.Verbose == 'Y') std::cout << "Fixing ROM CRC...\n";
    repairChecksum(argv_0, FileName);
  }
  getNotes(argv_0, Choice, TEMP, MAP_BUFFER);
  std::cout << kSuccess;
  return Exit();
}

// The scene, map and header questions.
int selectionDialogue(char* argv_0, DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
                      DynamicArray& MAP_BUFFER, Selection& Choice, LevelInfo& TEMP,
                      std::string& FileName, std::vector<uint16_t>& NewObjects) {
  std::cout << "Scene Number : ";
  if (!readNumber(Choice.Scene) || Choice.Scene < 0 || Choice.Scene > MAX_SCENE) {
    std::cout << kInvalidScene;
    return Exit();
  }
  if (getMapPtr(Choice, TEMP, BUFFER) != 0) return Exit();

  std::cout << std::dec << "Map Number (0-" << TEMP.NoMap - 1 << ") : ";
  if (!readNumber(Choice.Map) || Choice.Map < 0 || Choice.Map > TEMP.NoMap - 1) {
    std::cout << kInvalidMap;
    return Exit();
  }

  std::cout << "Alternate Header? (y / n) : ";
  if (!readYesNo(Choice.AlternateHeader)) {
    std::cout << kInvalidChoiceAltHeader;
    return Exit();
  }
  if (Choice.AlternateHeader == 'Y') {
    const int found = getAlternateHeaderList(Choice, TEMP, BUFFER);
    if (found == kOutsideImage) return Exit();
    if (found == -1) {
      std::cout << kNoAltHeaders;
      return Exit();
    }
    std::cout << "Alternate Header (0-" << TEMP.NoAltHeader - 1 << ") : ";
    if (!readNumber(Choice.Header) || Choice.Header < -1 || Choice.Header > TEMP.NoAltHeader - 1) {
      std::cout << kInvalidHeader;
      return Exit();
    }
    Choice.MapScanningOff =
        Choice.Header == -1 ? 0 : TEMP.AltHeaderPtr[static_cast<size_t>(Choice.Header)];
  } else {
    Choice.MapScanningOff = 0;
  }

  if (getActObjPtr(Choice, TEMP, BUFFER) != 0) return Exit();
  if (Choice.ProcedureType == 1 && TEMP.ActPtr == 0) {
    std::cout << kNoActorCommand;
    return Exit();
  }
  if (Choice.ProcedureType == 2 && TEMP.ObjPtr == 0) {
    std::cout << kNoObjectCommand;
    return Exit();
  }
  return contentDialogue(argv_0, BUFFER, LIST_BUFFER, MAP_BUFFER, Choice, TEMP, FileName,
                         NewObjects);
}

// The opening questions: detail, procedure, ROM file.
int dialogue(char* argv_0, DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
             DynamicArray& MAP_BUFFER, Selection& Choice, LevelInfo& TEMP,
             std::string& FileName) {
  std::cout << "Do you want the program's output to be detailed? (y / n) : ";
  if (!readYesNo(Choice.Verbose)) {
    std::cout << kInvalidChoice;
    return Exit();
  }
  std::cout << "\n";
  std::cout << "--------------\n"
            << "Procedure Type\n"
            << "--------------\n"
            << "1 -- Actor Adding\n"
            << "2 -- Object Adding\n"
            << "--------------\n\n";
  std::cout << "Choice : ";
  if (!readNumber(Choice.ProcedureType) ||
      (Choice.ProcedureType != 1 && Choice.ProcedureType != 2)) {
    std::cout << kInvalidProcedure;
    return Exit();
  }
  std::cin.get();
  std::cout << "ROM : ";
  std::getline(std::cin, FileName);

  readROM(FileName, BUFFER);
  if (BUFFER.getAddress() == nullptr) {
    std::cout << kNoMemory;
    return Exit();
  }
  if (!romHoldsTables(BUFFER)) return Exit();
  if (Choice.Verbose == 'Y') std::cout << "\n";

  // The object numbers live here, with the run's other objects, until the
  // program ends.
  std::vector<uint16_t> NewObjects;
  return selectionDialogue(argv_0, BUFFER, LIST_BUFFER, MAP_BUFFER, Choice, TEMP, FileName,
                           NewObjects);
}

bool startsWith(const char* Argument, const char* Option) {
  return std::strncmp(Argument, Option, 2) == 0;
}

}  // namespace

// The command-line front end: every choice from a fixed position. Returns -1
// on any refusal or failure, 0 after a full run, or the count a count query
// prints. It prints no message of its own when it refuses.
int cmdLine(int argc, char** argv, DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
            DynamicArray& MAP_BUFFER, Selection& Choice, LevelInfo& TEMP, std::string& FileName) {
  Choice.Verbose = 'N';
  for (int k = 1; k < argc; ++k) std::cout << argv[k] << " ";
  std::cout << "\n";

  if (argc <= 2) return -1;
  if (!startsWith(argv[1], "-r")) return -1;
  FileName = argv[2];
  readROM(FileName, BUFFER);
  if (BUFFER.getAddress() == nullptr) return -1;
  if (!romHoldsTables(BUFFER)) return -1;

  if (argc <= 4) return -1;
  if (!startsWith(argv[3], "-s")) return -1;
  Choice.Scene = static_cast<int32_t>(convertNumber(argv[4], 10));
  if (Choice.Scene < 0 || Choice.Scene > MAX_SCENE) return -1;
  if (getMapPtr(Choice, TEMP, BUFFER) != 0) return -1;

  if (argc <= 6) {
    std::cout << std::dec << TEMP.NoMap << "\n";
    return TEMP.NoMap;
  }
  if (!startsWith(argv[5], "-m")) {
    std::cout << std::dec << TEMP.NoMap << "\n";
    return -1;
  }
  Choice.Map = static_cast<int32_t>(convertNumber(argv[6], 10));
  if (Choice.Map < 0 || Choice.Map > TEMP.NoMap - 1) return -1;

  if (argc == 7) {
    if (getAlternateHeaderList(Choice, TEMP, BUFFER) == kOutsideImage) return -1;
    std::cout << std::dec << TEMP.NoAltHeader << "\n";
    return TEMP.NoAltHeader;
  }

  // The argument list from here on: "-h" "-1" are put in at positions 7 and 8
  // when no header number is given.
  std::vector<char*> args(argv, argv + argc);
  bool headerListRead = false;
  if (startsWith(args[7], "-h") && argc > 8) {
    if (getAlternateHeaderList(Choice, TEMP, BUFFER) != 0) return -1;
    headerListRead = true;
    Choice.Header = static_cast<int32_t>(convertNumber(args[8], 10));
    if (Choice.Header < -1 || Choice.Header > TEMP.NoAltHeader - 1) return -1;
    Choice.MapScanningOff =
        Choice.Header == -1 ? 0 : TEMP.AltHeaderPtr[static_cast<size_t>(Choice.Header)];
  } else {
    static char optionH[] = "-h";
    static char mainHeader[] = "-1";
    args.insert(args.begin() + 7, {optionH, mainHeader});
    argc += 2;
    Choice.MapScanningOff = 0;
  }

  if (getActObjPtr(Choice, TEMP, BUFFER) != 0) return -1;

  // Position 9. A line that ends right after the header number has nothing
  // there, which counts as any other text.
  const char* option = argc > 9 ? args[9] : "";
  std::vector<uint16_t> NewObjects;
  const bool addActors = startsWith(option, "-A") && argc > 10;
  const bool addObjects = startsWith(option, "-O") && argc > 10;
  if (startsWith(option, "-a")) {
    std::cout << std::dec << TEMP.NoAct << "\n";
    return TEMP.NoAct;
  }
  if (startsWith(option, "-o")) {
    std::cout << std::dec << TEMP.NoObj << "\n";
    return TEMP.NoObj;
  }
  if (!addActors && !addObjects) {
    if (!headerListRead && getAlternateHeaderList(Choice, TEMP, BUFFER) == kOutsideImage) return -1;
    std::cout << std::dec << TEMP.NoAltHeader << "\n";
    return -1;
  }
  Choice.ProcedureType = addActors ? 1 : 2;
  Choice.Add = static_cast<int32_t>(convertNumber(args[10], 10));
  if (!amountAccepted(Choice.Add, addActors ? TEMP.NoAct : TEMP.NoObj)) return -1;
  if (addObjects) {
    if (!readObjectNumbers(Choice.Add, NewObjects)) return -1;
    Choice.NewObj = NewObjects.data();
  }
  if (getActObjList(Choice, TEMP, BUFFER, LIST_BUFFER) == -1) return -1;
  if (LIST_BUFFER.getAddress() == nullptr) return -1;
  // The object numbers are in the new list now.
  NewObjects.clear();
  Choice.NewObj = nullptr;
  moveActObjList(Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER);
  if (MAP_BUFFER.getAddress() == nullptr) return -1;

  if (argc <= 11) {
    findFreeSpace(Choice, TEMP, BUFFER, MAP_BUFFER);
    if (Choice.InjectionOff == 0) return -1;
    Choice.FileTableFix = 'N';
  } else if (startsWith(args[11], "-i") && argc > 12) {
    Choice.InjectionOff = convertNumber(args[12], 16);
    if (Choice.InjectionOff == 0 || Choice.InjectionOff > MAX_INJECTION_OFF ||
        !mapFitsAt(Choice.InjectionOff, BUFFER, MAP_BUFFER)) {
      return -1;
    }
    if (argc > 13) {
      if (!startsWith(args[13], "-f")) return -1;
      Choice.FileTableFix = 'Y';
    } else {
      Choice.FileTableFix = 'N';
    }
  } else if (startsWith(args[11], "-f")) {
    findFreeSpace(Choice, TEMP, BUFFER, MAP_BUFFER);
    if (Choice.InjectionOff == 0) return -1;
    Choice.FileTableFix = 'Y';
  } else {
    return -1;
  }
  if (moveMapFile(Choice, TEMP, BUFFER, MAP_BUFFER) != 0) return -1;

  if (writeROM(FileName, BUFFER) == -1) return -1;
  if (Choice.FileTableFix == 'Y') repairChecksum(args[0], FileName);
  getNotes(args[0], Choice, TEMP, MAP_BUFFER);
  std::cout << kSuccess;
  return 0;
}

int main(int argc, char** argv) {
  prepareConsole(argc, argv);
  DynamicArray BUFFER(0);
  DynamicArray LIST_BUFFER(0);
  DynamicArray MAP_BUFFER(0);
  Selection Choice;
  LevelInfo TEMP(0, 0, 0, 0, 0, 0);
  std::string FileName;

  if (argc > 1) return cmdLine(argc, argv, BUFFER, LIST_BUFFER, MAP_BUFFER, Choice, TEMP, FileName);
  return dialogue(argv[0], BUFFER, LIST_BUFFER, MAP_BUFFER, Choice, TEMP, FileName);
}
