#include "archive/format/traditional_cipher.h"

#include <zlib.h>

#include <algorithm>

#include "archive/format/crc32.h"

namespace arkwell::archive {

namespace {

// The three keys in locals for the length of a buffer: the compiler keeps
// them in registers and the CRC table at hand, which the per-byte calls
// through the class would not allow. Same steps as UpdateKeys(). The table
// is passed in rather than held, so that several streams side by side
// share one register for it.
struct TKeys {
  uint32_t K0, K1, K2;

  uint8_t Keystream() const {
    const uint32_t temp = (K2 | 2) & 0xFFFF;
    return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
  }
  void Update(const z_crc_t* table, uint8_t plain) {
    K0 = static_cast<uint32_t>(table[(K0 ^ plain) & 0xFF]) ^ (K0 >> 8);
    K1 = (K1 + (K0 & 0xFF)) * 134775813u + 1u;
    K2 = static_cast<uint32_t>(table[(K2 ^ (K1 >> 24)) & 0xFF]) ^ (K2 >> 8);
  }
};

template <size_t N>
void DecryptLockstep(TZATraditionalCipher* const* ciphers, uint8_t* const* data, size_t size) {
  const z_crc_t* table = get_crc_table();
  TKeys k[N];
  uint8_t* d[N];
  for (size_t j = 0; j < N; ++j) {
    const TZACipherKeys keys = ciphers[j]->State();
    k[j] = {keys.K0, keys.K1, keys.K2};
    d[j] = data[j];
  }
  for (size_t i = 0; i < size; ++i) {
#pragma GCC unroll 4
    for (size_t j = 0; j < N; ++j) {
      const uint8_t plain = d[j][i] ^ k[j].Keystream();
      d[j][i] = plain;
      k[j].Update(table, plain);
    }
  }
  for (size_t j = 0; j < N; ++j) *ciphers[j] = TZATraditionalCipher(TZACipherKeys{k[j].K0, k[j].K1, k[j].K2});
}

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
  const z_crc_t* table = get_crc_table();
  TKeys k{Keys.K0, Keys.K1, Keys.K2};
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = data[i];
    data[i] = plain ^ k.Keystream();
    k.Update(table, plain);
  }
  Keys = {k.K0, k.K1, k.K2};
}

void TZATraditionalCipher::Decrypt(uint8_t* data, size_t size) {
  TZATraditionalCipher* const self = this;
  DecryptLockstep<1>(&self, &data, size);
}

void TZATraditionalCipher::DecryptSideBySide(std::span<TZATraditionalCipher* const> ciphers,
                                             std::span<uint8_t* const> data, size_t size) {
  for (size_t first = 0; first < ciphers.size(); first += kSideBySide) {
    TZATraditionalCipher* const* c = ciphers.data() + first;
    uint8_t* const* d = data.data() + first;
    switch (std::min(kSideBySide, ciphers.size() - first)) {
      case 1: DecryptLockstep<1>(c, d, size); break;
      case 2: DecryptLockstep<2>(c, d, size); break;
      case 3: DecryptLockstep<3>(c, d, size); break;
      default: DecryptLockstep<4>(c, d, size); break;
    }
  }
}

}  // namespace arkwell::archive
