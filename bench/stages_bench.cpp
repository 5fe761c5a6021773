// Micro-benchmarks of the stages on the 64 MiB benchmark image (bench_rom.h):
// loading the ROM file, the free-space finder's scan, the map rebuild and
// placement, and the checksum sum. The LoadProbe cases are not the tool's
// code: they load the same file into a block obtained in other ways, to show
// what the load costs beyond the copy out of the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "compatible_stages.h"
#include "console.h"
#include "bench_rom.h"
#include "checksum.h"
#include "free_space_finder.h"
#include "list_rebuild.h"
#include "map_repair.h"
#include "rom_layout.h"
#include "rom_file.h"
#include "rom_space.h"
#include "run_records.h"
#include "scene_analysis.h"

namespace {

const romgen::Rom& benchImage() {
  static const romgen::Rom rom = romgen::build(benchrom::benchSpec());
  return rom;
}

// The benchmark image as a file in the temporary directory, written once per
// process and removed at exit.
struct ImageFile {
  std::string Path;
  ImageFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/mapgrow-bench-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0 || close(fd) != 0 || !romgen::saveImage(pattern, benchImage().Image)) {
      std::fprintf(stderr, "stages_bench: cannot write the image to %s\n", pattern.c_str());
      std::exit(1);
    }
    Path = pattern;
  }
  ~ImageFile() { unlink(Path.c_str()); }
};

const std::string& imagePath() {
  static const ImageFile file;
  return file.Path;
}

