// The run's records: the user's choices (Selection) and what the stages
// learn about the chosen scene and map (LevelInfo), which every stage
// receives with the image.
#pragma once

#include <cstdint>
#include <vector>

#include "image_buffer.h"

// The user's choices. Every field starts at zero (NewObj null), so a field a
// front end never sets still has a defined value.
struct Selection {
  Selection() = default;

  int32_t Scene = 0;
  int32_t Map = 0;
  int32_t Header = 0;
  int32_t Add = 0;
  int32_t ProcedureType = 0;
  char Verbose = 0;
  char AlternateHeader = 0;
  char ManualInjection = 0;
  char FileTableFix = 0;
  // The Add object numbers to add, host order. Owned by whoever collected
  // them; the stages only read through this pointer.
  uint16_t* NewObj = nullptr;
  // The Add actor entries to add, 16 bytes each in ROM order; null for the
  // placeholder entry (actor 0x0008, variable 0x000C, all else 0).
  const uint8_t* NewAct = nullptr;
  uint32_t MapScanningOff = 0;
  uint32_t InjectionOff = 0;
};

// The values of Selection's coded fields.
constexpr int32_t PROCEDURE_ADD_ACTORS = 1;
constexpr int32_t PROCEDURE_ADD_OBJECTS = 2;
constexpr char ANSWER_YES = 'Y';
constexpr char ANSWER_NO = 'N';

inline bool addsActors(const Selection& Choice) { return Choice.ProcedureType == PROCEDURE_ADD_ACTORS; }
inline bool addsObjects(const Selection& Choice) { return Choice.ProcedureType == PROCEDURE_ADD_OBJECTS; }
inline bool isDetailed(const Selection& Choice) { return Choice.Verbose == ANSWER_YES; }
inline bool fixesFileTable(const Selection& Choice) { return Choice.FileTableFix == ANSWER_YES; }

// What the stages learn about the chosen scene and map.
struct LevelInfo {
  LevelInfo(int32_t NoAltHeader, int32_t NoAct, int32_t NoObj, uint32_t AltPtr, uint32_t ActPtr, uint32_t ObjPtr) {
    this->NoAltHeader = NoAltHeader;
    this->NoAct = NoAct;
    this->NoObj = NoObj;
    this->AltPtr = AltPtr;
    this->ActPtr = ActPtr;
    this->ObjPtr = ObjPtr;
  }

  uint32_t SceneOff = 0;
  uint32_t SceneEndingOff = 0;
  uint32_t MapPtr = 0;
  int32_t NoMap = 0;
  uint32_t MapOff[2] = {0, 0};
  uint32_t MAP_SIZE = 0;
  int32_t NoAltHeader = 0;
  uint32_t AltPtr = 0;
  // File offsets of the accepted alternate headers, NoAltHeader of them. A
  // vector, so that copies of the record each own their own array.
  std::vector<uint32_t> AltHeaderPtr;
  int32_t NoAct = 0;
  int32_t NoObj = 0;
  uint32_t ActPtr = 0;
  uint32_t ObjPtr = 0;
  // Set by the map rebuild: another header of the map uses bytes of the old
  // list, so they were kept as they are rather than cleared.
  bool OldListKept = false;
};

// Result of a stage that found a structure lying outside the image: the stage
// has printed one line saying what and where, and the run must end.
constexpr int kOutsideImage = -2;
