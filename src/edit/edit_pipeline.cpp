#include "edit_pipeline.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iostream>

#include "notes_file.h"
#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "rom_layout.h"
#include "scene_analysis.h"
#include "spawn_program.h"

namespace {

// A stage's result as an outcome: its -1 is the given refusal, kOutsideImage
// a structure outside the image.
EditOutcome stageOutcome(int Result, EditOutcome Refusal = EditOutcome::OutsideImage) {
  if (Result == 0) return EditOutcome::Ok;
  return Result == kOutsideImage ? EditOutcome::OutsideImage : Refusal;
}

EditOutcome scanChosenHeader(Edit& E) {
  const EditOutcome scanned = stageOutcome(getActObjPtr(E.Choice, E.TEMP, E.BUFFER));
  if (scanned == EditOutcome::Ok) E.Step = EditStep::HeaderChosen;
  return scanned;
}

// The placement guard and the pointer repair's walks, for the offset in
// Choice.InjectionOff. Every check the apply needs happens here.
EditOutcome guardPlacement(Edit& E, EditOutcome Refusal) {
  const RomSpace space = scanRomSpace(E.BUFFER);
  const uint32_t size = E.MAP_BUFFER.getSIZE();
  // The old map's bytes are freed by this very edit: the new map may grow
  // over them.
  const OccupiedRange* hit =
      findOverwritten(space, E.Choice.InjectionOff, size, E.TEMP.MapOff[0], E.TEMP.MapOff[1]);
  if (hit != nullptr) {
    E.HasOverwritten = true;
    E.Overwritten = *hit;
    E.OverwriteOffset = E.Choice.InjectionOff;
    return Refusal;
  }
  RepairPlan plan;
  if (planMapRepair(E.Choice, E.TEMP, E.BUFFER, size, plan) != 0) return EditOutcome::OutsideImage;
  E.Step = EditStep::Placed;
  return EditOutcome::Ok;
}

// Bytes of the checksummed area that the apply is about to write, as they
// were before it.
struct CoveredBytes {
  uint32_t Start = 0;
  std::vector<uint8_t> Bytes;
};

// Keeps the part of [Start, End) that lies in the checksummed area.
void keepCovered(const DynamicArray& BUFFER, uint64_t Start, uint64_t End, std::vector<CoveredBytes>& Covered) {
  const uint64_t from = std::max<uint64_t>(Start, CHECKSUM_START);
  const uint64_t to = std::min<uint64_t>({End, CHECKSUM_END, BUFFER.getSIZE()});
  if (from >= to) return;
  const uint8_t* bytes = BUFFER.getAddress();
  Covered.push_back({static_cast<uint32_t>(from), std::vector<uint8_t>(bytes + from, bytes + to)});
}

}  // namespace

