// PBKDF2-HMAC-SHA1 on several SHA-1 chains at once.
//
// Each 20-byte block of the output is a chain of its own: a thousand rounds
// of an inner and an outer SHA-1 block, each round waiting for the one
// before. On one chain the CPU's SHA instructions mostly wait for their own
// results, so the chains of one derivation (four for an AES-256 entry's 66
// bytes) run side by side, their instructions interleaved: the same work in
// about the time of one chain. Where the CPU lacks the instructions, or the
// build is for another architecture, libcrypto's SHA-1 does the rounds one
// chain after the other.
//
// libcrypto's low-level SHA-1 calls are deprecated in favour of EVP, whose
// per-call setup would cost more than the hashing of one block.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "archive/format/pbkdf2_sha1.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ARKWELL_SHA_LANES 1
#endif

namespace arkwell::archive {

namespace {

constexpr size_t kBlockSize = 64;
constexpr size_t kDigestSize = 20;

// HMAC's key block: the password, or its SHA-1 when it is longer than a block.
void HmacKeyBlock(const std::string& password, uint8_t (&key)[kBlockSize]) {
  std::fill(std::begin(key), std::end(key), 0);
  if (password.size() > kBlockSize)
    SHA1(reinterpret_cast<const uint8_t*>(password.data()), password.size(), key);
  else
    std::memcpy(key, password.data(), password.size());
}

// The chain's index after the salt in its first round, big-endian.
void PutIndex(uint32_t index, uint8_t* to) {
  to[0] = static_cast<uint8_t>(index >> 24);
  to[1] = static_cast<uint8_t>(index >> 16);
  to[2] = static_cast<uint8_t>(index >> 8);
  to[3] = static_cast<uint8_t>(index);
}

// With the HMAC's inner and outer pad blocks hashed once, each round costs
// two SHA-1 blocks and a copy of the state.
void PortablePbkdf2(const std::string& password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
                    size_t size) {
  uint8_t key[kBlockSize];
  HmacKeyBlock(password, key);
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
    uint8_t index[4];
    PutIndex(block, index);
    uint8_t u[kDigestSize];
    uint8_t t[kDigestSize];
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

#ifdef ARKWELL_SHA_LANES

#define ARKWELL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
// The block's steps must melt into one stretch of code that keeps its
// values in registers, or the lanes wait on memory instead.
#define ARKWELL_SHA_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

// Chains run side by side up to this many at a time: the instructions keep
// a chain's state and message in registers, and with more chains they no
// longer fit.
constexpr size_t kMaxLanes = 4;

// A SHA-1 state the way the instructions hold it: A, B, C, D from the high
// dword down in one register, E in the high dword of another (its low
// dwords stay zero).
struct TLaneState {
  __m128i Abcd;
  __m128i E;
};

ARKWELL_SHA_INLINE __m128i LoadBigEndianWords(const uint8_t* bytes) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse);
}

ARKWELL_SHA_INLINE void StoreDigest(const TLaneState& state, uint8_t* to) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(state.Abcd, reverse));
  const uint32_t e = static_cast<uint32_t>(_mm_extract_epi32(state.E, 3));
  PutIndex(e, to + 16);
}

// Rounds 4I to 4I+3 of every lane: the message words of this group (from
// the sixteen before, for I >= 4), then four rounds with the function of
// their fifth of the block. `before` holds each lane's A-D as they were
// before the previous group, whose A the next E comes from.
template <int I, size_t L>
ARKWELL_SHA_INLINE void RoundGroup(__m128i (&abcd)[L], __m128i (&before)[L], __m128i (&m)[L][4]) {
  constexpr int slot = I % 4;
#pragma GCC unroll 4
  for (size_t l = 0; l < L; ++l) {
    if constexpr (I >= 4)
      m[l][slot] = _mm_sha1msg2_epu32(
          _mm_xor_si128(_mm_sha1msg1_epu32(m[l][slot], m[l][(I + 1) % 4]), m[l][(I + 2) % 4]), m[l][(I + 3) % 4]);
    const __m128i e = _mm_sha1nexte_epu32(before[l], m[l][slot]);
    before[l] = abcd[l];
    abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e, I / 5);
  }
}

