#include "archive/traditional_cipher.h"

#include "archive/crc32.h"

TZATraditionalCipher::TZATraditionalCipher(const std::string& password) {
  for (char c : password) UpdateKeys(static_cast<uint8_t>(c));
}

uint8_t TZATraditionalCipher::KeystreamByte() const {
  const uint16_t temp = static_cast<uint16_t>(Key2 | 2);
  return static_cast<uint8_t>((static_cast<uint32_t>(temp) * (temp ^ 1u)) >> 8);
}

void TZATraditionalCipher::UpdateKeys(uint8_t plain) {
  Key0 = TZACrc32::UpdateRegister(Key0, plain);
  Key1 = (Key1 + (Key0 & 0xFF)) * 134775813u + 1u;
  Key2 = TZACrc32::UpdateRegister(Key2, static_cast<uint8_t>(Key1 >> 24));
}

void TZATraditionalCipher::Encrypt(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = data[i];
    data[i] = plain ^ KeystreamByte();
    UpdateKeys(plain);
  }
}

void TZATraditionalCipher::Decrypt(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = data[i] ^ KeystreamByte();
    data[i] = plain;
    UpdateKeys(plain);
  }
}
