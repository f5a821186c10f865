#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/za_types.h"

namespace arkwell::archive {

// Strong encryption of an entry as the AE-x form of ZIP has it: AES-256 in
// counter mode over the entry's (compressed) data, with a key derived from
// the password and a per-entry salt, and an authentication code over the
// encrypted bytes. The data of an entry is
//   salt (16) | password check (2) | encrypted data | authentication code (10)
// and the entry carries method 99 with the 0x9901 extra field, which names
// the real method. AE-2 stores 0 in place of the CRC-32: the
// authentication code protects the data instead.

inline constexpr uint16_t kMethodAes = 99;
inline constexpr uint16_t kAesExtraId = 0x9901;
inline constexpr size_t kAesExtraDataSize = 7;
inline constexpr uint16_t kAesVendorVersion = 2;  // AE-2
inline constexpr uint8_t kAesStrength256 = 3;
inline constexpr size_t kAesSaltSize = 16;
inline constexpr size_t kAesCheckSize = 2;
inline constexpr size_t kAesMacSize = 10;
inline constexpr size_t kAesKeySize = 32;
inline constexpr int kAesIterations = 1000;
// What an AES entry adds to its data: salt, password check and code.
inline constexpr size_t kAesOverhead = kAesSaltSize + kAesCheckSize + kAesMacSize;
// The version of the format needed to extract an AES entry.
inline constexpr uint16_t kVersionAes = 51;

// TDirItem::EncryptionKind of an AES entry is its strength: 1, 2 or 3 for
// 128, 192 or 256 bits (0 is the traditional cipher). The salt is half as
// long as the key.
inline bool IsAesKind(uint8_t kind) { return kind >= 1 && kind <= 3; }
inline size_t AesKeySizeOf(uint8_t kind) { return 8 + 8 * static_cast<size_t>(kind); }
inline uint8_t AesKindOf(TZACryptoAlgorithm algorithm) {
  switch (algorithm) {
    case TZACryptoAlgorithm::caAES_128:
      return 1;
    case TZACryptoAlgorithm::caAES_192:
      return 2;
    case TZACryptoAlgorithm::caAES_256:
      return 3;
    default:
      return 0;
  }
}

// The keys of one entry, derived from the password and the entry's salt.
struct TZAAesKeys {
  std::array<uint8_t, kAesKeySize> Cipher{};
  std::array<uint8_t, kAesKeySize> Mac{};
  std::array<uint8_t, kAesCheckSize> Check{};
};

// PBKDF2-HMAC-SHA1 with 1000 iterations over `password` (bytes) and `salt`;
// `strengthKeyBytes` is 32 for AES-256 (16 and 24 for the older strengths).
TZAAesKeys DeriveAesKeys(const std::string& password, const uint8_t* salt, size_t saltSize,
                         size_t strengthKeyBytes = kAesKeySize);

// The bytes the derivation gives for a strength: cipher key, MAC key and
// password check.
inline constexpr size_t AesDerivedSize(size_t strengthKeyBytes) { return 2 * strengthKeyBytes + kAesCheckSize; }
inline constexpr size_t kAesDerivedMax = AesDerivedSize(kAesKeySize);
// The keys in the derivation's `derived` bytes (AesDerivedSize of them).
TZAAesKeys AesKeysFromDerived(const uint8_t* derived, size_t strengthKeyBytes);

// The 7 data bytes of the 0x9901 extra field: vendor version, "AE", the
// strength and the real method.
std::array<uint8_t, kAesExtraDataSize> AesExtraData(uint16_t realMethod, uint16_t vendorVersion = kAesVendorVersion,
                                                    uint8_t strength = kAesStrength256);

// AES in counter mode as the format has it: the counter is a little-endian
// number starting at 1 for the first 16 bytes of the data. Stateless, so
// that any thread can encrypt any part of an entry given its offset.
class TZAAesCtr {
 public:
  explicit TZAAesCtr(const uint8_t* key, size_t keySize = kAesKeySize);
  // Encrypts (or decrypts: the same operation) `size` bytes in place that
  // stand at `offset` in the entry's data (after the password check).
  void Apply(uint8_t* data, size_t size, uint64_t offset) const;

 private:
  std::array<uint8_t, kAesKeySize> Key{};
  size_t KeySize;
};

// HMAC-SHA1 over a stream of bytes; the format keeps its first 10 bytes.
class TZAHmacSha1 {
 public:
  explicit TZAHmacSha1(const uint8_t* key, size_t keySize = kAesKeySize);
  ~TZAHmacSha1();
  TZAHmacSha1(const TZAHmacSha1&) = delete;
  TZAHmacSha1& operator=(const TZAHmacSha1&) = delete;
  void Update(const uint8_t* data, size_t size);
  std::array<uint8_t, kAesMacSize> Final();

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

}  // namespace arkwell::archive
