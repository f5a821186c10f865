// An entry's CRC-32 always matches its stored data: a source that changes
// while it is read is read again or left out, and every entry a transaction
// wrote is read back and checked before the transaction commits.

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::EZAException;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZABaseArchiver;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZADialogButton;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZAProgressPhase;
using arkwell::archive::TZASkipReason;
using arkwell::archive::TZAStorePathMode;

namespace {

class ZipConsistencyTest : public ZipTestFolder {
 protected:
  static std::string Noise(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>('a' + rng() % 16);
    return s;
  }

  // Opens (or creates) the archive to take files with the password "secret"
  // at the fastest level, stored without their folders.
  static void OpenWithPassword(Tmyclass& zip, const std::string& archive) {
    zip.SetFileName(archive);
    zip.SetPassword("secret");
    zip.OpenArchive();
    zip.SetCompressionLevel(TZACompressionLevel::clFastest);
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
  }

  // A fault of the disk or another program: bits of one byte of the file
  // change, at `at` or, when it is negative, that far back from the end.
  static void FlipByte(const std::string& path, off_t at, char bits) {
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (at < 0) at += lseek(fd, 0, SEEK_END);
    char c = 0;
    EXPECT_EQ(pread(fd, &c, 1, at), 1);
    c = static_cast<char>(c ^ bits);
    EXPECT_EQ(pwrite(fd, &c, 1, at), 1);
    close(fd);
  }

  // Another program writes into the file: new bytes at its start, one more at its end.
  static void Scribble(const std::string& path, char mark) {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string head(4096, mark);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_END) >= 0, true);
    ASSERT_EQ(write(fd, &mark, 1), 1);
    close(fd);
  }
};

// Three read blocks at the fastest level; the file is written to after its
// first block was read, once or on every read.
TEST_F(ZipConsistencyTest, SourceChangedWhileReadIsReadAgainOrLeftOut) {
  for (const std::string& password : {std::string(), std::string("secret")}) {
    for (bool always : {false, true}) {
      SCOPED_TRACE(std::string(password.empty() ? "plain" : "encrypted") + (always ? ", always changing" : ", changed once"));
      const std::string archive = P(std::string("c") + (password.empty() ? "p" : "e") + (always ? "a" : "o") + ".zip");
      WriteFile(P("src/busy.txt"), Noise(1300000, 7));
      WriteFile(P("src/calm.txt"), "calm");
      Tmyclass zip;
      zip.SetFileName(archive);
      zip.SetPassword(password);
      zip.OpenArchive();
      int scribbles = 0;
      zip.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, double progress, TZAProcessOperation,
                               TZAProgressPhase phase, bool&) {
        if (phase == TZAProgressPhase::ppProcess && progress > 0 && name == P("src/busy.txt") &&
            (always || scribbles == 0))
          Scribble(name, static_cast<char>('A' + scribbles++ % 26));
      };
      bool asked = false;
      zip.AskUser = [&](const std::string&, const std::vector<TZADialogButton>&) {
        asked = true;
        return TZADialogButton::Abort;
      };
      zip.Options.StorePath = TZAStorePathMode::spNoPath;
      zip.SetBaseDir(P("src"));
      zip.AddFiles("*.txt");
      zip.CloseArchive();
      EXPECT_FALSE(asked) << "nobody is asked";
      const auto entries = ByName(PythonRead(archive, password));
      EXPECT_EQ(entries.at("calm.txt").DataCrc, CrcOf("calm"));
      if (always) {
        EXPECT_EQ(entries.count("busy.txt"), 0u);
        ASSERT_EQ(zip.SkippedFiles().size(), 1u);
        EXPECT_EQ(zip.SkippedFiles()[0].Path, P("src/busy.txt"));
        EXPECT_EQ(zip.SkippedFiles()[0].Reason, TZASkipReason::ChangedWhileRead);
        EXPECT_FALSE(zip.SkippedFiles()[0].ByUser);
      } else {
        EXPECT_EQ(scribbles, 1);
        EXPECT_EQ(entries.at("busy.txt").DataCrc, FileCrc(P("src/busy.txt"))) << "the settled contents";
        EXPECT_EQ(entries.at("busy.txt").Crc, FileCrc(P("src/busy.txt")));
        EXPECT_TRUE(zip.SkippedFiles().empty());
      }
      ExpectReadersAccept(archive, password);
    }
  }
}

