#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace arkwell::archive {

// PBKDF2-HMAC-SHA1, the key derivation of AES entries. Every AES entry has a
// salt of its own and so derives its own keys: a thousand rounds of two
// SHA-1 blocks for each 20 bytes of output, which on a backup of many small
// files costs more than their compression and encryption together.

// Where the SHA-1 blocks are computed.
enum class TZASha1Engine {
  // The CPU's SHA instructions on several output blocks at once where it
  // has them, otherwise Portable.
  Best,
  // libcrypto's SHA-1, one block after the other: any CPU.
  Portable,
};

// Whether this CPU has the SHA instructions Best uses.
bool Sha1LanesAvailable();

// `size` bytes of PBKDF2-HMAC-SHA1 over `password` (bytes) and `salt` with
// `iterations` rounds into `out`.
void Pbkdf2HmacSha1(const std::string& password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
                    size_t size, TZASha1Engine engine = TZASha1Engine::Best);

}  // namespace arkwell::archive
