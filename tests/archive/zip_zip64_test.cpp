// Entries that start beyond 4 GiB, and entries of 4 GiB or more, get Zip64
// records instead of being refused; every other entry keeps its classic
// records byte for byte. The large archives are sparse files, so the tests
// cost neither disk space nor much time.

#include <fcntl.h>

#include <array>
#include <cstdlib>
#include <string>

#include "archive/format/zip_records.h"
#include "archive/update/archive_file.h"
#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::kCentralHeaderSize;
using arkwell::archive::kEndRecordSize;
using arkwell::archive::kLocalHeaderSize;
using arkwell::archive::kMarker32;
using arkwell::archive::kZip64EndRecordSize;
using arkwell::archive::kZip64ExtraId;
using arkwell::archive::kZip64LocatorSize;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZAFile;
using arkwell::archive::TZAStorePathMode;
using arkwell::archive::TZip64EndRecord;
using arkwell::archive::TZip64Locator;
using arkwell::archive::TZipCentralHeader;
using arkwell::archive::TZipEndRecord;
using arkwell::archive::TZipLocalHeader;

namespace {

// 2^32, the first value a classic 32-bit size or offset field cannot hold.
constexpr uint64_t k4GiB = 4294967296ull;

// The archive file, opened for reading or writing and closed with the object.
TZAFile OpenArchiveFile(const std::string& path, int flags) {
  // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void; each caller asserts IsOpen itself.
  int error = 0;
  TZAFile file = TZAFile::Open(path, flags, error);
  EXPECT_TRUE(file.IsOpen()) << path << ": errno " << error;
  return file;
}

// `size` bytes at `offset`, or "" when the file ends before.
std::string ReadAt(const TZAFile& file, uint64_t offset, size_t size) {
  // A failed read, for example one running past the end of the file, yields an empty string, so
  // callers compare sizes before decoding.
  std::string bytes(size, '\0');
  if (!file.ReadAt(offset, bytes.data(), size)) return {};
  return bytes;
}

// The record Decode functions take raw bytes; this views a string's buffer as such.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

template <size_t N>
std::string Text(const std::array<uint8_t, N>& encoded) {
  // Turns an encoded record into a string so records can be concatenated into one tail.
  return std::string(encoded.begin(), encoded.end());
}

// The Zip64 extended information field of a central header, or "".
std::string Zip64Field(const std::string& extra) {
  // Walks the extra data as blocks of a 4-byte header (id, size) followed by size bytes. A Zip64
  // block at pos 0 with 8 data bytes comes back as substr(4, 8). Any other block moves pos on by 4
  // + size. A header cut short ends the loop and yields "".
  for (size_t pos = 0; pos + 4 <= extra.size();) {
    const uint16_t id = Le16(extra, pos);
    const uint16_t size = Le16(extra, pos + 2);
    if (id == kZip64ExtraId) return extra.substr(pos + 4, size);
    pos += 4 + size;
  }
  return {};
}

class ZipZip64Test : public ZipTestFolder {
 protected:
  // Python's zipfile reads every entry in pieces and checks its CRC-32.
  bool PythonStreams(const std::string& archive) {
    // Reading 1 << 24 bytes (16 MiB) at a time streams each entry instead of loading it whole. The
    // assert makes the interpreter exit non-zero at the first CRC mismatch and names that entry.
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
  // First a normal archive is built holding only a.txt, whose records are all classic.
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
  const TZipEndRecord smallEnd = TZipEndRecord::Decode(Bytes(small) + small.size() - kEndRecordSize);
  // Everything before cd is a.txt's local header and data. The cdSize bytes at cd are its central
  // header, which is reused unchanged.
  const uint64_t cd = smallEnd.CentralDirectoryOffset;
  const uint64_t cdSize = smallEnd.CentralDirectorySize;
  const std::string aCentral = small.substr(cd, cdSize);
  // The same entries, then a hole, then the directory with Zip64 end records.
  const uint64_t newCd = k4GiB + 4096;
  TZip64EndRecord record;
  record.EntriesOnDisk = 1;
  record.TotalEntries = 1;
  record.CentralDirectorySize = cdSize;
  record.CentralDirectoryOffset = newCd;
  TZip64Locator locator;
  // The Zip64 end record follows the directory directly in the tail, so the locator points to
  // newCd + cdSize.
  locator.Zip64EndRecordOffset = newCd + cdSize;
  TZipEndRecord end = smallEnd;
  // The marker in the classic end record sends readers to the Zip64 record for the directory
  // offset.
  end.CentralDirectoryOffset = kMarker32;
  const std::string tail = aCentral + Text(record.Encode()) + Text(locator.Encode()) + Text(end.Encode());
  {
    // O_TRUNC drops the old directory, and only the entries are written back. The seek past the
    // end then leaves a hole up to newCd, which the sparse file stores without data blocks.
    TZAFile big = OpenArchiveFile(P("big.zip"), O_WRONLY | O_TRUNC);
    ASSERT_TRUE(big.IsOpen());
    ASSERT_EQ(big.Write(small.data(), cd), cd);
    big.Seek(newCd);
    ASSERT_EQ(big.Write(tail.data(), tail.size()), tail.size());
  }

  Tmyclass zip;
  zip.SetFileName(P("big.zip"));
  zip.OpenArchive();
  // Finding one entry shows the reader followed the Zip64 records to the directory beyond 4 GiB.
  ASSERT_EQ(zip.Directory().Count(), 1u);
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("src/b.txt"));
  zip.CloseArchive();

