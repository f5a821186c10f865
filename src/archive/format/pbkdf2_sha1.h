#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace arkwell::archive {

// PBKDF2-HMAC-SHA1, the key derivation of AES entries. Every AES entry has a
// salt of its own and so derives its own keys: a thousand rounds of two
// SHA-1 blocks for each 20 bytes of output, which on a backup of many small
// files costs more than their compression and encryption together.

// Where the SHA-1 blocks are computed.
enum class TZASha1Engine {
  // The fastest this CPU has for the work at hand: Wide for a batch with
  // enough chains to fill most of its lanes, otherwise ShaInstructions,
  // otherwise Portable.
  Best,
  // The CPU's SHA instructions on the output blocks of one derivation at
  // once where it has them, otherwise Portable.
  ShaInstructions,
  // Sixteen chains of any derivations of a batch in the 32-bit lanes of
  // 512-bit vector registers where the CPU and the OS have them, otherwise
  // ShaInstructions.
  Wide,
  // libcrypto's SHA-1, one block after the other: any CPU.
  Portable,
};

// Whether this CPU has the SHA instructions ShaInstructions uses.
bool Sha1LanesAvailable();
// Whether this CPU, and the OS saving its registers, run the 512-bit lanes
// Wide uses.
bool Sha1WideLanesAvailable();

// `size` bytes of PBKDF2-HMAC-SHA1 over `password` (bytes) and `salt` with
// `iterations` rounds into `out`.
void Pbkdf2HmacSha1(const std::string& password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
                    size_t size, TZASha1Engine engine = TZASha1Engine::Best);

// One derivation of a batch: `size` bytes into `out`.
struct TZAPbkdf2Job {
  std::string_view Password;
  const uint8_t* Salt = nullptr;
  size_t SaltSize = 0;
  uint8_t* Out = nullptr;
  size_t Size = 0;
};

// The derivations a batch is meant for: eight AES-256 entries' 66 bytes
// are 32 chains, the two groups of sixteen lanes that Wide runs
// interleaved (one group alone waits on its own results most of the time).
inline constexpr size_t kPbkdf2Batch = 8;

// Every job of `jobs` (any number, usually up to kPbkdf2Batch) with
// `iterations` rounds, their chains side by side: the same bytes as
// Pbkdf2HmacSha1 on each job.
void Pbkdf2HmacSha1Batch(std::span<const TZAPbkdf2Job> jobs, int iterations,
                         TZASha1Engine engine = TZASha1Engine::Best);

}  // namespace arkwell::archive
