#include "archive/traditional_cipher.h"

#include <zlib.h>

#include "archive/crc32.h"

namespace arkwell::archive {

namespace {

// The three keys in locals for the length of a buffer: the compiler keeps
// them in registers and the CRC table at hand, which the per-byte calls
// through the class would not allow. Same steps as UpdateKeys().
struct TKeys {
  uint32_t K0, K1, K2;
  const z_crc_t* Table;

  uint8_t Keystream() const {
    const uint32_t temp = (K2 | 2) & 0xFFFF;
    return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
  }
  void Update(uint8_t plain) {
    K0 = static_cast<uint32_t>(Table[(K0 ^ plain) & 0xFF]) ^ (K0 >> 8);
    K1 = (K1 + (K0 & 0xFF)) * 134775813u + 1u;
    K2 = static_cast<uint32_t>(Table[(K2 ^ (K1 >> 24)) & 0xFF]) ^ (K2 >> 8);
  }
};

}  // namespace

TZATraditionalCipher::TZATraditionalCipher(const std::string& password) {
  for (char c : password) UpdateKeys(static_cast<uint8_t>(c));
}

uint8_t TZATraditionalCipher::KeystreamByte() const {
  const uint16_t temp = static_cast<uint16_t>(Keys.K2 | 2);
  return static_cast<uint8_t>((static_cast<uint32_t>(temp) * (temp ^ 1u)) >> 8);
}

void TZATraditionalCipher::UpdateKeys(uint8_t plain) {
  Keys.K0 = TZACrc32::UpdateRegister(Keys.K0, plain);
  Keys.K1 = (Keys.K1 + (Keys.K0 & 0xFF)) * 134775813u + 1u;
  Keys.K2 = TZACrc32::UpdateRegister(Keys.K2, static_cast<uint8_t>(Keys.K1 >> 24));
}

void TZATraditionalCipher::Encrypt(uint8_t* data, size_t size) {
  TKeys k{Keys.K0, Keys.K1, Keys.K2, get_crc_table()};
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = data[i];
    data[i] = plain ^ k.Keystream();
    k.Update(plain);
  }
  Keys = {k.K0, k.K1, k.K2};
}

void TZATraditionalCipher::Decrypt(uint8_t* data, size_t size) {
  TKeys k{Keys.K0, Keys.K1, Keys.K2, get_crc_table()};
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = data[i] ^ k.Keystream();
    data[i] = plain;
    k.Update(plain);
  }
  Keys = {k.K0, k.K1, k.K2};
}

}  // namespace arkwell::archive
