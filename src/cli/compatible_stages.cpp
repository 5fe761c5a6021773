/*
 * Adapts the engine's stages to plain functions that print to std::cout. State passes between
 * calls through the caller's Selection, LevelInfo and two work buffers: LIST_BUFFER feeds the
 * building of MAP_BUFFER, whose size then decides both the search for a place and the repair plan.
 * Only moveMapFile takes the image as writable.
 */
#include "compatible_stages.h"

#include <iostream>

#include "free_space_finder.h"
#include "list_rebuild.h"
#include "map_repair.h"
#include "scene_analysis.h"
#include "stage_result.h"
#include "text_format.h"

int getMapPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  return stageInt(lookUpScene(std::cout, Choice, TEMP, BUFFER));
}

int getAlternateHeaderList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  return stageInt(readMapAlternateHeaders(std::cout, Choice, TEMP, BUFFER));
}

int getActObjPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  return stageInt(scanMapHeader(std::cout, Choice, TEMP, BUFFER));
}

// TEMP is a copy here, so whatever the build notes in it is lost to the caller; LIST_BUFFER alone
// carries the new list out.
int getActObjList(Selection Choice, LevelInfo TEMP, const DynamicArray& BUFFER, DynamicArray& LIST_BUFFER) {
  const StageResult built = buildNewList(std::cout, Choice, TEMP, BUFFER, LIST_BUFFER);
  // No memory shows as a list without a block, as it always has.
  return built == StageResult::Refused ? -1 : 0;
}

void moveActObjList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
                    DynamicArray& MAP_BUFFER) {
  buildNewMapFile(std::cout, Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER);
}

int moveMapFile(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER, DynamicArray& MAP_BUFFER) {
  if (MAP_BUFFER.getAddress() == nullptr) {
    writeLine(std::cout, "There is no new map file to place!");
    return kOutsideImage;
  }
  if (!moveIsInImage(Choice, TEMP, BUFFER, MAP_BUFFER)) {
    reportOutsideImage(std::cout, "The new map file of " + hexLower(MAP_BUFFER.getSIZE()) + " bytes placed",
                       Choice.InjectionOff);
    return kOutsideImage;
  }
  RepairPlan plan;
  // Planning takes the new map's size, not its bytes, and must succeed before the move, which
  // relies on the filled plan.
  if (planMapRepair(std::cout, Choice, TEMP, BUFFER, MAP_BUFFER.getSIZE(), fixesFileTable(Choice), plan) !=
      StageResult::Done) {
    return kOutsideImage;
  }
  // Everything is checked: from here on the move cannot be refused.
  applyMapMove(std::cout, Choice, TEMP, BUFFER, MAP_BUFFER, plan);
  return 0;
}

void findFreeSpace(Selection& Choice, LevelInfo TEMP, const DynamicArray& BUFFER, DynamicArray& MAP_BUFFER) {
  uint32_t off = Choice.InjectionOff;
  // The condition runs before off is read, so a place findPlace stores in off is the one kept; on
  // failure 0 replaces the caller's earlier offset.
  Choice.InjectionOff =
      findPlace(std::cout, Choice, TEMP, BUFFER, MAP_BUFFER.getSIZE(), off) == StageResult::Done ? off : 0;
}
