// Faults a restore meets: a wrong password (of either cipher), a damaged
// entry (an AES one caught by its authentication code), a damaged
// central directory, a full target, a restore killed half-way, and files
// that are already there.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/zip_reader.h"
#include "archive/zip_restore.h"
#include "restore_test_support.h"

namespace {

namespace fs = std::filesystem;
using arkwell::archive::RestoreEntries;
using arkwell::archive::TRestoreEvents;
using arkwell::archive::TRestoreItem;
using arkwell::archive::TRestoreNote;
using arkwell::archive::TRestoreOptions;
using arkwell::archive::TRestoreOutcome;
using arkwell::archive::TRestoreResult;
using arkwell::archive::TZipReader;

class ZipRestoreFaultsTest : public RestoreTestFolder {
 protected:
  // The archive a.zip of P("src") holding three files, as a backup writes it.
  // `encryption`: the cipher with a password (the tool's default without).
  void MakeThreeFileArchive(const std::string& level, const std::string& password = {},
                            const std::string& encryption = {}) {
    WriteFile(P("src/a.txt"), std::string(5000, 'a'));
    WriteFile(P("src/b.txt"), "b: " + std::string(20000, 'x') + " the middle " + std::string(20000, 'y'));
    WriteFile(P("src/c.txt"), std::string(5000, 'c'));
    const std::string env = password.empty() ? "" : "ARKWELL_ZIP_PASSWORD=" + Quote(password) + " ";
    const std::string cipher = encryption.empty() ? "" : " --encryption " + encryption;
    const CommandResult r = RunCommand(env + Quote(ARKWELL_ZIP_TOOL) + " --level " + level + cipher + " " +
                                       Quote(P("a.zip")) + " " + Quote(P("src")));
    ASSERT_EQ(r.Status, 0) << r.Output;
  }
  // Where a file of P("src") lands under `out`.
  std::string Restored(const std::string& out, const std::string& name) const { return P(out) + P("src/" + name); }
};

// Both ciphers: the password's check in front of each entry refuses a wrong
// one before the target folder is even made.
TEST_F(ZipRestoreFaultsTest, WrongPasswordIsFoundBeforeAnythingIsWritten) {
  for (const std::string encryption : {"zip20", "aes256"}) {
    SCOPED_TRACE(encryption);
    fs::remove(P("a.zip"));
    fs::remove_all(P("out"));
    MakeThreeFileArchive("normal", "right one", encryption);
    WriteFile(P("wrong.txt"), "wrong one\n");
    CommandResult r = Tool("extract --password-file wrong.txt -d out a.zip");
    EXPECT_EQ(r.Status, 2) << r.Output;
    EXPECT_NE(r.Output.find("Неверный пароль"), std::string::npos) << r.Output;
    EXPECT_FALSE(fs::exists(P("out"))) << "not even the target folder";
    r = Tool("test --password-file wrong.txt a.zip");
    EXPECT_EQ(r.Status, 1) << r.Output;
    EXPECT_NE(r.Output.find("Неверный пароль"), std::string::npos) << r.Output;
    r = Tool("extract -d out a.zip");
    EXPECT_EQ(r.Status, 2) << "no password at all: " << r.Output;

    WriteFile(P("right.txt"), "right one\n");
    EXPECT_EQ(Tool("test --password-file right.txt a.zip").Status, 0);
    EXPECT_EQ(Tool("extract --password-file right.txt -d out a.zip").Status, 0);
    EXPECT_EQ(ReadFile(Restored("out", "b.txt")), ReadFile(P("src/b.txt")));
  }
}

// Through the library, an archive of 7-Zip's AES-256: a wrong password is
// refused before anything is written, the right one restores every file.
TEST_F(ZipRestoreFaultsTest, SevenZipAesArchiveThroughTheLibrary) {
  WriteFile(P("src/a.txt"), std::string(70000, 'a') + "end");
  WriteFile(P("src/b.bin"), "short");
  const CommandResult made =
      RunCommand("cd " + Quote(P("src")) + " && 7z a -tzip -mem=AES256 '-pright one' -bd -bso0 -bsp0 ../a.zip .");
  ASSERT_EQ(made.Status, 0) << made.Output;
  const TZipReader archive(P("a.zip"));
  std::vector<TRestoreItem> items;
  for (size_t i = 0; i < archive.Entries().size(); ++i) items.push_back(TRestoreItem{i, P("out"), {}});
  TRestoreOptions options;
  options.Password = "wrong one";
  std::vector<std::string> notes;
  TRestoreEvents events;
  events.OnNote = [&](const TRestoreNote& note) { notes.push_back(note.Text); };
  EXPECT_EQ(RestoreEntries(archive, items, options, events).Outcome, TRestoreOutcome::WrongPassword);
  EXPECT_FALSE(fs::exists(P("out")));
  options.Password = "right one";
  const TRestoreResult result = RestoreEntries(archive, items, options, events);
  EXPECT_EQ(result.Outcome, TRestoreOutcome::Done);
  EXPECT_EQ(result.Restored, 2u);
  EXPECT_TRUE(notes.empty()) << notes.front();
  EXPECT_TRUE(ReadFile(P("out/a.txt")) == ReadFile(P("src/a.txt")));
  EXPECT_EQ(ReadFile(P("out/b.bin")), "short");
}

// Bytes in the middle of b.txt's data change: b.txt is named damaged and not
// left behind, the others come back. In an AES entry the authentication code
// is what catches it (AE-2 keeps no CRC-32), stored or deflated.
TEST_F(ZipRestoreFaultsTest, DamagedEntryIsNamedAndTheOthersAreRestored) {
  for (const std::string encryption : {"", "aes256"}) {
    for (const std::string level : {"none", "normal"}) {
      SCOPED_TRACE(level + " " + encryption);
      fs::remove(P("a.zip"));
      fs::remove_all(P("out"));
      MakeThreeFileArchive(level, encryption.empty() ? "" : "pw", encryption);
      WriteFile(P("pw.txt"), "pw\n");
      const std::string password = encryption.empty() ? "" : "--password-file pw.txt ";
      // Bytes in b.txt's data, found through its local header.
      std::string bytes = ReadFile(P("a.zip"));
      const size_t name = bytes.find("src/b.txt");
      ASSERT_NE(name, std::string::npos);
      const size_t local = bytes.rfind(std::string("PK\x03\x04", 4), name);
      ASSERT_NE(local, std::string::npos);
      const size_t data = local + 30 + Le16(bytes, local + 26) + Le16(bytes, local + 28);
      // A few bytes: a single one can fall on bits a deflate stream ignores.
      const size_t quarter = data + Le32(bytes, local + 18) / 4;
      for (size_t i = quarter; i < quarter + 10; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
      WriteFile(P("a.zip"), bytes);

      const std::string named = "Повреждён файл \"" + P("src/b.txt").substr(1) + "\"";
      CommandResult r = Tool("test " + password + "a.zip");
      EXPECT_EQ(r.Status, 1) << r.Output;
      EXPECT_NE(r.Output.find(named), std::string::npos) << r.Output;
      r = Tool("extract " + password + "-d out a.zip");
      EXPECT_EQ(r.Status, 1) << r.Output;
      EXPECT_NE(r.Output.find(named), std::string::npos) << r.Output;
      if (!encryption.empty()) {
        EXPECT_NE(r.Output.find(named + ": код подлинности не совпадает"), std::string::npos) << r.Output;
      }
      EXPECT_EQ(ReadFile(Restored("out", "a.txt")), ReadFile(P("src/a.txt")));
      EXPECT_EQ(ReadFile(Restored("out", "c.txt")), ReadFile(P("src/c.txt")));
      EXPECT_EQ(TreeNames(P("out") + P("src")), (std::vector<std::string>{"a.txt", "c.txt"})) << "no half b.txt";
    }
  }
}

// The entries are found by their local headers; an AES entry keeps its
// real method and strength, which its local header's field names.
TEST_F(ZipRestoreFaultsTest, DamagedCentralDirectoryIsRebuiltFromTheLocalHeaders) {
  for (const std::string encryption : {"", "aes256"}) {
    SCOPED_TRACE(encryption);
    fs::remove(P("a.zip"));
    fs::remove_all(P("out"));
    MakeThreeFileArchive("normal", encryption.empty() ? "" : "pw", encryption);
    WriteFile(P("pw.txt"), "pw\n");
    const std::string password = encryption.empty() ? "" : "--password-file pw.txt ";
    std::string bytes = ReadFile(P("a.zip"));
    const size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    bytes[central + 2] = 'X';
    WriteFile(P("a.zip"), bytes);
    const CommandResult list = Tool("list a.zip");
    EXPECT_EQ(list.Status, 0) << list.Output;
    EXPECT_NE(list.Output.find(P("src/b.txt").substr(1)), std::string::npos) << list.Output;
    const CommandResult r = Tool("extract " + password + "-d out a.zip");
    EXPECT_EQ(r.Status, 0) << r.Output;
    ExpectSameTree(P("src"), P("out") + P("src"), 1);
  }
}

TEST_F(ZipRestoreFaultsTest, ListShowsSizeDateAndName) {
  WriteFile(P("src/Отчёт за год.txt"), "12345");
  SetModifyTime(P("src/Отчёт за год.txt"), 1625139906);  // 2021-07-01 13:45:06 in the test zone
  ASSERT_EQ(RunCommand(Quote(ARKWELL_ZIP_TOOL) + " " + Quote(P("a.zip")) + " " + Quote(P("src/Отчёт за год.txt"))).Status, 0);
  const CommandResult r = Tool("list a.zip");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Output, "           5  2021-07-01 13:45:06  Отчёт за год.txt\n");
  EXPECT_EQ(Tool("list missing.zip").Status, 2);
  WriteFile(P("not.zip"), "not an archive at all");
  const CommandResult bad = Tool("list not.zip");
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Output.find("не является архивом ZIP"), std::string::npos) << bad.Output;
}

