// PBKDF2-HMAC-SHA1 on several SHA-1 chains at once.
//
// Each 20-byte block of the output is a chain of its own: a thousand rounds
// of an inner and an outer SHA-1 block, each round waiting for the one
// before. On one chain the CPU's SHA instructions mostly wait for their own
// results, so the chains of one derivation (four for an AES-256 entry's 66
// bytes) run side by side, their instructions interleaved: the same work in
// about the time of one chain. A CPU with 512-bit vector registers does
// better still with sixteen chains, one in each 32-bit lane, the SHA-1
// rounds done in plain vector arithmetic: that needs the chains of four
// derivations, which the writer has at hand when it derives the keys of
// several entries ahead. Where the CPU lacks both, or the build is for
// another architecture, libcrypto's SHA-1 does the rounds one chain after
// the other.
//
// libcrypto's low-level SHA-1 calls are deprecated in favour of EVP, whose
// per-call setup would cost more than the hashing of one block.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "archive/format/pbkdf2_sha1.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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
void HmacKeyBlock(std::string_view password, uint8_t (&key)[kBlockSize]) {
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

// libcrypto's states after the HMAC's inner and outer pad blocks, which
// every block of the derivation starts from.
void HashPadBlocks(std::string_view password, SHA_CTX& inner, SHA_CTX& outer) {
  uint8_t key[kBlockSize];
  HmacKeyBlock(password, key);
  uint8_t pad[kBlockSize];
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = key[i] ^ 0x36;
  SHA1_Init(&inner);
  SHA1_Update(&inner, pad, kBlockSize);
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = key[i] ^ 0x5C;
  SHA1_Init(&outer);
  SHA1_Update(&outer, pad, kBlockSize);
}

// The first round of the chain numbered `index`: the HMAC of the salt and
// the index, into `u`.
void FirstRound(const SHA_CTX& inner, const SHA_CTX& outer, const uint8_t* salt, size_t saltSize, uint32_t index,
                uint8_t (&u)[kDigestSize]) {
  uint8_t indexBytes[4];
  PutIndex(index, indexBytes);
  SHA_CTX c = inner;
  SHA1_Update(&c, salt, saltSize);
  SHA1_Update(&c, indexBytes, sizeof indexBytes);
  SHA1_Final(u, &c);
  c = outer;
  SHA1_Update(&c, u, sizeof u);
  SHA1_Final(u, &c);
}

// With the HMAC's inner and outer pad blocks hashed once, each round costs
// two SHA-1 blocks and a copy of the state.
void PortablePbkdf2(std::string_view password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
                    size_t size) {
  SHA_CTX inner;
  SHA_CTX outer;
  HashPadBlocks(password, inner, outer);
  for (uint32_t block = 1; size > 0; ++block) {
    uint8_t u[kDigestSize];
    uint8_t t[kDigestSize];
    FirstRound(inner, outer, salt, saltSize, block, u);
    SHA_CTX c;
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

void LanePbkdf2(std::string_view password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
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

// Sixteen chains in the 32-bit lanes of 512-bit registers. Every round of
// a chain after the first hashes a 20-byte digest in one block whose other
// words are fixed (end mark, zeros, length), so the compiler folds the
// message words that are constants; the three-input logic instruction does
// each round's function in one step. A SHA-1 round waits on three vector
// operations in a row, which take two cycles each on the CPUs that have
// these registers at full width: one group of sixteen lanes would leave
// most of each cycle unused, so two groups run interleaved.
#define ARKWELL_WIDE_TARGET __attribute__((target("avx512f")))
#define ARKWELL_WIDE_INLINE __attribute__((target("avx512f"), always_inline)) inline

constexpr size_t kWideLanes = 16;
constexpr size_t kWideGroups = 2;

// The chains of a group word by word: Words[k][l] is word k (A to E, or
// the digest's words in order) of lane l.
struct TWideWords {
  uint32_t Words[5][kWideLanes];
};

// A rotation of every lane. The intrinsic without a mask leaves its unused
// merge source undefined, which GCC 12 warns about; with every lane in the
// mask it is the same instruction.
template <int N>
ARKWELL_WIDE_INLINE __m512i Rotate(__m512i x) {
  return _mm512_mask_rol_epi32(x, static_cast<__mmask16>(0xFFFF), x, N);
}

// Round T of each group: v holds A to E, w the last sixteen message words.
template <int T, size_t G>
ARKWELL_WIDE_INLINE void WideRound(__m512i (&v)[G][5], __m512i (&w)[G][16]) {
  constexpr int slot = T & 15;
  // Choose, parity, majority, parity: the truth tables of b, c and d.
  constexpr int function = T < 20 ? 0xCA : T < 40 ? 0x96 : T < 60 ? 0xE8 : 0x96;
  constexpr uint32_t k = T < 20 ? 0x5A827999u : T < 40 ? 0x6ED9EBA1u : T < 60 ? 0x8F1BBCDCu : 0xCA62C1D6u;
#pragma GCC unroll 4
  for (size_t g = 0; g < G; ++g) {
    if constexpr (T >= 16)
      w[g][slot] = Rotate<1>(_mm512_xor_si512(_mm512_xor_si512(w[g][(T - 3) & 15], w[g][(T - 8) & 15]),
                                              _mm512_xor_si512(w[g][(T - 14) & 15], w[g][slot])));
    const __m512i added =
        _mm512_add_epi32(v[g][4], _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(k)), w[g][slot]));
    const __m512i a = _mm512_add_epi32(_mm512_add_epi32(Rotate<5>(v[g][0]), added),
                                       _mm512_ternarylogic_epi32(v[g][1], v[g][2], v[g][3], function));
    v[g][4] = v[g][3];
    v[g][3] = v[g][2];
    v[g][2] = Rotate<30>(v[g][1]);
    v[g][1] = v[g][0];
    v[g][0] = a;
  }
}

template <size_t G, int... T>
ARKWELL_WIDE_INLINE void WideRounds(__m512i (&v)[G][5], __m512i (&w)[G][16], std::integer_sequence<int, T...>) {
  (WideRound<T, G>(v, w), ...);
}

// Each lane's HMAC half over its digest `u` (replaced by the result), from
// `start`, the lane's state after the pad block.
template <size_t G>
ARKWELL_WIDE_INLINE void WideHashDigests(__m512i (&u)[G][5], const __m512i (&start)[G][5]) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i endMark = _mm512_set1_epi32(static_cast<int>(0x80000000u));
  const __m512i length = _mm512_set1_epi32(static_cast<int>((kBlockSize + kDigestSize) * 8));
  __m512i w[G][16];
  __m512i v[G][5];
#pragma GCC unroll 4
  for (size_t g = 0; g < G; ++g) {
    for (size_t k = 0; k < 5; ++k) {
      w[g][k] = u[g][k];
      v[g][k] = start[g][k];
    }
    w[g][5] = endMark;
    for (size_t k = 6; k < 15; ++k) w[g][k] = zero;
    w[g][15] = length;
  }
  WideRounds<G>(v, w, std::make_integer_sequence<int, 80>{});
#pragma GCC unroll 4
  for (size_t g = 0; g < G; ++g)
    for (size_t k = 0; k < 5; ++k) u[g][k] = _mm512_add_epi32(v[g][k], start[g][k]);
}

// Rounds 2 to `iterations` of G groups of sixteen chains (G words of
// each array): `u` holds each
// chain's first round on entry and its output block (the XOR of all
// rounds) on return.
template <size_t G>
ARKWELL_WIDE_TARGET void WideRunChains(const TWideWords* inner, const TWideWords* outer, TWideWords* u,
                                       int iterations) {
  __m512i in[G][5];
  __m512i out[G][5];
  __m512i digest[G][5];
  __m512i t[G][5];
  for (size_t g = 0; g < G; ++g)
    for (size_t k = 0; k < 5; ++k) {
      in[g][k] = _mm512_loadu_si512(inner[g].Words[k]);
      out[g][k] = _mm512_loadu_si512(outer[g].Words[k]);
      digest[g][k] = _mm512_loadu_si512(u[g].Words[k]);
      t[g][k] = digest[g][k];
    }
  for (int round = 1; round < iterations; ++round) {
    WideHashDigests<G>(digest, in);
    WideHashDigests<G>(digest, out);
    for (size_t g = 0; g < G; ++g)
      for (size_t k = 0; k < 5; ++k) t[g][k] = _mm512_xor_si512(t[g][k], digest[g][k]);
  }
  for (size_t g = 0; g < G; ++g)
    for (size_t k = 0; k < 5; ++k) _mm512_storeu_si512(u[g].Words[k], t[g][k]);
}

// Puts a libcrypto state's words into lane `lane` of a group.
void PutLane(const SHA_CTX& state, size_t lane, TWideWords& to) {
  to.Words[0][lane] = state.h0;
  to.Words[1][lane] = state.h1;
  to.Words[2][lane] = state.h2;
  to.Words[3][lane] = state.h3;
  to.Words[4][lane] = state.h4;
}

uint32_t BigEndianWord(const uint8_t* from) {
  return (uint32_t{from[0]} << 24) | (uint32_t{from[1]} << 16) | (uint32_t{from[2]} << 8) | uint32_t{from[3]};
}

// Every chain of every job, up to two groups of sixteen at a time. The pad
// blocks and each chain's first round (where the salt may need a second
// block) are a few blocks among thousands: libcrypto does them.
void WidePbkdf2(std::span<const TZAPbkdf2Job> jobs, int iterations) {
  struct TPads {
    SHA_CTX Inner;
    SHA_CTX Outer;
  };
  std::vector<TPads> pads(jobs.size());
  for (size_t j = 0; j < jobs.size(); ++j) HashPadBlocks(jobs[j].Password, pads[j].Inner, pads[j].Outer);
  struct TChain {
    size_t Job;
    uint32_t Index;  // from 1
  };
  std::vector<TChain> chains;
  for (size_t j = 0; j < jobs.size(); ++j)
    for (size_t done = 0; done < jobs[j].Size; done += kDigestSize)
      chains.push_back({j, static_cast<uint32_t>(done / kDigestSize + 1)});

  for (size_t first = 0; first < chains.size();) {
    const size_t groups = chains.size() - first > kWideLanes ? kWideGroups : 1;
    const size_t lanes = std::min(groups * kWideLanes, chains.size() - first);
    // Lanes without a chain compute on zeros, and their results are not used.
    TWideWords inner[kWideGroups]{};
    TWideWords outer[kWideGroups]{};
    TWideWords u[kWideGroups]{};
    for (size_t l = 0; l < lanes; ++l) {
      const TChain& chain = chains[first + l];
      const TZAPbkdf2Job& job = jobs[chain.Job];
      const size_t g = l / kWideLanes;
      PutLane(pads[chain.Job].Inner, l % kWideLanes, inner[g]);
      PutLane(pads[chain.Job].Outer, l % kWideLanes, outer[g]);
      uint8_t firstRound[kDigestSize];
      FirstRound(pads[chain.Job].Inner, pads[chain.Job].Outer, job.Salt, job.SaltSize, chain.Index, firstRound);
      for (size_t k = 0; k < 5; ++k) u[g].Words[k][l % kWideLanes] = BigEndianWord(firstRound + 4 * k);
    }
    if (groups == 1)
      WideRunChains<1>(inner, outer, u, iterations);
    else
      WideRunChains<kWideGroups>(inner, outer, u, iterations);
    for (size_t l = 0; l < lanes; ++l) {
      const TChain& chain = chains[first + l];
      const TZAPbkdf2Job& job = jobs[chain.Job];
      uint8_t block[kDigestSize];
      for (size_t k = 0; k < 5; ++k) PutIndex(u[l / kWideLanes].Words[k][l % kWideLanes], block + 4 * k);
      const size_t at = (chain.Index - 1) * kDigestSize;
      std::memcpy(job.Out + at, block, std::min(kDigestSize, job.Size - at));
    }
    first += lanes;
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

bool Sha1WideLanesAvailable() {
#ifdef ARKWELL_SHA_LANES
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & bit_AVX512F) == 0) return false;
    // The OS must save the vector registers whole and the mask registers
    // on a context switch: XMM, YMM, the masks and both halves of ZMM.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned kSaved = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
    return (low & kSaved) == kSaved;
  }();
  return available;
#else
  return false;
#endif
}

