// Entries that start beyond 4 GiB, and entries of 4 GiB or more, get Zip64
// records instead of being refused; every other entry keeps its classic
// records byte for byte. The large archives are sparse files, so the tests
// cost neither disk space nor much time.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::Tmyclass;
using arkwell::archive::TZAStorePathMode;

namespace {

constexpr uint64_t k4GiB = 4294967296ull;

std::string LE(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// The Zip64 extended information field of a central header, or "".
std::string Zip64Field(const std::string& extra) {
  for (size_t pos = 0; pos + 4 <= extra.size();) {
    const uint16_t id = Le16(extra, pos);
    const uint16_t size = Le16(extra, pos + 2);
    if (id == 1) return extra.substr(pos + 4, size);
    pos += 4 + size;
  }
  return {};
}

class ZipZip64Test : public ZipTestFolder {
 protected:
  // Python's zipfile reads every entry in pieces and checks its CRC-32.
  bool PythonStreams(const std::string& archive) {
    const char* script = R"PY(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        crc = 0
        with z.open(i) as f:
            while True:
                b = f.read(1 << 24)
                if not b: break
                crc = zlib.crc32(b, crc)
        assert crc == i.CRC, i.filename
print('ok')
)PY";
    const CommandResult r = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(archive));
    EXPECT_EQ(r.Status, 0) << r.Output;
    return r.Status == 0;
  }
};

// An archive whose central directory lies beyond 4 GiB (a hole, not data,
// before it): the next entry starts beyond 4 GiB.
TEST_F(ZipZip64Test, EntryStartingBeyondFourGiBGetsZip64AndOthersStayClassic) {
  WriteFile(P("src/a.txt"), "the first entry, below 4 GiB");
  WriteFile(P("src/b.txt"), "the second entry, beyond 4 GiB");
  {
    Tmyclass zip;
    zip.SetFileName(P("big.zip"));
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("src/a.txt"));
    zip.CloseArchive();
  }
  const std::string small = ReadFile(P("big.zip"));
  const uint64_t cd = Le32(small, small.size() - 6);
  const uint64_t cdSize = Le32(small, small.size() - 10);
  const std::string aCentral = small.substr(cd, cdSize);
  // The same entries, then a hole, then the directory with Zip64 end records.
  const uint64_t newCd = k4GiB + 4096;
  std::string tail = aCentral;
  tail += LE(0x06064B50, 4) + LE(44, 8) + LE(45, 2) + LE(45, 2) + LE(0, 4) + LE(0, 4) + LE(1, 8) + LE(1, 8) +
          LE(cdSize, 8) + LE(newCd, 8);
  tail += LE(0x07064B50, 4) + LE(0, 4) + LE(newCd + cdSize, 8) + LE(1, 4);
  tail += LE(0x06054B50, 4) + LE(0, 2) + LE(0, 2) + LE(1, 2) + LE(1, 2) + LE(cdSize, 4) + LE(0xFFFFFFFF, 4) + LE(0, 2);
  {
    const int fd = open(P("big.zip").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, small.data(), cd, 0), static_cast<ssize_t>(cd));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(newCd)), static_cast<ssize_t>(tail.size()));
    close(fd);
  }

  Tmyclass zip;
  zip.SetFileName(P("big.zip"));
  zip.OpenArchive();
  ASSERT_EQ(zip.Directory().Count(), 1u);
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("src/b.txt"));
  zip.CloseArchive();

  // Read the new directory through its Zip64 end record.
  const int fd = open(P("big.zip").c_str(), O_RDONLY);
  const off_t size = lseek(fd, 0, SEEK_END);
  std::string end(98, '\0');
  ASSERT_EQ(pread(fd, end.data(), end.size(), size - 98), 98);
  ASSERT_EQ(Le32(end, 0), 0x06064B50u) << "Zip64 end record";
  ASSERT_EQ(Le32(end, 56), 0x07064B50u) << "its locator";
  EXPECT_EQ(Le32(end, 76 + 16), 0xFFFFFFFFu) << "the end record points to the Zip64 one";
  const uint64_t dirAt = Le64(end, 48);
  const uint64_t dirSize = Le64(end, 40);
  std::string dir(dirSize, '\0');
  ASSERT_EQ(pread(fd, dir.data(), dir.size(), static_cast<off_t>(dirAt)), static_cast<ssize_t>(dirSize));
  EXPECT_EQ(dir.substr(0, aCentral.size()), aCentral) << "a.txt keeps its classic central header byte for byte";
  const std::string b = dir.substr(aCentral.size());
  EXPECT_EQ(Le16(b, 4), 45) << "version made by";
  EXPECT_EQ(Le16(b, 6), 45) << "version needed";
  EXPECT_EQ(Le32(b, 42), 0xFFFFFFFFu) << "offset marker";
  const std::string field = Zip64Field(b.substr(46 + Le16(b, 28), Le16(b, 30)));
  ASSERT_GE(field.size(), 8u);
  const uint64_t bAt = Le64(field, field.size() - 8);
  EXPECT_GE(bAt, k4GiB);
  std::string local(30, '\0');
  ASSERT_EQ(pread(fd, local.data(), 30, static_cast<off_t>(bAt)), 30);
  close(fd);
  EXPECT_EQ(Le32(local, 0), 0x04034B50u);
  EXPECT_EQ(Le16(local, 4), 45);
  EXPECT_EQ(Le16(local, 28), 20) << "local Zip64 field";
  std::string out;
  EXPECT_TRUE(UnzipTestOk(P("big.zip"), {}, &out)) << out;
  EXPECT_TRUE(SevenZipTestOk(P("big.zip"), {}, &out)) << out;
  EXPECT_TRUE(PythonStreams(P("big.zip")));
}

// A sparse source of 4 GiB and a little more. Deflating it, checking it and
// letting three readers inflate it takes minutes, so it runs only when
// ARKWELL_LARGE_TESTS is set.
TEST_F(ZipZip64Test, EntryOfFourGiBOrMoreGetsZip64) {
  if (!std::getenv("ARKWELL_LARGE_TESTS")) GTEST_SKIP() << "set ARKWELL_LARGE_TESTS=1 to deflate 4 GiB";
  MakeDirs(P("src"));
  WriteFile(P("src/small.txt"), "small");
  {
    const int fd = open(P("src/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "end", 3, static_cast<off_t>(k4GiB + 7)), 3);
    close(fd);
  }
  Tmyclass zip;
  zip.SetFileName(P("huge.zip"));
  zip.OpenArchive();
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("src/small.txt"));
  zip.AddFiles(P("src/huge.bin"));
  zip.CloseArchive();
  EXPECT_TRUE(zip.SkippedFiles().empty());
  const std::string bytes = ReadFile(P("huge.zip"));
  EXPECT_EQ(Le16(bytes, 4), 20) << "the small entry stays classic";
  const size_t second = 30 + 9 + Le32(bytes, 18);
  EXPECT_EQ(Le16(bytes, second + 4), 45);
  EXPECT_EQ(Le32(bytes, second + 22), 0xFFFFFFFFu);
  EXPECT_EQ(Le16(bytes, second + 28), 20);
  EXPECT_EQ(Le64(bytes, second + 30 + 8 + 4), k4GiB + 10) << "uncompressed size in the local Zip64 field";
  std::string out;
  EXPECT_TRUE(UnzipTestOk(P("huge.zip"), {}, &out)) << out;
  EXPECT_TRUE(SevenZipTestOk(P("huge.zip"), {}, &out)) << out;
  EXPECT_TRUE(PythonStreams(P("huge.zip")));
}

}  // namespace
