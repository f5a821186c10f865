/*
 * Implements the AES parts of AE-x entries on libcrypto. The key derivation splits one PBKDF2
 * output into a cipher key, a MAC key and check bytes. TZAAesCtr makes the keystream by
 * ECB-encrypting little-endian counter blocks in batches and XORs it into the data. TZAHmacSha1
 * wraps an EVP MAC context and truncates its result. The cipher keeps no position between calls,
 * so each Apply builds a fresh context and starts from the offset it is given.
 */
#include "archive/format/aes_cipher.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "archive/format/pbkdf2_sha1.h"

namespace arkwell::archive {

namespace {

constexpr size_t kBlock = 16;
// Counter blocks encrypted at a time.
constexpr size_t kBatchBlocks = 256;

// Any key size other than 16 or 24 selects AES-256.
const EVP_CIPHER* EcbFor(size_t keySize) {
  switch (keySize) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    default:
      return EVP_aes_256_ecb();
  }
}

struct TCipherContext {
  EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
  ~TCipherContext() { EVP_CIPHER_CTX_free(Ctx); }
};

}  // namespace

TZAAesKeys DeriveAesKeys(const std::string& password, const uint8_t* salt, size_t saltSize,
                         size_t strengthKeyBytes) {
  std::array<uint8_t, kAesDerivedMax> derived{};
  // Only AesDerivedSize bytes are filled, 66 for a 32-byte key and 50 for 24; the array has room
  // for the largest.
  Pbkdf2HmacSha1(password, salt, saltSize, kAesIterations, derived.data(), AesDerivedSize(strengthKeyBytes));
  return AesKeysFromDerived(derived.data(), strengthKeyBytes);
}

TZAAesKeys AesKeysFromDerived(const uint8_t* derived, size_t strengthKeyBytes) {
  TZAAesKeys keys;
  // For a 16-byte strength, the cipher key is bytes 0-15, the MAC key 16-31 and the check 32-33;
  // the rest of each 32-byte array stays zero.
  std::copy_n(derived, strengthKeyBytes, keys.Cipher.begin());
  std::copy_n(derived + strengthKeyBytes, strengthKeyBytes, keys.Mac.begin());
  std::copy_n(derived + 2 * strengthKeyBytes, kAesCheckSize, keys.Check.begin());
  return keys;
}

std::array<uint8_t, kAesExtraDataSize> AesExtraData(uint16_t realMethod, uint16_t vendorVersion, uint8_t strength) {
  return {static_cast<uint8_t>(vendorVersion), static_cast<uint8_t>(vendorVersion >> 8),
          'A',
          'E',
          strength,
          static_cast<uint8_t>(realMethod),
          static_cast<uint8_t>(realMethod >> 8)};
}

TZAAesCtr::TZAAesCtr(const uint8_t* key, size_t keySize) : KeySize(keySize) {
  std::copy_n(key, keySize, Key.begin());
}

void TZAAesCtr::Apply(uint8_t* data, size_t size, uint64_t offset) const {
  if (size == 0) return;
  TCipherContext context;
  if (!context.Ctx || EVP_EncryptInit_ex(context.Ctx, EcbFor(KeySize), nullptr, Key.data(), nullptr) != 1)
    throw std::runtime_error("AES unavailable");
  EVP_CIPHER_CTX_set_padding(context.Ctx, 0);
  uint8_t counters[kBatchBlocks * kBlock];
  uint8_t stream[kBatchBlocks * kBlock];
  // For example, offset 40 gives block 2 and skip 8, so the first byte is XORed with byte 8 of the
  // keystream for counter 3.
  uint64_t block = offset / kBlock;
  size_t skip = static_cast<size_t>(offset % kBlock);
  size_t done = 0;
  while (done < size) {
    // These are the blocks still needed to cover the skipped bytes plus the rest of the data,
    // rounded up and capped at 256 per batch.
    const size_t wanted = std::min(kBatchBlocks, (skip + size - done + kBlock - 1) / kBlock);
    for (size_t i = 0; i < wanted; ++i) {
      // Little-endian, starting at 1; the bytes past the first eight stay 0.
      const uint64_t counter = block + i + 1;
      uint8_t* c = counters + i * kBlock;
      for (int b = 0; b < 8; ++b) c[b] = static_cast<uint8_t>(counter >> (8 * b));
      std::fill(c + 8, c + kBlock, 0);
    }
    int produced = 0;
    if (EVP_EncryptUpdate(context.Ctx, stream, &produced, counters, static_cast<int>(wanted * kBlock)) != 1)
      throw std::runtime_error("AES failed");
    // The first batch loses its skipped leading bytes, and the last may need fewer bytes than it
    // produced.
    const size_t usable = std::min(wanted * kBlock - skip, size - done);
    for (size_t i = 0; i < usable; ++i) data[done + i] ^= stream[skip + i];
    done += usable;
    block += wanted;
    // Only the first batch can start in the middle of a block.
    skip = 0;
  }
}

struct TZAHmacSha1::TState {
  EVP_MAC* Mac = nullptr;
  EVP_MAC_CTX* Ctx = nullptr;
  ~TState() {
    EVP_MAC_CTX_free(Ctx);
    EVP_MAC_free(Mac);
  }
};

TZAHmacSha1::TZAHmacSha1(const uint8_t* key, size_t keySize) : State(std::make_unique<TState>()) {
  State->Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (State->Mac) State->Ctx = EVP_MAC_CTX_new(State->Mac);
  char digest[] = "SHA1";
  // The digest name is passed as a parameter, which makes the HMAC use SHA-1.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  if (!State->Ctx || EVP_MAC_init(State->Ctx, key, keySize, params) != 1)
    throw std::runtime_error("HMAC-SHA1 unavailable");
}

TZAHmacSha1::~TZAHmacSha1() = default;

void TZAHmacSha1::Update(const uint8_t* data, size_t size) {
  if (size > 0 && EVP_MAC_update(State->Ctx, data, size) != 1) throw std::runtime_error("HMAC-SHA1 failed");
}

std::array<uint8_t, kAesMacSize> TZAHmacSha1::Final() {
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // Only the first 10 bytes of the 20-byte digest are kept.
  if (EVP_MAC_final(State->Ctx, full, &length, sizeof full) != 1 || length < kAesMacSize)
    throw std::runtime_error("HMAC-SHA1 failed");
  std::array<uint8_t, kAesMacSize> code{};
  std::copy_n(full, kAesMacSize, code.begin());
  return code;
}

}  // namespace arkwell::archive
