#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace arkwell::archive {

// The traditional PKWARE stream cipher: three 32-bit keys set up from the
// password and advanced with every plain byte. One object serves one entry,
// from its 12-byte header through the last byte of its data.
class TZATraditionalCipher {
 public:
  explicit TZATraditionalCipher(const std::string& password);

  // Encrypts in place.
  void Encrypt(uint8_t* data, size_t size);
  // Decrypts in place (used to check entries when reading back).
  void Decrypt(uint8_t* data, size_t size);

 private:
  uint8_t KeystreamByte() const;
  void UpdateKeys(uint8_t plain);

  uint32_t Key0 = 0x12345678;
  uint32_t Key1 = 0x23456789;
  uint32_t Key2 = 0x34567890;
};

inline constexpr size_t kEncryptionHeaderSize = 12;

}  // namespace arkwell::archive
