// What a stage's work came to. The stages' own functions (getActObjList,
// findFreeSpace, ...) keep the results callers have always relied on: -1,
// a buffer left without a block, an offset of 0. Underneath, each stage's
// work returns one of these, and the edit pipeline reads them.
#pragma once

enum class StageResult {
  Done,
  Refused,       // the stage refused (its line printed): a damaged map, a repeated object
  NotFound,      // what the stage looks for is not there (no alternate header)
  OutsideImage,  // a structure lies outside the image (its one line printed)
  NoMemory,      // a buffer could not be allocated
  NoRoom,        // the free-space finder found no place (its lines printed)
};

// The int the stage functions have always returned for a result: 0 done, -1
// refused or not found, kOutsideImage (-2) outside the image.
int stageInt(StageResult Result);