// The bytes of an entry go bad between writing and the commit (a fault of
// the disk or of another program): the read-back check finds it, the update
// fails with code 8 and the archive keeps its old bytes.
TEST_F(ZipConsistencyTest, EntryThatDoesNotReadBackFailsTheUpdateAndKeepsTheOldArchive) {
  // Stored data is checked by its CRC-32; deflated data by the compressed
  // bytes the writer made.
  for (const auto level : {TZACompressionLevel::clNone, TZACompressionLevel::clFastest, TZACompressionLevel::clNormal})
  for (const std::string& password : {std::string(), std::string("secret")}) {
    const std::string name = "level" + std::to_string(static_cast<int>(level)) + (password.empty() ? "" : "-encrypted");
    SCOPED_TRACE(name);
    const std::string archive = P(name + ".zip");
    WriteFile(P("src/a.txt"), "first entry");
    WriteFile(P("src/b.txt"), Noise(200000, 3));
    Tmyclass zip;
    zip.SetFileName(archive);
    zip.SetPassword(password);
    zip.OpenArchive();
    zip.SetCompressionLevel(level);
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("src/a.txt"));
    const std::string before = ReadFile(archive);
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (phase == TZAProgressPhase::ppEnd) FlipByte(archive, -1000, 0x20);
    };
    try {
      zip.AddFiles(P("src/b.txt"));
      ADD_FAILURE() << "the update went through";
    } catch (const EZAException& e) {
      EXPECT_EQ(e.NativeError(), 8);
    }
    zip.CloseArchive();
    EXPECT_EQ(ReadFile(archive), before);
    ExpectReadersAccept(archive, password);
  }
}

// Encrypted entries are read back several side by side: damage to the
// first, one in the middle or the last of a group fails the update; none
// lets it through.
TEST_F(ZipConsistencyTest, DamageAmongEncryptedEntriesReadBackTogether) {
  constexpr int kFiles = 6;
  for (int f = 1; f <= kFiles; ++f) WriteFile(P("src/f" + std::to_string(f) + ".bin"), Noise(150000, f));
  for (const int damaged : {0, 1, 4, kFiles}) {
    SCOPED_TRACE(damaged);
    const std::string archive = P("set" + std::to_string(damaged) + ".zip");
    Tmyclass zip;
    OpenWithPassword(zip, archive);
    int ended = 0;
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (phase == TZAProgressPhase::ppEnd && ++ended == damaged) FlipByte(archive, -1000, 0x40);
    };
    try {
      zip.AddFiles(P("src/*.bin"));
      EXPECT_EQ(damaged, 0) << "the update went through";
    } catch (const EZAException& e) {
      EXPECT_NE(damaged, 0);
      EXPECT_EQ(e.NativeError(), 8);
    }
    zip.CloseArchive();
    EXPECT_EQ(ended, kFiles);
    if (damaged == 0) {
      ExpectReadersAccept(archive, "secret");
    } else {
      // Rolled back to what it was before the update: an empty archive.
      EXPECT_TRUE(ReadFile(archive) == std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    }
  }
}

// A large encrypted entry is read back in stretches on several threads:
// damage near its start, in its middle or near its end fails the update
// all the same, and an undamaged one goes in and reads back whole.
TEST_F(ZipConsistencyTest, LargeEncryptedEntryIsCheckedInEveryStretch) {
  WriteFile(P("src/a.txt"), "first entry");
  WriteFile(P("src/big.bin"), Noise(9 << 20, 5));  // compresses to three stretches
  enum TWhere { kNowhere, kStart, kMiddle, kEnd };
  for (const TWhere where : {kNowhere, kStart, kMiddle, kEnd}) {
    const std::string name = "damaged-" + std::to_string(static_cast<int>(where));
    SCOPED_TRACE(name);
    const std::string archive = P(name + ".zip");
    Tmyclass zip;
    OpenWithPassword(zip, archive);
    zip.AddFiles(P("src/a.txt"));
    const std::string before = ReadFile(archive);
    // The new entry goes where the old directory began.
    const auto* eocd = reinterpret_cast<const uint8_t*>(before.data() + before.size() - 22);
    const off_t start = eocd[16] | eocd[17] << 8 | eocd[18] << 16 | eocd[19] << 24;
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (phase != TZAProgressPhase::ppEnd || where == kNowhere) return;
      const off_t end = static_cast<off_t>(ReadFile(archive).size());  // what is written of it so far
      FlipByte(archive, where == kStart ? start + 100 : where == kMiddle ? (start + end) / 2 : -1000, 0x01);
    };
    try {
      zip.AddFiles(P("src/big.bin"));
      EXPECT_EQ(where, kNowhere) << "the update went through";
    } catch (const EZAException& e) {
      EXPECT_NE(where, kNowhere);
      EXPECT_EQ(e.NativeError(), 8);
    }
    zip.CloseArchive();
    if (where != kNowhere) {
      EXPECT_TRUE(ReadFile(archive) == before) << "the old archive is kept";
      ExpectReadersAccept(archive, "secret");
      continue;
    }
    // Python decrypts 9 MiB too slowly for a test: the other readers.
    std::string out;
    EXPECT_TRUE(UnzipTestOk(archive, "secret", &out)) << out;
    EXPECT_TRUE(SevenZipTestOk(archive, "secret", &out)) << out;
    const CommandResult same = RunCommand("unzip -p -P secret " + Quote(archive) + " big.bin | cmp - " +
                                          Quote(P("src/big.bin")));
    EXPECT_EQ(same.Status, 0) << same.Output;
  }
}

}  // namespace