TEST_F(ZipRestoreFaultsTest, ExistingFilesFollowTheOverwriteRule) {
  MakeThreeFileArchive("fastest");
  const std::string a = Restored("out", "a.txt");
  const std::string c = Restored("out", "c.txt");
  const std::string shown = "out" + P("src/a.txt");  // as the tool names it: under -d as given
  struct Case {
    const char* Rule;
    int64_t ExistingTime;  // a.txt and c.txt on the disk: older or newer than the archive's
    bool Replaced;
    int Status;
  };
  const int64_t now = time(nullptr);
  for (const Case& k : {Case{"never", 1000000000, false, 1}, Case{"older", 1000000000, true, 0},
                        Case{"older", now + 86400, false, 1}, Case{"always", now + 86400, true, 0}}) {
    SCOPED_TRACE(std::string(k.Rule) + " " + std::to_string(k.ExistingTime));
    fs::remove(Restored("out", "b.txt"));
    WriteFile(a, "mine");
    WriteFile(c, "mine");
    SetModifyTime(a, k.ExistingTime);
    SetModifyTime(c, k.ExistingTime);
    const CommandResult r = Tool(std::string("extract --overwrite ") + k.Rule + " -d out a.zip");
    EXPECT_EQ(r.Status, k.Status) << r.Output;
    EXPECT_EQ(ReadFile(a) == "mine", !k.Replaced);
    EXPECT_EQ(ReadFile(c) == "mine", !k.Replaced);
    if (!k.Replaced) {
      EXPECT_NE(r.Output.find("Оставлен существующий файл \"" + shown + "\""), std::string::npos) << r.Output;
    }
    EXPECT_EQ(ReadFile(Restored("out", "b.txt")), ReadFile(P("src/b.txt")));
  }
  EXPECT_EQ(Tool("extract --overwrite sometimes -d out a.zip").Status, 2);
}

