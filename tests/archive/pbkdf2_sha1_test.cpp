// The key derivation of AES entries against Python's hashlib: both engines
// (the CPU's SHA instructions on several chains at once, and libcrypto one
// block after the other) on a table of passwords, salts and output sizes
// that ends on every number of chains run side by side.

#include "archive/format/pbkdf2_sha1.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "zip_test_support.h"

using arkwell::archive::Pbkdf2HmacSha1;
using arkwell::archive::Sha1LanesAvailable;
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

class Pbkdf2Sha1Test : public ZipTestFolder {};

// Passwords around the HMAC block (55, 63, 64 and 65 bytes; a longer one is
// hashed first), Cyrillic in UTF-8 (two bytes a letter, one over a block),
// the salts of AES-128, -192 and -256 and one too long for the first
// round's single block; sizes of one to five chains and the 66 bytes of an
// AES-256 entry; one and two rounds besides the format's thousand.
TEST_F(Pbkdf2Sha1Test, BothEnginesGivePythonsBytes) {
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
  ASSERT_EQ(python.Status, 0) << python.Output;
  std::istringstream expected(python.Output);

  if (!Sha1LanesAvailable()) std::printf("This CPU has no SHA instructions: both engines run libcrypto's SHA-1.\n");
  for (const TCase& c : cases) {
    std::string want;
    ASSERT_TRUE(std::getline(expected, want)) << "Python gave fewer lines than cases";
    for (const TZASha1Engine engine : {TZASha1Engine::Best, TZASha1Engine::Portable}) {
      std::vector<uint8_t> out(c.Size + 1, 0xEE);
      Pbkdf2HmacSha1(c.Password, c.Salt.data(), c.Salt.size(), c.Iterations, out.data(), c.Size, engine);
      EXPECT_EQ(Hex(out.data(), c.Size), want)
          << Describe(c) << (engine == TZASha1Engine::Best ? ", best engine" : ", portable engine");
      EXPECT_EQ(out[c.Size], 0xEE) << "wrote past the end: " << Describe(c);
    }
  }
}

}  // namespace
