// The key derivation of AES entries against Python's hashlib: every engine
// (the CPU's SHA instructions on the chains of one derivation at once, the
// 512-bit lanes on the chains of a batch of derivations, and libcrypto one
// block after the other) on a table of passwords, salts and output sizes
// that ends on every number of chains run side by side, and batches that
// mix passwords, salts and sizes.

#include "archive/format/pbkdf2_sha1.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "zip_test_support.h"

using arkwell::archive::Pbkdf2HmacSha1;
using arkwell::archive::Pbkdf2HmacSha1Batch;
using arkwell::archive::Sha1LanesAvailable;
using arkwell::archive::Sha1WideLanesAvailable;
using arkwell::archive::TZAPbkdf2Job;
using arkwell::archive::TZASha1Engine;

namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string Hex(const std::string& bytes) { return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

struct TCase {
  std::string Password;
  std::vector<uint8_t> Salt;
  int Iterations;
  size_t Size;
};

std::string Describe(const TCase& c) {
  return "password of " + std::to_string(c.Password.size()) + " bytes, salt of " + std::to_string(c.Salt.size()) +
         ", " + std::to_string(c.Iterations) + " rounds, " + std::to_string(c.Size) + " bytes";
}

constexpr TZASha1Engine kEngines[] = {TZASha1Engine::Best, TZASha1Engine::ShaInstructions, TZASha1Engine::Wide,
                                      TZASha1Engine::Portable};

const char* EngineName(TZASha1Engine engine) {
  switch (engine) {
    case TZASha1Engine::Best:
      return "best engine";
    case TZASha1Engine::ShaInstructions:
      return "SHA instructions";
    case TZASha1Engine::Wide:
      return "512-bit lanes";
    case TZASha1Engine::Portable:
      return "portable engine";
  }
  return "?";
}

class Pbkdf2Sha1Test : public ZipTestFolder {
 protected:
  void SetUp() override {
    ZipTestFolder::SetUp();
    if (!Sha1LanesAvailable()) std::printf("This CPU has no SHA instructions: they fall back to libcrypto.\n");
    if (!Sha1WideLanesAvailable()) std::printf("This CPU has no 512-bit lanes: they fall back to the others.\n");
  }

  // Python's hashlib.pbkdf2_hmac for each case, as hex.
  std::vector<std::string> PythonsBytes(const std::vector<TCase>& cases) {
    std::ostringstream table;
    for (const TCase& c : cases)
      table << Hex(c.Password) << ' ' << Hex(c.Salt.data(), c.Salt.size()) << ' ' << c.Iterations << ' ' << c.Size
            << '\n';
    WriteFile(P("cases.txt"), table.str());
    const std::string script =
        "import hashlib, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    p, s, n, size = line.split(' ')\n"
        "    print(hashlib.pbkdf2_hmac('sha1', bytes.fromhex(p), bytes.fromhex(s), int(n), int(size)).hex())\n";
    const CommandResult python = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(P("cases.txt")));
    EXPECT_EQ(python.Status, 0) << python.Output;
    std::vector<std::string> lines;
    std::istringstream out(python.Output);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), cases.size()) << "Python gave a line for each case";
    return lines;
  }
};

// Passwords around the HMAC block (55, 63, 64 and 65 bytes; a longer one is
// hashed first), Cyrillic in UTF-8 (two bytes a letter, one over a block),
// the salts of AES-128, -192 and -256 and one too long for the first
// round's single block; sizes of one to five chains and the 66 bytes of an
// AES-256 entry; one and two rounds besides the format's thousand.
TEST_F(Pbkdf2Sha1Test, EveryEngineGivesPythonsBytes) {
  const std::vector<std::string> passwords = {"",
                                              "k",
                                              "Secret-1",
                                              std::string(19, 'p'),
                                              std::string(55, 'a'),
                                              std::string(63, 'b'),
                                              std::string(64, 'c'),
                                              std::string(65, 'd'),
                                              std::string(100, 'z'),
                                              "пароль с пробелом",
                                              "Резервная копия папки «Документы» за декабрь 2026"};
  std::vector<TCase> cases;
  for (const std::string& password : passwords)
    for (const size_t saltSize : {8u, 12u, 16u, 60u})
      for (const size_t size : {1u, 20u, 34u, 50u, 66u, 80u, 100u}) {
        std::vector<uint8_t> salt(saltSize);
        for (size_t i = 0; i < saltSize; ++i) salt[i] = static_cast<uint8_t>(0xA0 + 7 * i + password.size());
        cases.push_back({password, salt, 1000, size});
      }
  for (const int iterations : {1, 2})
    for (const size_t size : {20u, 66u}) cases.push_back({"Secret-1", {1, 2, 3, 4, 5, 6, 7, 8}, iterations, size});

  const std::vector<std::string> expected = PythonsBytes(cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const TCase& c = cases[k];
    for (const TZASha1Engine engine : kEngines) {
      std::vector<uint8_t> out(c.Size + 1, 0xEE);
      Pbkdf2HmacSha1(c.Password, c.Salt.data(), c.Salt.size(), c.Iterations, out.data(), c.Size, engine);
      EXPECT_EQ(Hex(out.data(), c.Size), expected[k]) << Describe(c) << ", " << EngineName(engine);
      EXPECT_EQ(out[c.Size], 0xEE) << "wrote past the end: " << Describe(c) << ", " << EngineName(engine);
    }
  }
}

