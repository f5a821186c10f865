// CRC-32 and the traditional cipher against slow, obviously correct
// references, and encrypted archives against independent readers.

#include <random>

#include "archive/format/crc32.h"
#include "archive/format/traditional_cipher.h"
#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::Tmyclass;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZACrc32;
using arkwell::archive::TZARandomSource;
using arkwell::archive::TZAStorePathMode;
using arkwell::archive::TZATraditionalCipher;

namespace {

// One step of the reflected CRC-32 register: the byte is XORed into the low bits, then eight
// shifts, each XORing in 0xEDB88320 whenever the bit shifted out is 1. The step has no inversion
// of its own, so the cipher reference below can run it on its key registers too.
uint32_t BitwiseCrcRegister(uint32_t reg, uint8_t byte) {
  reg ^= byte;
  for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  return reg;
}

// Whole-string CRC-32 from the single step: the register starts with all bits set and the result
// is its complement, so an empty string gives 0.
uint32_t BitwiseCrc(const std::string& data) {
  uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char c : data) reg = BitwiseCrcRegister(reg, c);
  return ~reg;
}

// The application note's cipher, one byte at a time.
struct ReferenceCipher {
  // The keys start from fixed values and take each password byte through Update, so two instances
  // made with the same password start in the same state.
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  explicit ReferenceCipher(const std::string& pw) {
    for (unsigned char c : pw) Update(c);
  }
  // k0 takes a CRC step with the byte, k1 adds the low byte of k0 and then takes a linear
  // congruential step that wraps modulo 2^32, and k2 takes a CRC step with the top byte of k1.
  void Update(uint8_t c) {
    k0 = BitwiseCrcRegister(k0, c);
    k1 = k1 + (k0 & 0xFF);
    k1 = k1 * 134775813u + 1;
    k2 = BitwiseCrcRegister(k2, static_cast<uint8_t>(k1 >> 24));
  }
  // Only the low 16 bits of k2 matter; setting bit 1 keeps t from being 0 or 1, and t*(t^1) fits
  // in 32 bits, whose bits 8 to 15 are the keystream byte. Example: a low half of 0 gives t=2,
  // 2*3=6, and 6>>8 gives 0.
  uint8_t Stream() const {
    const uint16_t t = static_cast<uint16_t>(k2 | 2);
    return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1u)) >> 8);
  }
  // The keys are updated with the recovered plain byte, not the cipher byte, so a stream must be
  // decrypted in order from its first byte.
  uint8_t Decrypt(uint8_t c) {
    const uint8_t p = c ^ Stream();
    Update(p);
    return p;
  }
};

// Each rng() value is cut to its low 8 bits by the cast, so a given size and seed always yield the
// same bytes.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(ZipCrc, MatchesTheBitwiseDefinition) {
  TZACrc32 check;
  const std::string digits = "123456789";
  check.Update(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
  // The nine ASCII digits must give the standard CRC-32 check value.
  EXPECT_EQ(check.Value(), 0xCBF43926u);
  // The split at size/3 makes the first piece empty for sizes 0 and 1, and 2 then 5 bytes for size
  // 7.
  for (size_t size : {0u, 1u, 7u, 4096u, 100001u}) {
    const std::string data = RandomBytes(size, static_cast<unsigned>(size));
    TZACrc32 crc;
    // In two pieces: the running value must carry across calls.
    crc.Update(reinterpret_cast<const uint8_t*>(data.data()), size / 3);
    crc.Update(reinterpret_cast<const uint8_t*>(data.data()) + size / 3, size - size / 3);
    EXPECT_EQ(crc.Value(), BitwiseCrc(data)) << size;
  }
}

