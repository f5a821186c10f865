// The AES-256 key derivation (PBKDF2-HMAC-SHA1, 1000 rounds, 66 bytes from
// a 16-byte salt) on one thread, each way Arkwell can compute it, against
// libcrypto's PKCS5_PBKDF2_HMAC measured in the same run.
//
// Usage: pbkdf2_bench [derivations per measurement, default 2000]
// Prints microseconds per derivation (wall and thread CPU time) and the
// ratio of CPU time to libcrypto's; each measurement runs twice. The
// machine may be shared: read the figures with the load printed first.

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "archive/format/pbkdf2_sha1.h"

using arkwell::archive::Pbkdf2HmacSha1;
using arkwell::archive::Pbkdf2HmacSha1Batch;
using arkwell::archive::TZAPbkdf2Job;
using arkwell::archive::TZASha1Engine;

namespace {

constexpr size_t kSize = 66;
constexpr size_t kSaltSize = 16;
constexpr int kRounds = 1000;

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct TTimes {
  double Wall = 0;
  double Cpu = 0;
};

// Runs `derive` over derivations 0..count-1 in steps of `step`, and gives
// the time per derivation in microseconds.
TTimes Measure(size_t count, size_t step, const std::function<void(size_t first, size_t n)>& derive) {
  const double wall = Seconds(CLOCK_MONOTONIC);
  const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
  for (size_t i = 0; i < count; i += step) derive(i, std::min(step, count - i));
  return {(Seconds(CLOCK_MONOTONIC) - wall) * 1e6 / static_cast<double>(count),
          (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu) * 1e6 / static_cast<double>(count)};
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  if (count == 0) {
    std::fprintf(stderr, "usage: %s [derivations]\n", argv[0]);
    return 2;
  }
  const std::string password = "Пароль резервной копии 2026";
  std::vector<std::array<uint8_t, kSaltSize>> salts(count);
  for (size_t i = 0; i < count; ++i)
    for (size_t k = 0; k < kSaltSize; ++k) salts[i][k] = static_cast<uint8_t>(i * 131 + k * 7);
  std::vector<std::array<uint8_t, kSize>> reference(count);
  std::vector<std::array<uint8_t, kSize>> out(count);

  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  std::printf("PBKDF2-HMAC-SHA1, %d rounds, %zu bytes, %zu derivations per run, load %.2f\n", kRounds, kSize, count,
              load);
  std::printf("SHA instructions: %s; 512-bit lanes: %s\n",
              arkwell::archive::Sha1LanesAvailable() ? "yes" : "no",
              arkwell::archive::Sha1WideLanesAvailable() ? "yes" : "no");

  const auto peer = [&](size_t first, size_t n) {
    for (size_t i = first; i < first + n; ++i)
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salts[i].data(), kSaltSize, kRounds,
                        EVP_sha1(), kSize, reference[i].data());
  };
  const auto single = [&](TZASha1Engine engine) {
    return [&, engine](size_t first, size_t n) {
      for (size_t i = first; i < first + n; ++i)
        Pbkdf2HmacSha1(password, salts[i].data(), kSaltSize, kRounds, out[i].data(), kSize, engine);
    };
  };
  const auto batch = [&](TZASha1Engine engine) {
    return [&, engine](size_t first, size_t n) {
      std::array<TZAPbkdf2Job, 8> jobs;
      for (size_t k = 0; k < n; ++k)
        jobs[k] = {password, salts[first + k].data(), kSaltSize, out[first + k].data(), kSize};
      Pbkdf2HmacSha1Batch({jobs.data(), n}, kRounds, engine);
    };
  };
  struct TWay {
    const char* Name;
    size_t Step;
    std::function<void(size_t, size_t)> Derive;
  };
  // The ways after the SHA instructions are also given as a ratio to them.
  constexpr size_t kShaWay = 1;
  const std::vector<TWay> ways = {
      {"portable (libcrypto's SHA-1 blocks)", 1, single(TZASha1Engine::Portable)},
      {"SHA instructions, 4 chains", 1, single(TZASha1Engine::ShaInstructions)},
      {"512-bit lanes, batch of 1", 1, batch(TZASha1Engine::Wide)},
      {"512-bit lanes, batch of 2", 2, batch(TZASha1Engine::Wide)},
      {"512-bit lanes, batch of 4", 4, batch(TZASha1Engine::Wide)},
      {"512-bit lanes, batch of 6", 6, batch(TZASha1Engine::Wide)},
      {"512-bit lanes, batch of 8", 8, batch(TZASha1Engine::Wide)},
      {"best, batch of 8", 8, batch(TZASha1Engine::Best)},
  };
  for (int run = 1; run <= 2; ++run) {
    const TTimes base = Measure(count, 1, peer);
    std::printf("run %d: %-40s %8.1f us wall %8.1f us CPU\n", run, "libcrypto PKCS5_PBKDF2_HMAC (peer)", base.Wall,
                base.Cpu);
    double sha = 0;
    for (const TWay& way : ways) {
      for (auto& o : out) o.fill(0);
      const TTimes t = Measure(count, way.Step, way.Derive);
      if (&way == &ways[kShaWay]) sha = t.Cpu;
      const bool same = out == reference;
      std::printf("run %d: %-40s %8.1f us wall %8.1f us CPU  %.3f x peer CPU", run, way.Name, t.Wall, t.Cpu,
                  t.Cpu / base.Cpu);
      if (sha > 0) std::printf("  %.3f x SHA instructions' CPU", t.Cpu / sha);
      std::printf("%s\n", same ? "" : "  DIFFERENT BYTES");
    }
  }
  return 0;
}