// Swallows the console output of the stages for the object's lifetime (the
// benchmark reporter prints after the benchmark function has returned).
class QuietConsole {
 public:
  QuietConsole() : binding_(ConsoleStreams{std::cin, quiet_, std::cerr}) {}
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  struct Sink : std::streambuf {
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  Sink sink_;
  std::ostream quiet_{&sink_};
  ConsoleBinding binding_;
};

// The records of a command-line run on the benchmark map, up to the map
// header scan (main header, no detailed output).
bool selectBenchMap(DynamicArray& BUFFER, Selection& Choice, LevelInfo& TEMP) {
  Choice.Verbose = 'N';
  Choice.Scene = benchrom::kScene;
  Choice.Map = benchrom::kMap;
  Choice.MapScanningOff = 0;
  return getMapPtr(Choice, TEMP, BUFFER) == 0 && getActObjPtr(Choice, TEMP, BUFFER) == 0 && Choice.Map < TEMP.NoMap;
}

// Fills in the procedure: actors (1) get Add new entries, objects (2) get Add
// numbers that the map does not list yet.
void chooseProcedure(Selection& Choice, int32_t ProcedureType, int32_t Add, std::vector<uint16_t>& Objects) {
  Choice.ProcedureType = ProcedureType;
  Choice.Add = Add;
  Objects.clear();
  for (int32_t n = 0; n < Add; ++n) Objects.push_back(static_cast<uint16_t>(0x0200 + n));
  Choice.NewObj = ProcedureType == 2 ? Objects.data() : nullptr;
}

// ---- loading ----------------------------------------------------------------

void BM_Load_readROM(benchmark::State& state) {
  const std::string& path = imagePath();
  QuietConsole quiet;
  for (auto _ : state) {
    DynamicArray BUFFER(0);
    readROM(path, BUFFER);
    if (BUFFER.getAddress() == nullptr) {
      state.SkipWithError("readROM failed");
      break;
    }
    benchmark::DoNotOptimize(BUFFER.getAddress());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchrom::kImageSize);
}
BENCHMARK(BM_Load_readROM)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Reads the whole file at Fd into Block; false on a short read.
bool readWhole(int Fd, uint8_t* Block, size_t Size) {
  size_t done = 0;
  while (done < Size) {
    const ssize_t n = pread(Fd, Block + done, Size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Probe: the same file read into a block from operator new without the zero
// fill, so the 4 KiB page faults happen inside read().
void BM_LoadProbe_NoZeroFill(benchmark::State& state) {
  const int fd = open(imagePath().c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    uint8_t* block = new (std::nothrow) uint8_t[benchrom::kImageSize];
    if (block == nullptr || !readWhole(fd, block, benchrom::kImageSize)) {
      state.SkipWithError("probe load failed");
      delete[] block;
      break;
    }
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    delete[] block;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchrom::kImageSize);
}
BENCHMARK(BM_LoadProbe_NoZeroFill)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Probe: a 2 MiB-aligned anonymous mapping advised for huge pages, zero-filled
// as the tool's buffer is, then read into.
void BM_LoadProbe_HugePages(benchmark::State& state) {
  const int fd = open(imagePath().c_str(), O_RDONLY | O_CLOEXEC);
  constexpr size_t kHuge = 2u << 20;
  const size_t size = (benchrom::kImageSize + kHuge - 1) / kHuge * kHuge;
  for (auto _ : state) {
    void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + kHuge - 1) / kHuge * kHuge;
    auto* block = reinterpret_cast<uint8_t*>(aligned);
    madvise(block, size, MADV_HUGEPAGE);
    std::memset(block, 0, benchrom::kImageSize);
    const bool ok = readWhole(fd, block, benchrom::kImageSize);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    munmap(raw, size + kHuge);
    if (!ok) {
      state.SkipWithError("probe load failed");
      break;
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchrom::kImageSize);
}
BENCHMARK(BM_LoadProbe_HugePages)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the free-space finder --------------------------------------------------

void BM_FreeSpaceFinder(benchmark::State& state) {
  QuietConsole quiet;
  DynamicArray BUFFER(0);
  DynamicArray LIST_BUFFER(0);
  DynamicArray MAP_BUFFER(0);
  romgen::loadInto(benchImage().Image, BUFFER);
  Selection Choice;
  LevelInfo TEMP(0, 0, 0, 0, 0, 0);
  std::vector<uint16_t> objects;
  chooseProcedure(Choice, 1, 3, objects);
  if (!selectBenchMap(BUFFER, Choice, TEMP) || getActObjList(Choice, TEMP, BUFFER, LIST_BUFFER) != 0 ||
      LIST_BUFFER.getAddress() == nullptr) {
    state.SkipWithError("the benchmark map could not be selected");
    return;
  }
  moveActObjList(Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER);
  if (MAP_BUFFER.getAddress() == nullptr) {
    state.SkipWithError("the map could not be rebuilt");
    return;
  }
  for (auto _ : state) {
    Choice.InjectionOff = 0;
    findFreeSpace(Choice, TEMP, BUFFER, MAP_BUFFER);
    benchmark::DoNotOptimize(Choice.InjectionOff);
  }
  // The scan must have placed the map past the data, not given up.
  if (Choice.InjectionOff <= benchImage().DataEnd) state.SkipWithError("the finder found no place");
}
BENCHMARK(BM_FreeSpaceFinder)->Unit(benchmark::kMicrosecond);

// The placement guard's one scan per run: every occupied range of the image,
// then the search for what a new map would overwrite.
void BM_RomSpaceScanAndGuard(benchmark::State& state) {
  DynamicArray BUFFER(0);
  romgen::loadInto(benchImage().Image, BUFFER);
  size_t ranges = 0;
  for (auto _ : state) {
    const RomSpace space = scanRomSpace(BUFFER);
    ranges = space.Ranges.size();
    benchmark::DoNotOptimize(findOverwritten(space, BUFFER.getSIZE() - 0x10000, 0x1000, 0, 0));
  }
  state.counters["ranges"] = static_cast<double>(ranges);
}
BENCHMARK(BM_RomSpaceScanAndGuard)->Unit(benchmark::kMicrosecond);

// ---- rebuild and placement --------------------------------------------------

// Copies the bytes [Off, Off + Length) of the pristine image back.
void restore(DynamicArray& BUFFER, const std::vector<uint8_t>& Pristine, uint32_t Off, uint32_t Length) {
  if (inImage(BUFFER, Off, Length) && static_cast<uint64_t>(Off) + Length <= Pristine.size()) {
    std::memcpy(BUFFER.getAddress() + Off, Pristine.data() + Off, Length);
  }
}

// getActObjList + moveActObjList + moveMapFile (with the file table repair)
// on the benchmark map, at the offset the finder picks. Argument 0 is the
// procedure (1 actors, 2 objects), argument 1 the amount added. Between
// iterations, untimed, the bytes the stages changed are put back.
void BM_RebuildAndPlace(benchmark::State& state) {
  QuietConsole quiet;
  const std::vector<uint8_t>& pristine = benchImage().Image;
  DynamicArray BUFFER(0);
  DynamicArray LIST_BUFFER(0);
  DynamicArray MAP_BUFFER(0);
  romgen::loadInto(pristine, BUFFER);
  Selection selected;
  LevelInfo scanned(0, 0, 0, 0, 0, 0);
  std::vector<uint16_t> objects;
  chooseProcedure(selected, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), objects);
  if (!selectBenchMap(BUFFER, selected, scanned)) {
    state.SkipWithError("the benchmark map could not be selected");
    return;
  }

  // Where the finder puts the new map, found once on a scratch run.
  uint32_t injection = 0;
  {
    Selection Choice = selected;
    LevelInfo TEMP = scanned;
    if (getActObjList(Choice, TEMP, BUFFER, LIST_BUFFER) != 0) {
      state.SkipWithError("getActObjList refused the benchmark map");
      return;
    }
    moveActObjList(Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER);
    findFreeSpace(Choice, TEMP, BUFFER, MAP_BUFFER);
    injection = Choice.InjectionOff;
    if (injection == 0) {
      state.SkipWithError("the finder found no place");
      return;
    }
  }
  const uint32_t sceneStart = scanned.SceneOff;
  const uint32_t sceneSize = scanned.SceneEndingOff - scanned.SceneOff;
  const uint32_t mapStart = scanned.MapOff[0];
  const uint32_t mapSize = scanned.MapOff[1] - scanned.MapOff[0];
  const uint32_t tableSize = FILE_ENTRY_SIZE * FILE_TABLE_COUNT;
  auto restoreAll = [&](uint32_t NewMapSize) {
    restore(BUFFER, pristine, sceneStart, sceneSize);
    restore(BUFFER, pristine, mapStart, mapSize);
    restore(BUFFER, pristine, FILE_TABLE_OFF, tableSize);
    restore(BUFFER, pristine, injection, NewMapSize);
  };
  restoreAll(MAP_BUFFER.getSIZE());

  uint32_t placed = 0;
  for (auto _ : state) {
    Selection Choice = selected;
    LevelInfo TEMP = scanned;
    Choice.InjectionOff = injection;
    Choice.FileTableFix = 'Y';
    if (getActObjList(Choice, TEMP, BUFFER, LIST_BUFFER) != 0 || LIST_BUFFER.getAddress() == nullptr) {
      state.SkipWithError("getActObjList failed");
      break;
    }
    moveActObjList(Choice, TEMP, BUFFER, LIST_BUFFER, MAP_BUFFER);
    if (MAP_BUFFER.getAddress() == nullptr || moveMapFile(Choice, TEMP, BUFFER, MAP_BUFFER) != 0) {
      state.SkipWithError("the rebuild or the placement failed");
      break;
    }
    placed = MAP_BUFFER.getSIZE();
    benchmark::ClobberMemory();
    state.PauseTiming();
    const bool copied = std::memcmp(BUFFER.getAddress() + injection, MAP_BUFFER.getAddress(), placed) == 0;
    restoreAll(placed);
    state.ResumeTiming();
    if (!copied) {
      state.SkipWithError("the new map is not where the finder put it");
      break;
    }
  }
  // Every iteration must start from the same image: the restore has to cover
  // every byte the stages change.
  if (std::memcmp(BUFFER.getAddress(), pristine.data(), pristine.size()) != 0) {
    state.SkipWithError("the stages changed bytes that the benchmark does not put back");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * placed);
}
BENCHMARK(BM_RebuildAndPlace)
    ->ArgNames({"procedure", "add"})
    ->Args({1, 3})
    ->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);

// ---- checksum ---------------------------------------------------------------

// The checksum sum over the 1 MiB region, for the two kinds of arithmetic:
// 6102 (rotating sum) and 6105 (boot code words mixed in).
void BM_ComputeChecksum(benchmark::State& state) {
  const std::vector<uint8_t>& image = benchImage().Image;
  const auto variant = static_cast<BootVariant>(state.range(0));
  for (auto _ : state) {
    const Checksum sum = computeChecksum(image.data(), variant);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * CHECKSUM_LENGTH);
}
BENCHMARK(BM_ComputeChecksum)->ArgName("variant")->Arg(6102)->Arg(6105)->Unit(benchmark::kMicrosecond);

}  // namespace
