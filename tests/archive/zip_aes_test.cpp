// AES-256 entries (AE-2): read by 7-Zip and bsdtar with the password and
// refused by them without it, their authentication code checked when the
// update reads them back, beside entries of the traditional cipher in one
// archive, and the same bytes whatever the number of threads.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

#include "archive/format/aes_cipher.h"
#include "archive/za_exception.h"
#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::EZAException;
using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZABaseArchiver;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZACryptoAlgorithm;
using arkwell::archive::TZADialogButton;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZAProgressPhase;
using arkwell::archive::TZAStorePathMode;

namespace {

const std::string kPassword = "Secret-1";

class ZipAesTest : public ZipTestFolder {
 protected:
  // Text that deflates, in words drawn from a seed.
  static std::string Words(size_t size, unsigned seed) {
    static const char* const kWords[] = {"archive ", "backup ", "entry ", "folder ", "the ", "of ", "data "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += kWords[rng() % 7];
    s.resize(size);
    return s;
  }

  static std::string Noise(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  }

  // The test files: empty, small, several read blocks of text, noise.
  void MakeSources() {
    WriteFile(P("src/empty.txt"), "");
    WriteFile(P("src/small.txt"), "a small file");
    WriteFile(P("src/text.txt"), Words(3 * 1572864 + 1000, 7));
    WriteFile(P("src/noise.bin"), Noise(300000, 3));
  }

  static void Build(Tmyclass& zip, const std::string& archive, TZACompressionLevel level, unsigned threads) {
    zip.SetFileName(archive);
    zip.SetThreads(threads);
    zip.SetPassword(kPassword);
    zip.SetEncryptionMethod(TZACryptoAlgorithm::caAES_256);
    zip.OpenArchive();
    zip.SetCompressionLevel(level);
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
  }

  // bsdtar extracts one entry to stdout with `password`; the bytes, or
  // nothing when it refused.
  std::optional<std::string> Bsdtar(const std::string& archive, const std::string& name, const std::string& password) {
    const CommandResult r = RunCommand("bsdtar -xOf " + Quote(archive) + " --passphrase " + Quote(password) + " " +
                                       Quote(name) + " 2>" + Quote(P("bsdtar.err")));
    if (r.Status != 0) return std::nullopt;
    return r.Output;
  }

  // The entries' records as Python's zipfile reads them, without their data:
  // "name method extract-version crc extra-hex" per line.
  std::string Records(const std::string& archive) {
    const char* script = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.compress_type, i.extract_version, i.CRC, i.extra.hex(), i.flag_bits & 1)
)PY";
    const CommandResult r = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(archive));
    EXPECT_EQ(r.Status, 0) << r.Output;
    return r.Output;
  }
};

// Every level: 7-Zip tests the archive and bsdtar gives back every file with
// the password; with a wrong one both refuse. The records are AE-2: method
// 99, version 5.1, CRC-32 0, and the 0x9901 field naming AES-256 and the
// real method.
TEST_F(ZipAesTest, ReadByPeersWithThePasswordAndRefusedWithoutIt) {
  MakeSources();
  for (const TZACompressionLevel level :
       {TZACompressionLevel::clNone, TZACompressionLevel::clFastest, TZACompressionLevel::clNormal}) {
    const std::string archive = P("level" + std::to_string(static_cast<int>(level)) + ".zip");
    SCOPED_TRACE(archive);
    {
      Tmyclass zip;
      Build(zip, archive, level, 2);
      zip.AddFiles(P("src/*"), kBackupSearchAttr);
      zip.CloseArchive();
    }
    std::string out;
    EXPECT_TRUE(SevenZipTestOk(archive, kPassword, &out)) << out;
    EXPECT_FALSE(SevenZipTestOk(archive, "wrong", &out)) << out;
    for (const std::string name : {"empty.txt", "small.txt", "text.txt", "noise.bin"}) {
      SCOPED_TRACE(name);
      const std::optional<std::string> data = Bsdtar(archive, name, kPassword);
      ASSERT_TRUE(data.has_value()) << ReadFile(P("bsdtar.err"));
      EXPECT_TRUE(*data == ReadFile(P("src/" + name))) << "bsdtar gives back the file";
      if (name != "empty.txt") {
        EXPECT_FALSE(Bsdtar(archive, name, "wrong").has_value()) << "a wrong password";
      }
    }
    const std::string records = Records(archive);
    const std::string real = level == TZACompressionLevel::clNone ? "0000" : "0800";
    EXPECT_NE(records.find("text.txt 99 51 0 019907000200414503" + real + " 1"), std::string::npos) << records;
    EXPECT_NE(records.find("empty.txt 99 51 0 0199070002004145030000 1"), std::string::npos) << records;
  }
}