// Encryption is split at 4000 bytes, so the keys must carry across calls; the result is judged by
// decrypting it one byte at a time with the reference, for an empty, a short and a non-ASCII
// password.
TEST(ZipCipher, EncryptsAsTheByteAtATimeReference) {
  for (const std::string pw : {"", "a", "secret", "Пароль"}) {
    const std::string plain = RandomBytes(10000, 3);
    std::string data = plain;
    TZATraditionalCipher cipher(pw);
    cipher.Encrypt(reinterpret_cast<uint8_t*>(data.data()), 4000);
    cipher.Encrypt(reinterpret_cast<uint8_t*>(data.data()) + 4000, data.size() - 4000);
    EXPECT_NE(data, plain);
    ReferenceCipher ref(pw);
    std::string back;
    for (unsigned char c : data) back.push_back(static_cast<char>(ref.Decrypt(c)));
    EXPECT_EQ(back, plain) << pw;
  }
}

// Streams decrypted side by side give what each gives alone, however many
// run together (more than one group of four too) and from where each stands.
TEST(ZipCipher, DecryptsSideBySideAsOneAtATime) {
  // Each stream has its own password and seed, so no two streams share keys or text.
  for (size_t count = 1; count <= 6; ++count) {
    SCOPED_TRACE(count);
    std::vector<std::string> texts, alone;
    std::vector<TZATraditionalCipher> ciphers, references;
    for (size_t j = 0; j < count; ++j) {
      const std::string pw = "pw" + std::to_string(j);
      TZATraditionalCipher cipher(pw);
      std::string text = RandomBytes(5000, static_cast<unsigned>(j));
      cipher.Encrypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
      // The reference decrypts the same stream alone in one call; its text and final key state are
      // what the side-by-side run must match.
      TZATraditionalCipher reference(pw);
      std::string one = text;
      reference.Decrypt(reinterpret_cast<uint8_t*>(one.data()), one.size());
      texts.push_back(text);
      alone.push_back(one);
      // A fresh cipher per password starts at the same keys the encryption started from.
      ciphers.emplace_back(pw);
      references.push_back(reference);
    }
    // 1000 bytes, then the rest: the keys carry across calls.
    std::vector<TZATraditionalCipher*> c;
    std::vector<uint8_t*> d;
    // Pointers into ciphers and texts are taken only after the filling loop, since push_back and
    // emplace_back may reallocate and move the elements.
    for (size_t j = 0; j < count; ++j) {
      c.push_back(&ciphers[j]);
      d.push_back(reinterpret_cast<uint8_t*>(texts[j].data()));
    }
    // 1000 plus 4000 bytes covers all 5000 bytes of each text.
    TZATraditionalCipher::DecryptSideBySide(c, d, 1000);
    for (uint8_t*& p : d) p += 1000;
    TZATraditionalCipher::DecryptSideBySide(c, d, 4000);
    for (size_t j = 0; j < count; ++j) {
      EXPECT_EQ(texts[j], alone[j]) << j;
      // Matching key state, not only matching output, shows the side-by-side run fed every byte
      // into the keys.
      EXPECT_TRUE(ciphers[j].State() == references[j].State()) << j;
    }
  }
}

// The three sources differ in how they compress: 40000 short rows of text, 700000 random bytes and
// a single byte.
class ZipEncryptedArchiveTest : public ZipTestFolder {
 protected:
  // The archiver's random source is replaced only when the argument tests true, so the default {}
  // leaves the archiver's own; the finished archive's bytes are returned for checks at byte level.
  std::string Build(const std::string& name, const std::string& password, TZACompressionLevel level,
                    const TZARandomSource& random = {}) {
    Tmyclass zip;
    if (random) zip.RandomSource = random;
    zip.SetFileName(P(name));
    zip.SetPassword(password);
    zip.OpenArchive();
    zip.SetCompressionLevel(level);
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(P("src"));
    zip.AddFiles("*.*");
    zip.CloseArchive();
    return ReadFile(P(name));
  }
  void SetUp() override {
    ZipTestFolder::SetUp();
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "row " + std::to_string(i) + ";";
    WriteFile(P("src/text.txt"), text);
    WriteFile(P("src/random.bin"), RandomBytes(700000, 9));
    WriteFile(P("src/small.txt"), "x");
  }
};