// Batches of one to nine derivations, each mixing passwords (empty, of one
// byte, around the HMAC block, longer than one, Cyrillic), salt lengths and
// output sizes (20, 32 and 66 bytes: one, two and four chains), so that
// the chains of different derivations share the wide lanes and a batch
// fills one group of sixteen lanes, two, or more; with 1000, 1 and 2 rounds.
TEST_F(Pbkdf2Sha1Test, BatchesGivePythonsBytes) {
  const std::vector<std::string> passwords = {"",
                                              "k",
                                              std::string(55, 'a'),
                                              std::string(63, 'b'),
                                              std::string(64, 'c'),
                                              std::string(65, 'd'),
                                              std::string(100, 'z'),
                                              "пароль",
                                              "Резервная копия папки «Документы» за декабрь 2026"};
  std::vector<TCase> table;
  for (const int iterations : {1000, 1, 2})
    for (const std::string& password : passwords)
      for (const size_t saltSize : {8u, 16u, 60u})
        for (const size_t size : {20u, 32u, 66u}) {
          if (iterations != 1000 && saltSize != 16) continue;
          std::vector<uint8_t> salt(saltSize);
          for (size_t i = 0; i < saltSize; ++i) salt[i] = static_cast<uint8_t>(0x31 * i + size + password.size());
          table.push_back({password, salt, iterations, size});
        }
  // Neighbours in the table share a password: a stride through each round
  // count's cases puts different ones side by side.
  std::vector<TCase> cases;
  for (const int iterations : {1000, 1, 2}) {
    std::vector<TCase> same;
    for (const TCase& c : table)
      if (c.Iterations == iterations) same.push_back(c);
    for (size_t i = 0; i < same.size(); ++i) cases.push_back(same[(i * 7) % same.size()]);
  }
  const std::vector<std::string> expected = PythonsBytes(cases);
  ASSERT_EQ(expected.size(), cases.size());

  for (const TZASha1Engine engine : kEngines) {
    SCOPED_TRACE(EngineName(engine));
    const size_t batchSizes[] = {1, 2, 3, 4, 5, 8, 9};
    size_t next = 0;
    for (size_t first = 0; first < cases.size();) {
      // A batch never mixes round counts: the derivations of one archive share them.
      size_t n = batchSizes[next++ % std::size(batchSizes)];
      size_t end = first;
      while (end < cases.size() && end - first < n && cases[end].Iterations == cases[first].Iterations) ++end;
      n = end - first;
      std::vector<std::vector<uint8_t>> outs;
      std::vector<TZAPbkdf2Job> jobs;
      for (size_t k = first; k < end; ++k) outs.emplace_back(cases[k].Size + 1, 0xEE);
      for (size_t k = first; k < end; ++k)
        jobs.push_back({cases[k].Password, cases[k].Salt.data(), cases[k].Salt.size(), outs[k - first].data(),
                        cases[k].Size});
      Pbkdf2HmacSha1Batch(jobs, cases[first].Iterations, engine);
      for (size_t k = first; k < end; ++k) {
        const std::vector<uint8_t>& out = outs[k - first];
        EXPECT_EQ(Hex(out.data(), cases[k].Size), expected[k])
            << Describe(cases[k]) << ", job " << k - first + 1 << " of a batch of " << n;
        EXPECT_EQ(out[cases[k].Size], 0xEE) << "wrote past the end: " << Describe(cases[k]);
      }
      first = end;
    }
  }
}

}  // namespace
