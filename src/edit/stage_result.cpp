/*
 * Turns stage results into plain ints.
 */
#include "stage_result.h"

#include "run_records.h"

int stageInt(StageResult Result) {
  switch (Result) {
    case StageResult::Done:
      return 0;
    case StageResult::OutsideImage:
      return kOutsideImage;
    // NoMemory and NoRoom also become -1.
    default:
      return -1;
  }
}
