#include "run_records.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

namespace {

const char* const kOpenError = "Error opening ROM!\n";
const char* const kReadError = "Error reading ROM!\n";
const char* const kWriteError = "Error writing ROM!\n";
const char* const kTooLarge = "The ROM file is 4 GiB or larger and cannot be loaded!\n";

}  // namespace

DynamicArray::DynamicArray(unsigned SIZE) : SIZE(SIZE) {
  if (SIZE != 0) {
    initializeZERO();
  }
}

DynamicArray::~DynamicArray() {
  freeBlock();
  SIZE = 0;
}

void DynamicArray::setMEMBLOCK(unsigned SIZE) {
  freeBlock();
  this->SIZE = SIZE;
  initializeZERO();
}

void DynamicArray::release() {
  freeBlock();
  SIZE = 0;
}

void DynamicArray::readFile(std::ifstream& FILE, unsigned SIZE) {
  if (MEMBLOCK == nullptr) return;
  unsigned count = (SIZE == 0 || SIZE > this->SIZE) ? this->SIZE : SIZE;
  FILE.read(reinterpret_cast<char*>(MEMBLOCK), static_cast<std::streamsize>(count));
}

void DynamicArray::writeFile(std::ofstream& FILE, unsigned SIZE) {
  if (MEMBLOCK == nullptr) return;
  unsigned count = (SIZE == 0 || SIZE > this->SIZE) ? this->SIZE : SIZE;
  FILE.write(reinterpret_cast<const char*>(MEMBLOCK), static_cast<std::streamsize>(count));
}

// Large blocks (a ROM image) are mapped straight from the system, which hands
// them out zero-filled, and asked to use 2 MiB pages: filling an image 4 KiB
// page by 4 KiB page costs more than reading it. Under the address sanitizer
// every block comes from the allocator, so that a byte past the end of a
// block is always caught.
#if defined(__SANITIZE_ADDRESS__)
#define MAPGROW_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAPGROW_PLAIN_ALLOCATION 1
#endif
#endif
#ifdef MAPGROW_PLAIN_ALLOCATION
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
constexpr uint32_t kLargeBlock = 2u << 20;

// Takes a zero-filled block of SIZE bytes into MEMBLOCK (null when memory is
// short).
void DynamicArray::initializeZERO() {
  if (kMapLargeBlocks && SIZE >= kLargeBlock) {
    void* block = mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      MEMBLOCK = nullptr;
      return;
    }
    madvise(block, SIZE, MADV_HUGEPAGE);
    MEMBLOCK = static_cast<uint8_t*>(block);
    return;
  }
  MEMBLOCK = static_cast<uint8_t*>(std::calloc(SIZE != 0 ? SIZE : 1, 1));
}

// Gives the block back the way initializeZERO took it.
void DynamicArray::freeBlock() {
  if (MEMBLOCK == nullptr) return;
  if (kMapLargeBlocks && SIZE >= kLargeBlock) {
    munmap(MEMBLOCK, SIZE);
  } else {
    std::free(MEMBLOCK);
  }
  MEMBLOCK = nullptr;
}

bool readWord16(const DynamicArray& BUFFER, uint32_t Off, uint16_t& Value) {
  if (!inImage(BUFFER, Off, 2)) return false;
  uint16_t raw;
  std::memcpy(&raw, BUFFER.getAddress() + Off, 2);
  Value = ReverseOffset<uint16_t>(raw);
  return true;
}

bool readWord32(const DynamicArray& BUFFER, uint32_t Off, uint32_t& Value) {
  if (!inImage(BUFFER, Off, 4)) return false;
  uint32_t raw;
  std::memcpy(&raw, BUFFER.getAddress() + Off, 4);
  Value = ReverseOffset<uint32_t>(raw);
  return true;
}

bool writeByte(DynamicArray& BUFFER, uint32_t Off, uint8_t Value) {
  if (!inImage(BUFFER, Off, 1)) return false;
  BUFFER.getAddress()[Off] = Value;
  return true;
}

bool writeWord16(DynamicArray& BUFFER, uint32_t Off, uint16_t Value) {
  if (!inImage(BUFFER, Off, 2)) return false;
  uint16_t raw = ReverseOffset<uint16_t>(Value);
  std::memcpy(BUFFER.getAddress() + Off, &raw, 2);
  return true;
}

bool writeWord32(DynamicArray& BUFFER, uint32_t Off, uint32_t Value) {
  if (!inImage(BUFFER, Off, 4)) return false;
  uint32_t raw = ReverseOffset<uint32_t>(Value);
  std::memcpy(BUFFER.getAddress() + Off, &raw, 4);
  return true;
}