EditOutcome openRom(Edit& E) {
  if (E.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  if (!loadRomFile(E.FileName, E.BUFFER, E.RomFile, E.WillWrite)) {
    reportRomFileProblem(E.RomFile.Problem, E.SayFileReason);
    return EditOutcome::RomUnreadable;
  }
  return useLoadedImage(E);
}

EditOutcome useLoadedImage(Edit& E) {
  if (E.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  if (E.BUFFER.getAddress() == nullptr) return EditOutcome::RomUnreadable;
  if (!romHoldsTables(E.BUFFER)) return EditOutcome::RomTooSmall;
  E.Step = EditStep::Loaded;
  return EditOutcome::Ok;
}

EditOutcome chooseScene(Edit& E, int32_t Scene) {
  if (E.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  E.Choice.Scene = Scene;
  if (Scene < 0 || Scene > MAX_SCENE) return EditOutcome::SceneOutOfRange;
  const EditOutcome found = stageOutcome(getMapPtr(E.Choice, E.TEMP, E.BUFFER));
  if (found == EditOutcome::Ok) E.Step = EditStep::SceneChosen;
  return found;
}

EditOutcome chooseMap(Edit& E, int32_t Map) {
  if (E.Step != EditStep::SceneChosen) return EditOutcome::OutOfOrder;
  E.Choice.Map = Map;
  if (Map < 0 || Map > E.TEMP.NoMap - 1) return EditOutcome::MapOutOfRange;
  E.Step = EditStep::MapChosen;
  return EditOutcome::Ok;
}

EditOutcome readAlternateHeaders(Edit& E) {
  if (E.Step != EditStep::MapChosen && E.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  if (!E.AlternateHeadersRead) {
    E.AlternateHeaders =
        stageOutcome(getAlternateHeaderList(E.Choice, E.TEMP, E.BUFFER), EditOutcome::NoAlternateHeaders);
    E.AlternateHeadersRead = true;
  }
  return E.AlternateHeaders;
}

EditOutcome chooseHeader(Edit& E, int32_t Header) {
  if (E.Step != EditStep::MapChosen || !E.AlternateHeadersRead || E.AlternateHeaders != EditOutcome::Ok) {
    return EditOutcome::OutOfOrder;
  }
  E.Choice.Header = Header;
  E.Header = Header;
  if (Header < -1 || Header > E.TEMP.NoAltHeader - 1) return EditOutcome::HeaderOutOfRange;
  E.Choice.MapScanningOff = Header == -1 ? 0 : E.TEMP.AltHeaderPtr[static_cast<size_t>(Header)];
  return scanChosenHeader(E);
}

EditOutcome chooseMainHeader(Edit& E) {
  if (E.Step != EditStep::MapChosen) return EditOutcome::OutOfOrder;
  E.Header = -1;
  E.Choice.MapScanningOff = 0;
  return scanChosenHeader(E);
}

EditOutcome headerListOutcome(const Edit& E, int32_t ProcedureType) {
  if (ProcedureType == PROCEDURE_ADD_ACTORS && E.TEMP.ActPtr == 0) return EditOutcome::NoActorList;
  if (ProcedureType == PROCEDURE_ADD_OBJECTS && E.TEMP.ObjPtr == 0) return EditOutcome::NoObjectList;
  return EditOutcome::Ok;
}

EditOutcome chooseContent(Edit& E, int32_t ProcedureType, int32_t Add) {
  if (E.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  if (ProcedureType != PROCEDURE_ADD_ACTORS && ProcedureType != PROCEDURE_ADD_OBJECTS) {
    return EditOutcome::OutOfOrder;
  }
  E.Choice.ProcedureType = ProcedureType;
  E.Choice.Add = Add;
  // A true sum: no amount passes by overflowing.
  const int32_t existing = addsActors(E.Choice) ? E.TEMP.NoAct : E.TEMP.NoObj;
  if (Add < 0 || static_cast<int64_t>(Add) + existing > MAX_LIST_ENTRIES) return EditOutcome::AmountOutOfRange;
  const EditOutcome listed = headerListOutcome(E, ProcedureType);
  if (listed != EditOutcome::Ok) return listed;
  E.Step = EditStep::ContentChosen;
  return EditOutcome::Ok;
}

EditOutcome buildNewMap(Edit& E) {
  if (E.Step != EditStep::ContentChosen) return EditOutcome::OutOfOrder;
  const auto add = static_cast<size_t>(E.Choice.Add);
  if (addsObjects(E.Choice)) {
    if (E.Objects.size() != add) return EditOutcome::OutOfOrder;
    E.Choice.NewObj = E.Objects.data();
  } else if (!E.Actors.empty()) {
    if (E.Actors.size() != add * ACTOR_SIZE) return EditOutcome::OutOfOrder;
    E.Choice.NewAct = E.Actors.data();
  }
  const int listed = getActObjList(E.Choice, E.TEMP, E.BUFFER, E.LIST_BUFFER);
  // The numbers and entries are in the new list now.
  E.Choice.NewObj = nullptr;
  E.Choice.NewAct = nullptr;
  if (listed == -1) return EditOutcome::ListRefused;
  if (E.LIST_BUFFER.getAddress() == nullptr) return EditOutcome::NoMemory;
  moveActObjList(E.Choice, E.TEMP, E.BUFFER, E.LIST_BUFFER, E.MAP_BUFFER);
  if (E.MAP_BUFFER.getAddress() == nullptr) return EditOutcome::NoMemory;
  E.Step = EditStep::Built;
  return EditOutcome::Ok;
}

EditOutcome placeAt(Edit& E, uint32_t Offset) {
  if (E.Step != EditStep::Built) return EditOutcome::OutOfOrder;
  E.Choice.InjectionOff = Offset;
  if (Offset == 0 || Offset > MAX_INJECTION_OFF || !mapFitsAt(Offset, E.BUFFER, E.MAP_BUFFER)) {
    return EditOutcome::OffsetOutOfRange;
  }
  return guardPlacement(E, EditOutcome::OffsetOverwrites);
}

EditOutcome placeByFinder(Edit& E) {
  if (E.Step != EditStep::Built) return EditOutcome::OutOfOrder;
  E.Choice.InjectionOff = 0;
  findFreeSpace(E.Choice, E.TEMP, E.BUFFER, E.MAP_BUFFER);
  if (E.Choice.InjectionOff == 0) return EditOutcome::NoRoom;
  const EditOutcome guarded = guardPlacement(E, EditOutcome::NoRoom);
  if (guarded == EditOutcome::NoRoom) {
    // The finder's place would overwrite what the ROM holds: no room.
    reportNoRoom();
    E.Choice.InjectionOff = 0;
  }
  return guarded;
}

EditOutcome applyEdit(Edit& E, bool FixFileTable) {
  if (E.Step != EditStep::Placed) return EditOutcome::OutOfOrder;
  E.Choice.FileTableFix = FixFileTable ? ANSWER_YES : ANSWER_NO;
  const uint32_t size = E.MAP_BUFFER.getSIZE();
  // The plan again, now that the file table answer is known; the placement
  // checked every walk of it on these very bytes.
  if (planMapRepair(E.Choice, E.TEMP, E.BUFFER, size, E.Repair) != 0) return EditOutcome::OutsideImage;

  // Keep the checksummed bytes the edit may change, to tell afterwards
  // whether it did; not needed when the file table fix recomputes the words
  // anyway.
  std::vector<CoveredBytes> covered;
  if (!FixFileTable) {
    keepCovered(E.BUFFER, E.TEMP.MapOff[0], E.TEMP.MapOff[1], covered);
    keepCovered(E.BUFFER, E.Choice.InjectionOff, static_cast<uint64_t>(E.Choice.InjectionOff) + size, covered);
    for (const PointerWrite& write : E.Repair.Writes) {
      keepCovered(E.BUFFER, write.Off, static_cast<uint64_t>(write.Off) + 4, covered);
    }
  }

  readWord32(E.BUFFER, CRC1_OFF, E.OldChecksum.CRC1);
  readWord32(E.BUFFER, CRC2_OFF, E.OldChecksum.CRC2);
  if (moveMapFile(E.Choice, E.TEMP, E.BUFFER, E.MAP_BUFFER) != 0) return EditOutcome::OutsideImage;
  E.Step = EditStep::Applied;

  // The checksum travels with the edit, so the ROM on disk is never an
  // edited image with stale checksum words. Byte-swapped images are left
  // alone, as the checksum program leaves them.
  bool changed = false;
  for (const CoveredBytes& kept : covered) {
    changed = changed || std::memcmp(kept.Bytes.data(), E.BUFFER.getAddress() + kept.Start, kept.Bytes.size()) != 0;
  }
  E.NewChecksum = E.OldChecksum;
  if (FixFileTable || changed) {
    const ChecksumState sum = readChecksumState(E.BUFFER);
    if (sum.Summed) {
      E.NewChecksum = sum.Computed;
      writeWord32(E.BUFFER, CRC1_OFF, E.NewChecksum.CRC1);
      writeWord32(E.BUFFER, CRC2_OFF, E.NewChecksum.CRC2);
      E.ChecksumRecomputed = true;
    }
  }
  return EditOutcome::Ok;
}

std::string overwriteRefusal(const Edit& E) {
  return overwriteLine(E.OverwriteOffset, E.MAP_BUFFER.getSIZE(), E.Overwritten);
}

EditOutcome writeBack(Edit& E) {
  if (E.Step != EditStep::Applied) return EditOutcome::OutOfOrder;
  if (E.RomFile.Path.empty()) E.RomFile.Path = E.FileName;  // an image that was not loaded by openRom
  if (!writeRomFile(E.RomFile, E.BUFFER, E.OutputPath)) {
    reportRomFileProblem(E.RomFile.Problem, E.SayFileReason);
    return EditOutcome::WriteFailed;
  }
  E.Step = EditStep::Written;
  return EditOutcome::Ok;
}

void runChecksumProgram(Edit& E, const char* argv_0) {
  if (E.Step != EditStep::Written || !fixesFileTable(E.Choice)) return;
  std::cout << "\n";
  // The program beside the tool's own executable, or found on the PATH when
  // the tool was started by bare name; started directly, so no character of
  // a path can change what runs.
  const PathParts self = splitPath(argv_0 != nullptr ? argv_0 : "");
  const bool searchPath = self.Directory.empty();
  const std::string tool = self.Directory + "rn64crc" + kExecutableSuffix;
  // A path that begins with '-' is handed over as ./-... so that it cannot
  // be taken for an option.
  const std::string& path = E.OutputPath.empty() ? E.FileName : E.OutputPath;
  const std::string rom = (!path.empty() && path[0] == '-') ? "./" + path : path;
  const ProgramRun run = runProgram(tool, {"-u", rom}, searchPath);
  // The checksum words were written with the edit: a failure here leaves
  // them right, and is reported, not hidden.
  const std::string words = E.ChecksumRecomputed ? "; the checksum words were already written with the edit"
                                                 : "; the ROM's checksum may not match";
  if (!run.Started) {
    reportToStandardError("could not start " + tool + ": " + run.Failure + words);
  } else if (!run.Exited || run.ExitStatus != 0) {
    std::string how = " failed";
    if (run.Exited) how += " with exit status " + std::to_string(run.ExitStatus);
    if (run.Signal != 0) how += " on signal " + std::to_string(run.Signal);
    reportToStandardError(tool + how + words);
  }
  std::cout << "\n";
}

void writeNotes(Edit& E, const char* argv_0) {
  if (E.Step != EditStep::Written) return;
  getNotes(argv_0, E.Choice, E.TEMP, E.MAP_BUFFER);
  E.Step = EditStep::Finished;
}

void writeNotesBesideRom(Edit& E) {
  if (E.Step != EditStep::Written) return;
  writeRomNotes(E.OutputPath.empty() ? E.FileName : E.OutputPath, E.Choice, E.TEMP, E.MAP_BUFFER, E.Actors,
                std::time(nullptr));
  E.Step = EditStep::Finished;
}
