// An ISA-L stream placed where its fast levels give the same bytes in every run.

#include "archive/write/isal_stream_home.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <utility>

namespace arkwell::archive {

namespace {

// CRC-32C as the processor's crc32 instruction computes it from 0: no
// inversion before or after, so it is linear in its input.
constexpr std::array<uint32_t, 256> MakeCrc32cTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrc32c = MakeCrc32cTable();

constexpr uint32_t Crc32cOfWord(uint32_t word) {
  uint32_t crc = 0;
  for (int i = 0; i < 4; ++i) {
    crc = (crc >> 8) ^ kCrc32c[(crc ^ word) & 0xFF];
    word >>= 8;
  }
  return crc;
}

// Hash masks of levels 1 and 2 keep at most this many bits.
constexpr unsigned kHashBits = 15;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;

// The hash that an address of this 64-KiB window gives.
constexpr uint32_t WindowHash(uint64_t window) { return Crc32cOfWord(static_cast<uint32_t>(window)) & kHashMask; }

// The low window numbers (below 2^15) whose hashes are the single bits. The
// CRC is linear and maps the 2^15 low values one to one onto the 15 bits, so
// the low value of any hash is the XOR of these over the hash's bits; they
// come from inverting that map (Gauss-Jordan over the bits).
constexpr std::array<uint32_t, kHashBits> MakeLowOfHashBit() {
  std::array<uint32_t, kHashBits> hash{}, low{};
  for (unsigned i = 0; i < kHashBits; ++i) {
    low[i] = 1u << i;
    hash[i] = WindowHash(low[i]);
  }
  for (unsigned bit = 0; bit < kHashBits; ++bit) {
    unsigned pivot = bit;
    while (pivot < kHashBits && ((hash[pivot] >> bit) & 1u) == 0) ++pivot;
    if (pivot == kHashBits) return {};  // not one to one: no home is found
    std::swap(hash[bit], hash[pivot]);
    std::swap(low[bit], low[pivot]);
    for (unsigned row = 0; row < kHashBits; ++row) {
      if (row == bit || ((hash[row] >> bit) & 1u) == 0) continue;
      hash[row] ^= hash[bit];
      low[row] ^= low[bit];
    }
  }
  return low;
}
constexpr std::array<uint32_t, kHashBits> kLowOfHashBit = MakeLowOfHashBit();

constexpr uint32_t LowOfHash(uint32_t hash) {
  uint32_t low = 0;
  for (unsigned bit = 0; bit < kHashBits; ++bit)
    if ((hash >> bit) & 1u) low ^= kLowOfHashBit[bit];
  return low;
}
static_assert(WindowHash(LowOfHash(0x1234)) == 0x1234 && WindowHash(LowOfHash(kHashMask)) == kHashMask);

#if defined(__linux__) && defined(__x86_64__) && defined(MAP_FIXED_NOREPLACE)

// The window in the group of 2^15 windows numbered `group` whose hash is
// the home hash: the CRC is linear, so the hash of the group's first window
// and that of the low part add up (each group holds exactly one).
uint64_t HomeWindowOfGroup(uint64_t group) {
  const uint64_t first = group << kHashBits;
  return first | LowOfHash(WindowHash(first) ^ kIsalHomeHash);
}

// How many groups below the system's own choice of place are tried.
constexpr int kGroupsTried = 64;

#endif

}  // namespace

unsigned IsalHomeHashOf(const void* address) {
  return WindowHash(reinterpret_cast<uintptr_t>(address) >> 16);
}

TZAIsalStreamHome::TZAIsalStreamHome() {
#if defined(__linux__) && defined(__x86_64__) && defined(MAP_FIXED_NOREPLACE)
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const size_t size = (sizeof(isal_zstream) + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) *
                      static_cast<size_t>(page);
  // Where the system would put a mapping of this size: the room just below
  // it is free as a rule, and open to this process in any case.
  void* probe = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return;
  const uint64_t near = reinterpret_cast<uintptr_t>(probe) >> 16 >> kHashBits;
  ::munmap(probe, size);
  for (int i = 0; i < kGroupsTried && near >= static_cast<uint64_t>(i) + 1; ++i) {
    const uint64_t window = HomeWindowOfGroup(near - static_cast<uint64_t>(i));
    void* wanted = reinterpret_cast<void*>(static_cast<uintptr_t>(window << 16));
    void* got = ::mmap(wanted, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) continue;
    if (got != wanted) {
      // A system that takes the address only as a hint: not placed.
      ::munmap(got, size);
      return;
    }
    Placed = static_cast<isal_zstream*>(got);
    MappedSize = size;
    return;
  }
#endif
}

TZAIsalStreamHome::~TZAIsalStreamHome() {
  if (Placed) ::munmap(Placed, MappedSize);
}

}  // namespace arkwell::archive