void readROM(std::string FileName, DynamicArray& BUFFER) {
  std::ifstream FILE(FileName, std::ios::in | std::ios::binary | std::ios::ate);
  if (!FILE.is_open() || !FILE.good()) {
    std::cout << kOpenError;
    return;
  }
  std::streamoff length = FILE.tellg();
  if (length < 0) {
    std::cout << kOpenError;
    return;
  }
  if (static_cast<uint64_t>(length) > UINT32_MAX) {
    std::cout << kTooLarge;
    return;
  }
  const auto size = static_cast<uint32_t>(length);
  BUFFER.setMEMBLOCK(size);
  if (BUFFER.getAddress() == nullptr) return;
  FILE.seekg(0, std::ios::beg);
  BUFFER.readFile(FILE, 0);
  // A short read would leave zeros where the ROM has data, and writing that
  // image back would destroy them: a short read is a failed load.
  if (size != 0 && (!FILE || static_cast<uint64_t>(FILE.gcount()) != size)) {
    std::cout << kReadError;
    BUFFER.release();
  }
}

namespace {

// Writes all of [data, data + size) at the fd's offset 0, checking every call.
bool writeAll(int fd, const uint8_t* data, uint32_t size) {
  uint64_t done = 0;
  while (done < size) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
    ssize_t n = pwrite(fd, data + done, chunk, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Overwrites the file in place: used where no sibling file can be made or
// where the file has several names that must all see the new contents.
int writeInPlace(int fd, const DynamicArray& BUFFER) {
  bool ok = writeAll(fd, BUFFER.getAddress(), BUFFER.getSIZE()) &&
            ftruncate(fd, static_cast<off_t>(BUFFER.getSIZE())) == 0 && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    std::cout << kWriteError;
    return -1;
  }
  return 0;
}

std::string directoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int writeROM(std::string FileName, DynamicArray& BUFFER) {
  // A symbolic link stays a link: its target is what gets replaced.
  std::string target = FileName;
  if (char* resolved = realpath(FileName.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }

  // The ROM itself must be writable, exactly as when it is overwritten
  // directly, even where the directory would allow a rename over it.
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::cout << kOpenError;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    std::cout << kWriteError;
    return -1;
  }
  if (BUFFER.getAddress() == nullptr) {
    close(fd);
    std::cout << kWriteError;
    return -1;
  }
  if (info.st_nlink > 1) return writeInPlace(fd, BUFFER);

  // Write a complete copy beside the ROM, flush it, then rename it over the
  // ROM: at every moment the ROM file is either the old one or the new one.
  // The copy is made as an unnamed file where the system allows it, so a run
  // killed while writing leaves nothing behind; it gets a name only for the
  // instant before the rename.
  const std::string dir = directoryOf(target);
  const std::string::size_type slash = target.rfind('/');
  const std::string temp =
      dir + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".mapgrow-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  bool anonymous = true;
  int tfd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (tfd < 0) {
    anonymous = false;
    tfd = mkstemp(name.data());
  }
  if (tfd < 0) return writeInPlace(fd, BUFFER);  // no new file can be made here
  close(fd);

  bool ok = writeAll(tfd, BUFFER.getAddress(), BUFFER.getSIZE()) &&
            fchmod(tfd, info.st_mode & 07777) == 0 && fsync(tfd) == 0;
  if (ok && geteuid() == 0) {
    // Keep the owner when running as root; a failure here is not fatal.
    [[maybe_unused]] int ignored = fchown(tfd, info.st_uid, info.st_gid);
  }
  if (ok && anonymous) {
    const std::string self = "/proc/self/fd/" + std::to_string(tfd);
    ok = false;
    for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
      std::copy(temp.begin(), temp.end(), name.begin());
      const int made = mkstemp(name.data());  // reserve a fresh name...
      if (made < 0) break;
      close(made);
      unlink(name.data());  // ...and give it to the written file
      ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.data(), AT_SYMLINK_FOLLOW) == 0;
      if (!ok && errno != EEXIST) break;
    }
  }
  ok = (close(tfd) == 0) && ok;
  ok = ok && rename(name.data(), target.c_str()) == 0;
  if (!ok) {
    unlink(name.data());
    std::cout << kWriteError;
    return -1;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}

uint32_t convertNumber(const char* Text, int Base) {
  const char* p = Text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = (*p == '-');
  errno = 0;
  unsigned long long value = std::strtoull(Text, nullptr, Base);
  if (errno == ERANGE) return UINT32_MAX;
  unsigned long long magnitude = negative ? 0ULL - value : value;
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  const auto small = static_cast<uint32_t>(magnitude);
  return negative ? 0u - small : small;
}