TEST_F(ZipEncryptedArchiveTest, HeaderCheckBytesComeFromTheCrc) {
  const std::string b = Build("e.zip", "pw", TZACompressionLevel::clFastest);
  // First entry: random.bin (listing order is by name).
  const uint32_t crc = Le32(b, 14);
  ReferenceCipher ref("pw");
  const size_t data = 30 + Le16(b, 26);
  std::string header;
  // The first 12 bytes of encrypted data form the encryption header; once decrypted, its last two
  // bytes must equal the top two bytes of the entry's CRC.
  for (int i = 0; i < 12; ++i) header.push_back(static_cast<char>(ref.Decrypt(static_cast<uint8_t>(b[data + i]))));
  EXPECT_EQ(static_cast<uint8_t>(header[11]), crc >> 24);
  EXPECT_EQ(static_cast<uint8_t>(header[10]), (crc >> 16) & 0xFF);
}

TEST_F(ZipEncryptedArchiveTest, EveryReaderDecryptsAtEveryLevel) {
  for (TZACompressionLevel level : {TZACompressionLevel::clNone, TZACompressionLevel::clFastest,
                                    TZACompressionLevel::clNormal, TZACompressionLevel::clMax}) {
    const std::string name = "lvl" + std::to_string(static_cast<int>(level)) + ".zip";
    Build(name, "pass word", level);
    ExpectReadersAccept(P(name), "pass word");
    const auto entries = ByName(PythonRead(P(name), "pass word"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("text.txt").DataCrc, FileCrc(P("src/text.txt")));
    EXPECT_EQ(entries.at("random.bin").DataCrc, FileCrc(P("src/random.bin")));
    EXPECT_EQ(entries.at("text.txt").Flags & 1u, 1u);
    // Bit 0 of the flags marks an encrypted entry; method 0 is stored and 8 is deflated.
    EXPECT_EQ(entries.at("text.txt").Method, level == TZACompressionLevel::clNone ? 0u : 8u);
  }
  // lvl2.zip is the archive the loop built for the level whose value is 2.
  const CommandResult wrong = RunCommand("unzip -t -P nope " + Quote(P("lvl2.zip")));
  EXPECT_NE(wrong.Status, 0) << "a wrong password must not decrypt";
}

TEST_F(ZipEncryptedArchiveTest, FixedRandomSourceIsReproducibleAndTheRealOneIsNot) {
  // Byte i is i*37+11 cut to 8 bits, so every build that uses this source draws the same header
  // bytes.
  auto fixed = [](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
  };
  const std::string a = Build("a.zip", "pw", TZACompressionLevel::clNormal, fixed);
  const std::string b = Build("b.zip", "pw", TZACompressionLevel::clNormal, fixed);
  EXPECT_EQ(a, b);
  const std::string c = Build("c.zip", "pw", TZACompressionLevel::clNormal);
  const std::string d = Build("d.zip", "pw", TZACompressionLevel::clNormal);
  ASSERT_EQ(c.size(), d.size()) << "same sizes";
  EXPECT_NE(c, d) << "fresh random header bytes";
  // Offset 14 is the first entry's CRC field, the same in both archives because only the random
  // header bytes differ.
  EXPECT_EQ(Le32(c, 14), Le32(d, 14)) << "same CRC";
}

// The password applies from the moment it is set, so small.txt, added before it, stays
// unencrypted, while text.txt is encrypted.
TEST_F(ZipEncryptedArchiveTest, PasswordSetLaterAffectsOnlyLaterEntries) {
  Tmyclass zip;
  zip.SetFileName(P("mix.zip"));
  zip.OpenArchive();
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("src/small.txt"));
  zip.SetPassword("later");
  zip.AddFiles(P("src/text.txt"));
  zip.CloseArchive();
  const auto entries = ByName(PythonRead(P("mix.zip"), "later"));
  EXPECT_EQ(entries.at("small.txt").Flags & 1u, 0u);
  EXPECT_EQ(entries.at("text.txt").Flags & 1u, 1u);
  std::string out;
  EXPECT_TRUE(SevenZipTestOk(P("mix.zip"), "later", &out)) << out;
}

}  // namespace