// A byte of an AES entry changes on the disk between its writing and the
// read-back: the authentication code catches it and the update is undone.
TEST_F(ZipAesTest, FlippedByteIsCaughtByTheAuthenticationCode) {
  WriteFile(P("src/a.txt"), "first entry");
  WriteFile(P("src/b.txt"), Words(200000, 3));
  for (const TZACompressionLevel level : {TZACompressionLevel::clNone, TZACompressionLevel::clNormal}) {
    const std::string archive = P("flip" + std::to_string(static_cast<int>(level)) + ".zip");
    SCOPED_TRACE(archive);
    Tmyclass zip;
    Build(zip, archive, level, 2);
    zip.AddFiles(P("src/a.txt"));
    const std::string before = ReadFile(archive);
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (phase != TZAProgressPhase::ppEnd) return;
      const int fd = open(archive.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      const off_t at = lseek(fd, 0, SEEK_END) - 1000;
      char c = 0;
      ASSERT_EQ(pread(fd, &c, 1, at), 1);
      c = static_cast<char>(c ^ 0x10);
      ASSERT_EQ(pwrite(fd, &c, 1, at), 1);
      close(fd);
    };
    try {
      zip.AddFiles(P("src/b.txt"));
      ADD_FAILURE() << "the update went through";
    } catch (const EZAException& e) {
      EXPECT_EQ(e.NativeError(), 8);
    }
    zip.CloseArchive();
    EXPECT_EQ(ReadFile(archive), before);
    std::string out;
    EXPECT_TRUE(SevenZipTestOk(archive, kPassword, &out)) << out;
  }
}

// An archive of the traditional cipher updated with AES: the entries carried
// over keep their method and cipher, the new and the replaced ones are AES,
// and 7-Zip reads them all with the one password.
TEST_F(ZipAesTest, UpdateKeepsEachCarriedOverEntrysMethod) {
  WriteFile(P("src/old.txt"), Words(50000, 1));
  WriteFile(P("src/kept.txt"), Words(60000, 2));
  {
    Tmyclass zip;
    zip.SetFileName(P("mixed.zip"));
    zip.SetPassword(kPassword);
    zip.OpenArchive();
    zip.SetCompressionLevel(TZACompressionLevel::clNormal);
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("src/*.txt"));
    zip.CloseArchive();
  }
  WriteFile(P("src/old.txt"), Words(50000, 11));
  WriteFile(P("new/added.txt"), Words(70000, 3));
  {
    Tmyclass zip;
    Build(zip, P("mixed.zip"), TZACompressionLevel::clNormal, 2);
    zip.AddFiles(P("src/old.txt"));
    zip.AddFiles(P("new/added.txt"));
    zip.CloseArchive();
  }
  const std::string records = Records(P("mixed.zip"));
  EXPECT_NE(records.find("kept.txt 8 20 "), std::string::npos) << records;
  EXPECT_NE(records.find("old.txt 99 51 0 "), std::string::npos) << records;
  EXPECT_NE(records.find("added.txt 99 51 0 "), std::string::npos) << records;
  std::string out;
  EXPECT_TRUE(SevenZipTestOk(P("mixed.zip"), kPassword, &out)) << out;
  for (const auto& [name, source] : {std::pair<std::string, std::string>{"kept.txt", "src/kept.txt"},
                                     {"old.txt", "src/old.txt"},
                                     {"added.txt", "new/added.txt"}}) {
    const std::optional<std::string> data = Bsdtar(P("mixed.zip"), name, kPassword);
    ASSERT_TRUE(data.has_value()) << name << ": " << ReadFile(P("bsdtar.err"));
    EXPECT_TRUE(*data == ReadFile(P(source))) << name;
  }
}

// With a reproducible random source the archive's bytes are the same from
// one, two and eight threads, at the fastest and the normal level.
TEST_F(ZipAesTest, SameBytesFromOneTwoAndEightThreads) {
  MakeSources();
  for (const TZACompressionLevel level : {TZACompressionLevel::clFastest, TZACompressionLevel::clNormal}) {
    SCOPED_TRACE(static_cast<int>(level));
    std::string first;
    for (const unsigned threads : {1u, 2u, 8u}) {
      const std::string archive = P("t" + std::to_string(threads) + ".zip");
      Tmyclass zip;
      zip.RandomSource = [](uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(0x5A + i);
      };
      Build(zip, archive, level, threads);
      zip.AddFiles(P("src/*"), kBackupSearchAttr);
      zip.CloseArchive();
      const std::string bytes = ReadFile(archive);
      if (threads == 1)
        first = bytes;
      else
        EXPECT_TRUE(bytes == first) << threads << " threads";
    }
    std::string out;
    EXPECT_TRUE(SevenZipTestOk(P("t8.zip"), kPassword, &out)) << out;
  }
}