void Pbkdf2HmacSha1(const std::string& password, const uint8_t* salt, size_t saltSize, int iterations, uint8_t* out,
                    size_t size, TZASha1Engine engine) {
  const TZAPbkdf2Job job{password, salt, saltSize, out, size};
  Pbkdf2HmacSha1Batch({&job, 1}, iterations, engine);
}

void Pbkdf2HmacSha1Batch(std::span<const TZAPbkdf2Job> jobs, int iterations, TZASha1Engine engine) {
  iterations = std::max(iterations, 1);
#ifdef ARKWELL_SHA_LANES
  if (engine != TZASha1Engine::Portable) {
    size_t chains = 0;
    for (const TZAPbkdf2Job& job : jobs) chains += (job.Size + kDigestSize - 1) / kDigestSize;
    if (chains == 0) return;
    // A group of sixteen wide lanes takes about as long as the SHA
    // instructions on three derivations' four chains; two groups
    // interleaved little more than one.
    const bool wide =
        engine == TZASha1Engine::Wide || (engine == TZASha1Engine::Best && chains > 3 * kMaxLanes);
    if (wide && Sha1WideLanesAvailable()) {
      WidePbkdf2(jobs, iterations);
      return;
    }
    if (HasAvx()) ClearUpperVectorHalves();
    if (Sha1LanesAvailable()) {
      for (const TZAPbkdf2Job& job : jobs) {
        if (job.Size == 0) continue;
        if (FitsOneBlock(job.SaltSize))
          LanePbkdf2(job.Password, job.Salt, job.SaltSize, iterations, job.Out, job.Size);
        else
          PortablePbkdf2(job.Password, job.Salt, job.SaltSize, iterations, job.Out, job.Size);
      }
      return;
    }
  }
#else
  (void)engine;
#endif
  for (const TZAPbkdf2Job& job : jobs)
    if (job.Size > 0) PortablePbkdf2(job.Password, job.Salt, job.SaltSize, iterations, job.Out, job.Size);
}

}  // namespace arkwell::archive
