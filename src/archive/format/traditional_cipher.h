#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace arkwell::archive {

// The cipher's whole state between two bytes.
struct TZACipherKeys {
  uint32_t K0 = 0x12345678;
  uint32_t K1 = 0x23456789;
  uint32_t K2 = 0x34567890;
  bool operator==(const TZACipherKeys&) const = default;
};

// The traditional PKWARE stream cipher: three 32-bit keys set up from the
// password and advanced with every plain byte. One object serves one entry,
// from its 12-byte header through the last byte of its data.
class TZATraditionalCipher {
 public:
  explicit TZATraditionalCipher(const std::string& password);
  // Goes on from a state another cipher object was in.
  explicit TZATraditionalCipher(const TZACipherKeys& keys) : Keys(keys) {}

  TZACipherKeys State() const { return Keys; }

  // Encrypts in place.
  void Encrypt(uint8_t* data, size_t size);
  // Decrypts in place (used to check entries when reading back).
  void Decrypt(uint8_t* data, size_t size);
  // Decrypts `size` bytes of each of up to kSideBySide independent streams,
  // one byte of each in turn. A byte's decryption waits for the one before
  // it; several streams fill that wait (four run about three times as fast
  // as one on this machine's cores).
  static constexpr size_t kSideBySide = 4;
  static void DecryptSideBySide(std::span<TZATraditionalCipher* const> ciphers, std::span<uint8_t* const> data,
                                size_t size);

 private:
  uint8_t KeystreamByte() const;
  void UpdateKeys(uint8_t plain);

  TZACipherKeys Keys;
};

inline constexpr size_t kEncryptionHeaderSize = 12;

}  // namespace arkwell::archive