// With more than one thread the keys of the entries ahead are derived on
// the workers, from salts drawn as the entries are looked at. A file that is
// gone when its turn comes and one written to while it is read (so written
// again) leave every other entry with the keys of its own salt: 7-Zip tests
// the archive, bsdtar gives back every file, and no two entries share a salt.
TEST_F(ZipAesTest, KeysDerivedAheadFitTheirEntriesWhenFilesDropOutOrAreWrittenAgain) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::to_string(100 + i) + ".txt");
    WriteFile(P("src/" + names.back()), i % 7 == 0 ? std::string() : Words(100 + 40 * i, i));
  }
  names.push_back("f120.bin");
  WriteFile(P("src/f120.bin"), Noise(4000000, 5));
  const std::string gone = P("src/f130.txt");
  const std::string busy = P("src/f120.bin");
  Tmyclass zip;
  Build(zip, P("ahead.zip"), TZACompressionLevel::clNormal, 2);
  zip.AskUser = [](const std::string&, const std::vector<TZADialogButton>&) { return TZADialogButton::Ignore; };
  bool removed = false;
  int scribbles = 0;
  zip.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, double progress, TZAProcessOperation,
                           TZAProgressPhase phase, bool&) {
    if (phase == TZAProgressPhase::ppStart && !removed && name != gone) {
      removed = true;
      ASSERT_EQ(unlink(gone.c_str()), 0);
    }
    if (phase == TZAProgressPhase::ppProcess && progress > 0 && name == busy && scribbles++ == 0) {
      const int fd = open(busy.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "more", 4), 4);
      close(fd);
    }
  };
  zip.AddFiles(P("src/*"), kBackupSearchAttr);
  zip.CloseArchive();
  EXPECT_EQ(scribbles > 1, true) << "the busy file was read again";

  std::string out;
  EXPECT_TRUE(SevenZipTestOk(P("ahead.zip"), kPassword, &out)) << out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::optional<std::string> data = Bsdtar(P("ahead.zip"), name, kPassword);
    if (P("src/" + name) == gone) {
      EXPECT_FALSE(data.has_value()) << "the file gone before its turn has no entry";
      continue;
    }
    ASSERT_TRUE(data.has_value()) << ReadFile(P("bsdtar.err"));
    EXPECT_TRUE(*data == ReadFile(P("src/" + name))) << "bsdtar gives back the file";
  }
  const char* script = R"PY(
import struct, sys, zipfile
with open(sys.argv[1], 'rb') as f, zipfile.ZipFile(sys.argv[1]) as z:
    salts = []
    for i in z.infolist():
        f.seek(i.header_offset + 26)
        name, extra = struct.unpack('<HH', f.read(4))
        f.seek(name + extra, 1)
        salts.append(f.read(16))
    print(len(salts), len(set(salts)))
)PY";
  const CommandResult r = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(P("ahead.zip")));
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(r.Output, std::to_string(names.size() - 1) + " " + std::to_string(names.size() - 1) + "\n");
}

// The key derivation gives Python's PBKDF2-HMAC-SHA1 bytes, for passwords
// empty, short, Cyrillic, of one HMAC block and longer than one (hashed
// first), with the salts of 128 and 256 bits.
TEST(AesKeyDerivation, MatchesPythonsPbkdf2) {
  const std::string passwords[] = {"", "Secret-1", "пароль с пробелом", std::string(64, 'k'), std::string(100, 'z')};
  for (const std::string& password : passwords) {
    for (const size_t keySize : {16u, 32u}) {
      uint8_t salt[16];
      for (size_t i = 0; i < sizeof salt; ++i) salt[i] = static_cast<uint8_t>(0xA0 + 7 * i);
      const arkwell::archive::TZAAesKeys keys = arkwell::archive::DeriveAesKeys(password, salt, keySize / 2, keySize);
      std::string mine;
      char hex[3];
      const auto add = [&](const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
          std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
          mine += hex;
        }
      };
      add(keys.Cipher.data(), keySize);
      add(keys.Mac.data(), keySize);
      add(keys.Check.data(), keys.Check.size());
      const std::string script = "import hashlib, sys; print(hashlib.pbkdf2_hmac('sha1', sys.argv[1].encode(), "
                                 "bytes((0xA0 + 7 * i) % 256 for i in range(" +
                                 std::to_string(keySize / 2) + ")), 1000, " + std::to_string(2 * keySize + 2) +
                                 ").hex())";
      const CommandResult r = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(password));
      ASSERT_EQ(r.Status, 0) << r.Output;
      EXPECT_EQ(mine + "\n", r.Output) << password.size() << " bytes, key " << keySize;
    }
  }
}

}  // namespace