  // Read the new directory through its Zip64 end record.
  const TZAFile file = OpenArchiveFile(P("big.zip"), O_RDONLY);
  ASSERT_TRUE(file.IsOpen());
  const uint64_t size = file.Size();
  // The three end records are expected back to back at the very end of the file, with no archive
  // comment after them.
  const std::string ends = ReadAt(file, size - kZip64EndRecordSize - kZip64LocatorSize - kEndRecordSize,
                                  kZip64EndRecordSize + kZip64LocatorSize + kEndRecordSize);
  ASSERT_FALSE(ends.empty());
  const TZip64EndRecord newRecord = TZip64EndRecord::Decode(Bytes(ends));
  const TZip64Locator newLocator = TZip64Locator::Decode(Bytes(ends) + kZip64EndRecordSize);
  const TZipEndRecord newEnd = TZipEndRecord::Decode(Bytes(ends) + kZip64EndRecordSize + kZip64LocatorSize);
  ASSERT_EQ(newRecord.Signature, 0x06064B50u) << "Zip64 end record";
  ASSERT_EQ(newLocator.Signature, 0x07064B50u) << "its locator";
  // The Zip64 end record must sit directly before its locator.
  EXPECT_EQ(newLocator.Zip64EndRecordOffset, size - ends.size()) << "the locator points to the record";
  EXPECT_EQ(newEnd.CentralDirectoryOffset, kMarker32) << "the end record points to the Zip64 one";
  const std::string dir = ReadAt(file, newRecord.CentralDirectoryOffset, newRecord.CentralDirectorySize);
  ASSERT_EQ(dir.size(), newRecord.CentralDirectorySize);
  EXPECT_EQ(dir.substr(0, aCentral.size()), aCentral) << "a.txt keeps its classic central header byte for byte";
  const std::string b = dir.substr(aCentral.size());
  ASSERT_GE(b.size(), kCentralHeaderSize);
  const TZipCentralHeader central = TZipCentralHeader::Decode(Bytes(b));
  EXPECT_EQ(central.VersionMadeBy, 45) << "version made by";
  EXPECT_EQ(central.VersionNeeded, 45) << "version needed";
  // b's local header lies beyond 4 GiB, so the classic field holds the marker and the real offset
  // moves into the Zip64 field.
  EXPECT_EQ(central.LocalHeaderOffset, kMarker32) << "offset marker";
  const std::string field = Zip64Field(b.substr(kCentralHeaderSize + central.NameLength, central.ExtraLength));
  ASSERT_GE(field.size(), 8u);
  // Only the offset is replaced and no disk number follows it, so the offset is the last 8 bytes
  // of the field.
  const uint64_t bAt = Le64(field, field.size() - 8);
  EXPECT_GE(bAt, k4GiB);
  const std::string fixed = ReadAt(file, bAt, kLocalHeaderSize);
  ASSERT_EQ(fixed.size(), kLocalHeaderSize);
  const TZipLocalHeader local = TZipLocalHeader::Decode(Bytes(fixed));
  EXPECT_EQ(local.Signature, 0x04034B50u);
  EXPECT_EQ(local.VersionNeeded, 45);
  // The local Zip64 field is 4 header bytes plus two 8-byte sizes, even for this small entry.
  EXPECT_EQ(local.ExtraLength, 20) << "local Zip64 field";
  std::string out;
  // Three independent readers must each accept the archive.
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
    // pwrite at k4GiB + 7 extends the file to k4GiB + 10 bytes. All of it is a hole except the 3
    // written bytes.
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
  // An empty SkippedFiles means the huge entry was archived rather than refused.
  EXPECT_TRUE(zip.SkippedFiles().empty());
  const TZAFile file = OpenArchiveFile(P("huge.zip"), O_RDONLY);
  ASSERT_TRUE(file.IsOpen());
  const std::string first = ReadAt(file, 0, kLocalHeaderSize);
  ASSERT_EQ(first.size(), kLocalHeaderSize);
  const TZipLocalHeader small = TZipLocalHeader::Decode(Bytes(first));
  EXPECT_EQ(small.VersionNeeded, 20) << "the small entry stays classic";
  // The second local header is taken to follow the first entry's data directly; this sum holds
  // only if no data descriptor sits between them.
  const uint64_t second = kLocalHeaderSize + small.NameLength + small.ExtraLength + small.CompressedSize;
  const std::string secondBytes = ReadAt(file, second, kLocalHeaderSize);
  ASSERT_EQ(secondBytes.size(), kLocalHeaderSize);
  const TZipLocalHeader huge = TZipLocalHeader::Decode(Bytes(secondBytes));
  EXPECT_EQ(huge.VersionNeeded, 45);
  EXPECT_EQ(huge.UncompressedSize, kMarker32);
  EXPECT_EQ(huge.ExtraLength, 20);
  const std::string hugeField = Zip64Field(ReadAt(file, second + kLocalHeaderSize + huge.NameLength, huge.ExtraLength));
  // 16 bytes: the uncompressed size, then the compressed size, 8 bytes each.
  ASSERT_EQ(hugeField.size(), 16u);
  // k4GiB + 7 offset plus 3 written bytes gives k4GiB + 10.
  EXPECT_EQ(Le64(hugeField, 0), k4GiB + 10) << "uncompressed size in the local Zip64 field";
  std::string out;
  EXPECT_TRUE(UnzipTestOk(P("huge.zip"), {}, &out)) << out;
  EXPECT_TRUE(SevenZipTestOk(P("huge.zip"), {}, &out)) << out;
  EXPECT_TRUE(PythonStreams(P("huge.zip")));
}

}  // namespace