template <size_t L, int... I>
ARKWELL_SHA_INLINE void LaterGroups(__m128i (&abcd)[L], __m128i (&before)[L], __m128i (&m)[L][4],
                                           std::integer_sequence<int, I...>) {
  (RoundGroup<I + 1>(abcd, before, m), ...);
}

// One SHA-1 block for each of L lanes, all from the state `start` (in
// PBKDF2 every block but the pad blocks starts from the state after one of
// them): lane l ends in state[l] after the 64-byte message m[l] (as words
// in the instructions' order; overwritten). The shared start keeps two
// registers per lane free for the lanes' own values.
template <size_t L>
ARKWELL_SHA_INLINE void CompressLanes(TLaneState (&state)[L], const TLaneState& start, __m128i (&m)[L][4]) {
  __m128i abcd[L];
  __m128i before[L];
  const __m128i firstE = start.E;
#pragma GCC unroll 4
  for (size_t l = 0; l < L; ++l) {
    before[l] = start.Abcd;
    abcd[l] = _mm_sha1rnds4_epu32(start.Abcd, _mm_add_epi32(firstE, m[l][0]), 0);
  }
  LaterGroups<L>(abcd, before, m, std::make_integer_sequence<int, 19>{});
#pragma GCC unroll 4
  for (size_t l = 0; l < L; ++l) {
    state[l].E = _mm_sha1nexte_epu32(before[l], start.E);
    state[l].Abcd = _mm_add_epi32(abcd[l], start.Abcd);
  }
}

// Each lane's HMAC half over its 20-byte digest: from `start` (the state
// after the pad block), one block holding the digest, the padding and the
// length of pad block and digest in bits.
template <size_t L>
ARKWELL_SHA_INLINE void HashDigests(TLaneState (&state)[L], const TLaneState& start) {
  const __m128i endMark = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
  const __m128i length = _mm_set_epi32(0, 0, 0, (kBlockSize + kDigestSize) * 8);
  __m128i m[L][4];
#pragma GCC unroll 4
  for (size_t l = 0; l < L; ++l) {
    m[l][0] = state[l].Abcd;
    m[l][1] = _mm_or_si128(state[l].E, endMark);
    m[l][2] = _mm_setzero_si128();
    m[l][3] = length;
  }
  CompressLanes<L>(state, start, m);
}

ARKWELL_SHA_TARGET TLaneState HashPadBlock(const uint8_t (&key)[kBlockSize], uint8_t padByte) {
  uint8_t pad[kBlockSize];
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = key[i] ^ padByte;
  const TLaneState initial = {_mm_set_epi32(0x67452301, static_cast<int>(0xEFCDAB89u),
                                            static_cast<int>(0x98BADCFEu), 0x10325476),
                              _mm_set_epi32(static_cast<int>(0xC3D2E1F0u), 0, 0, 0)};
  TLaneState state[1];
  __m128i m[1][4];
  for (size_t k = 0; k < 4; ++k) m[0][k] = LoadBigEndianWords(pad + 16 * k);
  CompressLanes<1>(state, initial, m);
  return state[0];
}

// The L chains numbered from `firstIndex`, each written whole (20 bytes) to
// out + 20 * l. `first` is the inner block of the first round without the
// chain's index: salt, room for the index, padding and length.
template <size_t L>
ARKWELL_SHA_TARGET void RunChains(const TLaneState& inner, const TLaneState& outer, const uint8_t (&first)[kBlockSize],
                                  size_t indexAt, uint32_t firstIndex, int iterations, uint8_t* out) {
  TLaneState u[L];
  __m128i m[L][4];
  for (size_t l = 0; l < L; ++l) {
    uint8_t block[kBlockSize];
    std::memcpy(block, first, kBlockSize);
    PutIndex(firstIndex + static_cast<uint32_t>(l), block + indexAt);
    for (size_t k = 0; k < 4; ++k) m[l][k] = LoadBigEndianWords(block + 16 * k);
  }
  CompressLanes<L>(u, inner, m);
  HashDigests<L>(u, outer);
  TLaneState t[L];
  for (size_t l = 0; l < L; ++l) t[l] = u[l];
  for (int round = 1; round < iterations; ++round) {
    HashDigests<L>(u, inner);
    HashDigests<L>(u, outer);
#pragma GCC unroll 4
    for (size_t l = 0; l < L; ++l) {
      t[l].Abcd = _mm_xor_si128(t[l].Abcd, u[l].Abcd);
      t[l].E = _mm_xor_si128(t[l].E, u[l].E);
    }
  }
  for (size_t l = 0; l < L; ++l) StoreDigest(t[l], out + kDigestSize * l);
}