TEST_F(ZipRestoreFaultsTest, KilledRestoreLeavesNoHalfFileUnderARealName) {
  // A large stored file, so that the restore is caught while writing it.
  std::string block(1 << 20, '\0');
  uint32_t x = 7;
  for (char& c : block) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  MakeDirs(P("src"));
  {
    std::ofstream out(P("src/big.bin"), std::ios::binary);
    for (int i = 0; i < 48; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  ASSERT_EQ(RunCommand(Quote(ARKWELL_ZIP_TOOL) + " --level none " + Quote(P("a.zip")) + " " + Quote(P("src/big.bin"))).Status, 0);
  ASSERT_NE(Tool("list a.zip").Output.find("big.bin"), std::string::npos);
  WriteFile(P("out/big.bin"), "the version on the disk");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(ARKWELL_ZIP_TOOL, "arkwell-zip", "extract", "--overwrite", "always", "--threads", "1", "-d",
          P("out").c_str(), P("a.zip").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool caught = false;
  for (int i = 0; i < 20000 && !caught; ++i) {
    for (const std::string& name : ListFolder(P("out"))) {
      std::error_code ec;
      if (name.rfind(".arkwell-restore-", 0) == 0 && fs::file_size(P("out/" + name), ec) > 0) caught = true;
    }
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(caught) << "the restore ended before it could be killed: " << status;
  ASSERT_TRUE(WIFSIGNALED(status)) << "it finished before the kill";
  EXPECT_EQ(ReadFile(P("out/big.bin")), "the version on the disk");
  for (const std::string& name : ListFolder(P("out")))
    if (name != "big.bin") {
      EXPECT_EQ(name.rfind(".arkwell-restore-", 0), 0u) << name;
    }

  // Done again, the restore replaces the file whole.
  EXPECT_EQ(Tool("extract --overwrite always -d out a.zip").Status, 0);
  EXPECT_TRUE(ReadFile(P("out/big.bin")) == ReadFile(P("src/big.bin")));
}

TEST_F(ZipRestoreFaultsTest, FullTargetIsOneMessageBeforeAnythingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  MakeDirs(P("small"));
  if (mount("tmpfs", P("small").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string Path;
    ~Unmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{P("small")};
  WriteFile(P("src/fits.txt"), std::string(100000, 'f'));
  WriteFile(P("src/large.bin"), std::string(3 << 20, 'L'));
  ASSERT_EQ(RunCommand(Quote(ARKWELL_ZIP_TOOL) + " " + Quote(P("a.zip")) + " " + Quote(P("src"))).Status, 0);

  const CommandResult r = Tool("extract -d small/out a.zip");
  EXPECT_EQ(r.Status, 2) << r.Output;
  EXPECT_NE(r.Output.find("Недостаточно места в \"small\": нужно 3,1 МБ"), std::string::npos) << r.Output;
  EXPECT_TRUE(TreeNames(P("small")).empty()) << "nothing was written, not even a folder";

  // What fits is restored.
  EXPECT_EQ(Tool("extract -d small/out a.zip " + Quote(P("src/fits.txt").substr(1))).Status, 0);
  EXPECT_EQ(ReadFile(P("small/out") + P("src/fits.txt")), std::string(100000, 'f'));
}

}  // namespace

namespace {

// An archive of one deflated entry encrypted with the UTF-8 bytes of a
// Cyrillic password, whose header's random bytes are chosen so that the
// CP1251 bytes of the same password pass the one-byte check too (as they do
// by chance for about one entry in 128).
constexpr const char* kTwoFormsArchive = R"PY(
import os, struct, sys, zlib
password = 'пароль'
real, other = password.encode('utf-8'), password.encode('cp1251')
data = b'the data of an entry behind a Cyrillic password\n' * 200
packed = zlib.compress(data, 9)[2:-4]
crc = zlib.crc32(data)

def keys_of(pw):
    k = [0x12345678, 0x23456789, 0x34567890]
    for c in pw:
        update(k, c)
    return k

def update(k, c):
    k[0] = zlib.crc32(bytes([c]), k[0] ^ 0xffffffff) ^ 0xffffffff
    k[1] = ((k[1] + (k[0] & 0xff)) * 134775813 + 1) & 0xffffffff
    k[2] = zlib.crc32(bytes([(k[1] >> 24) & 0xff]), k[2] ^ 0xffffffff) ^ 0xffffffff

def stream_byte(k):
    t = (k[2] | 2) & 0xffff
    return ((t * (t ^ 1)) >> 8) & 0xff

def encrypt(pw, plain):
    k, out = keys_of(pw), bytearray()
    for c in plain:
        out.append(c ^ stream_byte(k))
        update(k, c)
    return bytes(out)

def decrypt(pw, sealed):
    k, out = keys_of(pw), bytearray()
    for c in sealed:
        p = c ^ stream_byte(k)
        out.append(p)
        update(k, p)
    return bytes(out)

while True:
    header = os.urandom(11) + bytes([crc >> 24])
    sealed = encrypt(real, header)
    if decrypt(other, sealed)[11] == crc >> 24:
        break
body = sealed + encrypt(real, header + packed)[12:]
name = b'secret.txt'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 1, 8, 0, 0x5821, crc, len(body), len(data), len(name), 0)
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 1, 8, 0, 0x5821, crc, len(body), len(data),
                      len(name), 0, 0, 0, 0, 0x20, 0)
offset = len(local) + len(name) + len(body)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central) + len(name), offset, 0)
open(sys.argv[1], 'wb').write(local + name + body + central + name + end)
)PY";

TEST_F(ZipRestoreFaultsTest, APasswordFormThatOnlySeemsToFitIsFollowedByTheNextOne) {
  const CommandResult made = RunCommand("/usr/bin/python3 -c " + Quote(kTwoFormsArchive) + " " + Quote(P("a.zip")));
  ASSERT_EQ(made.Status, 0) << made.Output;
  WriteFile(P("pw.txt"), "пароль\n");
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "the data of an entry behind a Cyrillic password\n";
  EXPECT_EQ(Tool("test --password-file pw.txt a.zip").Status, 0);
  const CommandResult r = Tool("extract --password-file pw.txt -d out a.zip");
  EXPECT_EQ(r.Status, 0) << r.Output;
  EXPECT_TRUE(ReadFile(P("out/secret.txt")) == expected);
  EXPECT_EQ(TreeNames(P("out")), std::vector<std::string>{"secret.txt"}) << "no temporary file left";
}

}  // namespace
