// The key derivation runs SHA-1 itself, block by block (the one-call
// interfaces below are deprecated in favour of EVP, whose per-call setup
// would cost more than the hashing).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "archive/format/aes_cipher.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace arkwell::archive {

namespace {

constexpr size_t kBlock = 16;
// Counter blocks encrypted at a time.
constexpr size_t kBatchBlocks = 256;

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

// PBKDF2-HMAC-SHA1 with the HMAC's inner and outer pad blocks hashed once:
// each of the thousand rounds then costs two SHA-1 blocks and a copy of the
// state, a third of the library's general PBKDF2, which sets up its HMAC
// anew every round. Every entry derives its own key, so on a backup of many
// small files this is most of the encryption's cost.
void Pbkdf2HmacSha1(const std::string& password, const uint8_t* salt, size_t saltSize, int iterations,
                    uint8_t* out, size_t size) {
  constexpr size_t kBlockSize = SHA_CBLOCK;
  uint8_t key[kBlockSize] = {};
  if (password.size() > kBlockSize)
    SHA1(reinterpret_cast<const uint8_t*>(password.data()), password.size(), key);
  else
    std::memcpy(key, password.data(), password.size());
  uint8_t pad[kBlockSize];
  SHA_CTX inner;
  SHA_CTX outer;
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = key[i] ^ 0x36;
  SHA1_Init(&inner);
  SHA1_Update(&inner, pad, kBlockSize);
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = key[i] ^ 0x5C;
  SHA1_Init(&outer);
  SHA1_Update(&outer, pad, kBlockSize);
  for (uint32_t block = 1; size > 0; ++block) {
    const uint8_t index[4] = {static_cast<uint8_t>(block >> 24), static_cast<uint8_t>(block >> 16),
                              static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    uint8_t u[SHA_DIGEST_LENGTH];
    uint8_t t[SHA_DIGEST_LENGTH];
    SHA_CTX c = inner;
    SHA1_Update(&c, salt, saltSize);
    SHA1_Update(&c, index, sizeof index);
    SHA1_Final(u, &c);
    c = outer;
    SHA1_Update(&c, u, sizeof u);
    SHA1_Final(u, &c);
    std::memcpy(t, u, sizeof t);
    for (int round = 1; round < iterations; ++round) {
      c = inner;
      SHA1_Update(&c, u, sizeof u);
      SHA1_Final(u, &c);
      c = outer;
      SHA1_Update(&c, u, sizeof u);
      SHA1_Final(u, &c);
      for (size_t k = 0; k < sizeof t; ++k) t[k] ^= u[k];
    }
    const size_t n = std::min(size, sizeof t);
    std::memcpy(out, t, n);
    out += n;
    size -= n;
  }
}

}  // namespace

TZAAesKeys DeriveAesKeys(const std::string& password, const uint8_t* salt, size_t saltSize,
                         size_t strengthKeyBytes) {
  std::array<uint8_t, 2 * kAesKeySize + kAesCheckSize> derived{};
  const size_t length = 2 * strengthKeyBytes + kAesCheckSize;
  Pbkdf2HmacSha1(password, salt, saltSize, kAesIterations, derived.data(), length);
  TZAAesKeys keys;
  std::copy_n(derived.begin(), strengthKeyBytes, keys.Cipher.begin());
  std::copy_n(derived.begin() + static_cast<std::ptrdiff_t>(strengthKeyBytes), strengthKeyBytes, keys.Mac.begin());
  std::copy_n(derived.begin() + static_cast<std::ptrdiff_t>(2 * strengthKeyBytes), kAesCheckSize,
              keys.Check.begin());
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
  uint64_t block = offset / kBlock;
  size_t skip = static_cast<size_t>(offset % kBlock);
  size_t done = 0;
  while (done < size) {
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
    const size_t usable = std::min(wanted * kBlock - skip, size - done);
    for (size_t i = 0; i < usable; ++i) data[done + i] ^= stream[skip + i];
    done += usable;
    block += wanted;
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
  if (EVP_MAC_final(State->Ctx, full, &length, sizeof full) != 1 || length < kAesMacSize)
    throw std::runtime_error("HMAC-SHA1 failed");
  std::array<uint8_t, kAesMacSize> code{};
  std::copy_n(full, kAesMacSize, code.begin());
  return code;
}

}  // namespace arkwell::archive