// Whether the first round's inner block (after the pad block) holds salt,
// index, end mark and length in one block, as it does for every AES salt.
bool FitsOneBlock(size_t saltSize) { return saltSize + 4 + 1 + 8 <= kBlockSize; }

void LanePbkdf2(const std::string& password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
                size_t size) {
  uint8_t key[kBlockSize];
  HmacKeyBlock(password, key);
  const TLaneState inner = HashPadBlock(key, 0x36);
  const TLaneState outer = HashPadBlock(key, 0x5C);
  uint8_t first[kBlockSize] = {};
  if (saltSize > 0) std::memcpy(first, salt, saltSize);
  first[saltSize + 4] = 0x80;
  const uint64_t bits = (kBlockSize + saltSize + 4) * 8;
  for (size_t i = 0; i < 8; ++i) first[kBlockSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));

  const size_t chains = (size + kDigestSize - 1) / kDigestSize;
  uint8_t whole[kMaxLanes * kDigestSize];
  for (size_t done = 0; done < chains;) {
    const size_t lanes = std::min(kMaxLanes, chains - done);
    const auto index = static_cast<uint32_t>(done + 1);
    switch (lanes) {
      case 1:
        RunChains<1>(inner, outer, first, saltSize, index, iterations, whole);
        break;
      case 2:
        RunChains<2>(inner, outer, first, saltSize, index, iterations, whole);
        break;
      case 3:
        RunChains<3>(inner, outer, first, saltSize, index, iterations, whole);
        break;
      default:
        RunChains<kMaxLanes>(inner, outer, first, saltSize, index, iterations, whole);
        break;
    }
    const size_t n = std::min(size - done * kDigestSize, lanes * kDigestSize);
    std::memcpy(out + done * kDigestSize, whole, n);
    done += lanes;
  }
}

#endif  // ARKWELL_SHA_LANES

// The same thread's work before a derivation (the vector CRC-32 and deflate
// of a worker) may leave the upper halves of the vector registers in use.
// SHA instructions exist only in the old SSE encoding, and on some CPUs
// each of them then waits on that state: a derivation took three times as
// long. Clearing the upper halves first costs next to nothing.
#ifdef ARKWELL_SHA_LANES
bool HasAvx() {
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_AVX) != 0 && (c & bit_OSXSAVE) != 0;
  }();
  return available;
}

__attribute__((target("avx"))) void ClearUpperVectorHalves() { _mm256_zeroupper(); }
#endif

}  // namespace

bool Sha1LanesAvailable() {
#ifdef ARKWELL_SHA_LANES
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
  }();
  return available;
#else
  return false;
#endif
}

void Pbkdf2HmacSha1(const std::string& password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
                    size_t size, [[maybe_unused]] TZASha1Engine engine) {
  if (size == 0) return;
#ifdef ARKWELL_SHA_LANES
  if (HasAvx()) ClearUpperVectorHalves();
  if (engine == TZASha1Engine::Best && iterations >= 1 && FitsOneBlock(saltSize) && Sha1LanesAvailable()) {
    LanePbkdf2(password, salt, saltSize, iterations, out, size);
    return;
  }
#endif
  PortablePbkdf2(password, salt, saltSize, std::max(iterations, 1), out, size);
}

}  // namespace arkwell::archive
