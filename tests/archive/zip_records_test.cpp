// The records as written, byte by byte, then read by independent readers.

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "archive/write/isal_stream_home.h"
#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZAStorePathMode;

namespace {

// Fixture for tests that write archives through Tmyclass and then check the bytes at fixed ZIP
// offsets; AddFolder is the common way each test fills an archive from a source folder.
class ZipRecordsTest : public ZipTestFolder {
 protected:
  // Adds everything under `folder` with names relative to it.
  void AddFolder(Tmyclass& zip, const std::string& folder, const std::string& mask = "*.*") {
    // The mode and base folder are set before AddFiles because the tests expect short names such
    // as "a.txt" and "Data/"; the offset arithmetic below relies on those 5-byte names.
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(folder);
    zip.AddFiles(mask, kBackupSearchAttr);
  }
};

// Inflates `data` as raw deflate in 64 KiB output rounds and appends each round's output to the
// result. The loop stops on the first return other than Z_OK. The check that this is Z_STREAM_END
// fails the test on truncated or corrupt input, which would end with Z_BUF_ERROR or Z_DATA_ERROR.
std::string RawInflate(const std::string& data) {
  z_stream s{};
  // Negative window bits select a raw deflate stream with a 32 KiB window and no zlib header or
  // Adler-32 trailer.
  inflateInit2(&s, -15);
  std::string out(1 << 16, '\0');
  std::string result;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&s, Z_NO_FLUSH);
    // out.size() - avail_out is the number of bytes this round produced.
    result.append(out.data(), out.size() - s.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&s);
  EXPECT_EQ(rc, Z_STREAM_END);
  return result;
}

// An archive opened and closed with nothing added must be exactly one 22-byte
// end-of-central-directory record.
TEST_F(ZipRecordsTest, NewArchiveClosedWithoutAddsIsTheBareEndRecord) {
  const std::string path = P("empty.zip");
  {
    Tmyclass zip;
    zip.SetFileName(path);
    zip.OpenArchive();
    zip.CloseArchive();
  }
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(Le32(bytes, 0), 0x06054B50u);
  // Bytes 4 to 21 hold the disk numbers, the entry counts, the directory size and offset, and the
  // comment length, and all of them must be zero.
  for (size_t i = 4; i < 22; ++i) EXPECT_EQ(bytes[i], 0) << "offset " << i;
  // unzip only warns that the archive is empty; 7z and zipfile read it.
  std::string out;
  EXPECT_TRUE(SevenZipTestOk(path, "", &out)) << out;
  EXPECT_TRUE(PythonRead(path).empty());
  EXPECT_NE(RunCommand("unzip -t " + Quote(path)).Output.find("zipfile is empty"), std::string::npos);
}

TEST_F(ZipRecordsTest, FileAndFolderEntriesCarryTheirFieldsAtEveryOffset) {
  const std::string content = "hello hello hello hello archive";
  WriteFile(P("src/a.txt"), content);
  MakeDirs(P("src/Data"));
  const std::string path = P("out.zip");
  Tmyclass zip;
  zip.SetFileName(path);
  zip.OpenArchive();
  AddFolder(zip, P("src"));
  zip.CloseArchive();

  const std::string b = ReadFile(path);
  // a.txt local header
  ASSERT_EQ(Le32(b, 0), 0x04034B50u) << "local signature";
  EXPECT_EQ(Le16(b, 4), 20) << "version needed";
  EXPECT_EQ(Le16(b, 6), 0) << "flags";
  EXPECT_EQ(Le16(b, 8), 8) << "method";
  EXPECT_EQ(Le32(b, 14), CrcOf(content)) << "crc";
  // The compressed size depends on deflate's output, so it is read back and used to find the next
  // header.
  const uint32_t csize = Le32(b, 18);
  EXPECT_EQ(Le32(b, 22), content.size()) << "uncompressed size";
  EXPECT_EQ(Le16(b, 26), 5) << "name length";
  EXPECT_EQ(Le16(b, 28), 0) << "extra length";
  EXPECT_EQ(b.substr(30, 5), "a.txt");
  EXPECT_EQ(RawInflate(b.substr(35, csize)), content) << "raw deflate without zlib header or trailer";
  // Data/ local header
  const size_t f = 35 + csize;
  ASSERT_EQ(Le32(b, f), 0x04034B50u);
  EXPECT_EQ(Le16(b, f + 6), 2) << "folder flags";
  EXPECT_EQ(Le16(b, f + 8), 0) << "folder method";
  EXPECT_EQ(Le32(b, f + 14), 0u) << "folder crc";
  EXPECT_EQ(Le32(b, f + 18), 0u);
  EXPECT_EQ(Le32(b, f + 22), 0u);
  EXPECT_EQ(b.substr(f + 30, Le16(b, f + 26)), "Data/");
  // Central directory
  const size_t cd = f + 30 + 5;
  ASSERT_EQ(Le32(b, cd), 0x02014B50u);
  EXPECT_EQ(Le16(b, cd + 4), 20) << "version made by";
  EXPECT_EQ(Le16(b, cd + 6), 20) << "version needed";
  EXPECT_EQ(Le32(b, cd + 16), CrcOf(content));
  EXPECT_EQ(Le32(b, cd + 20), csize);
  // The external attributes at offset 38 carry DOS attribute bits in the low byte: 0x20 for an
  // archived file, and 0x10 below for a directory.
  EXPECT_EQ(Le32(b, cd + 38) & 0x20u, 0x20u) << "archive attribute";
  EXPECT_EQ(Le32(b, cd + 42), 0u) << "local header offset";
  // Each central record is 46 fixed bytes plus the name, with no extra field or comment, so the
  // second record starts 51 bytes later.
  const size_t cd2 = cd + 46 + 5;
  ASSERT_EQ(Le32(b, cd2), 0x02014B50u);
  EXPECT_EQ(Le16(b, cd2 + 8), 2);
  EXPECT_EQ(Le32(b, cd2 + 38) & 0x10u, 0x10u) << "directory attribute";
  EXPECT_EQ(Le32(b, cd2 + 42), f);
  // The directory here is 2 × (46 + 5) = 102 bytes, which the end record's size field at end + 12
  // must equal.
  const size_t end = cd2 + 46 + 5;
  ASSERT_EQ(b.size(), end + 22);
  EXPECT_EQ(Le32(b, end), 0x06054B50u);
  EXPECT_EQ(Le16(b, end + 8), 2);
  EXPECT_EQ(Le16(b, end + 10), 2);
  EXPECT_EQ(Le32(b, end + 12), end - cd);
  EXPECT_EQ(Le32(b, end + 16), cd);
  // The comment length is zero, so the end record is the file's last 22 bytes, as the size check
  // above requires.
  EXPECT_EQ(Le16(b, end + 20), 0);
  ExpectReadersAccept(path);
  for (const auto& e : PythonRead(path)) {
    EXPECT_EQ(e.CreateVersion, 20u) << e.Name;
    EXPECT_EQ(e.ExtractVersion, 20u) << e.Name;
  }
}

// An empty Password means no encryption (see `encrypted` below); every case passes a non-null
// string.
struct EmptyFileCase {
  TZACompressionLevel Level;
  const char* Password;
};

class EmptyFileTest : public ZipRecordsTest, public ::testing::WithParamInterface<EmptyFileCase> {};

TEST_P(EmptyFileTest, EmptyFileIsStoredWithZeroCrcAndOnlyTheHeaderWhenEncrypted) {
  WriteFile(P("src/zero.dat"), "");
  const std::string path = P("z.zip");
  Tmyclass zip;
  zip.SetFileName(path);
  zip.SetPassword(GetParam().Password);
  zip.OpenArchive();
  zip.SetCompressionLevel(GetParam().Level);
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("src/zero.dat"));
  zip.CloseArchive();
  const std::string b = ReadFile(path);
  const bool encrypted = std::string(GetParam().Password).size() > 0;
  // Method 0 at every level, even clMax: an empty file is stored, not deflated.
  EXPECT_EQ(Le16(b, 8), 0) << "method";
  EXPECT_EQ(Le32(b, 14), 0u) << "crc";
  EXPECT_EQ(Le16(b, 6), encrypted ? 1 : 0) << "flags";
  // When encrypted, the compressed size is the 12-byte encryption header alone, and flag bit 0
  // marks the encryption.
  EXPECT_EQ(Le32(b, 18), encrypted ? 12u : 0u) << "compressed size";
  EXPECT_EQ(Le32(b, 22), 0u);
  ExpectReadersAccept(path, GetParam().Password);
}

// Three levels without a password and two with one.
INSTANTIATE_TEST_SUITE_P(Levels, EmptyFileTest,
                         ::testing::Values(EmptyFileCase{TZACompressionLevel::clNone, ""},
                                           EmptyFileCase{TZACompressionLevel::clFastest, ""},
                                           EmptyFileCase{TZACompressionLevel::clMax, ""},
                                           EmptyFileCase{TZACompressionLevel::clNone, "secret"},
                                           EmptyFileCase{TZACompressionLevel::clNormal, "secret"}));

// The entry's data must be exactly the raw deflate stream of the level's
// blocks, each compressed on its own, primed with the last 32 KiB of the
// block before it: a sync flush after every block but the last, the end of
// the stream on the last. The fastest level deflates with ISA-L's level 3
// and its small level buffer, the others with zlib.
struct BlockCase {
  // The archiver's level under test.
  TZACompressionLevel Level;
  // The zlib level whose output must match this level byte for byte (unused when Isal is set).
  int ZlibLevel;
  // Block size in bytes; the content is two whole blocks plus one byte.
  size_t Block;
  // Builds the expected stream with IsalBlock instead of zlib.
  bool Isal = false;
};

// Block `index` of an entry as the fastest level makes it, primed with
// `dictionary`: every other one through ISA-L's level 2 with its stream at a
// home, the rest through level 3.
std::string IsalBlock(const std::string& dictionary, const char* data, size_t size, bool last, size_t index) {
  // When home.Stream() gives no stream, every block goes through level 3 on its own stream.
  // Otherwise the odd-indexed block (index 1 of 0..2) uses the home's stream at level 2.
  arkwell::archive::TZAIsalStreamHome home;
  const bool quick = home.Stream() && index % 2 == 1;
  auto own = std::make_unique<isal_zstream>();
  isal_zstream* stream = quick ? home.Stream() : own.get();
  isal_deflate_init(stream);
  // Level 2 takes ISA-L's small level buffer. Level 3 takes its required size plus token space
  // scaled by 8 × IGZIP_K.
  std::vector<uint8_t> levelBuffer(quick ? ISAL_DEF_LVL2_SMALL : ISAL_DEF_LVL3_REQ + ISAL_DEF_LVL3_TOKEN_SIZE * 8 * IGZIP_K);
  stream->level = quick ? 2 : 3;
  stream->level_buf = levelBuffer.data();
  stream->level_buf_size = static_cast<uint32_t>(levelBuffer.size());
  // Earlier blocks end with a sync flush, whose empty stored block leaves the 00 00 FF FF mark the
  // caller checks. The last block instead sets end_of_stream to close the deflate stream.
  stream->flush = last ? NO_FLUSH : SYNC_FLUSH;
  stream->end_of_stream = last ? 1 : 0;
  // The dictionary is copied because isal_deflate_set_dict takes a non-const pointer; the input
  // below is copied for the same reason.
  std::string dict = dictionary;
  if (!dict.empty()) {
    EXPECT_EQ(isal_deflate_set_dict(stream, reinterpret_cast<uint8_t*>(dict.data()),
                                    static_cast<uint32_t>(dict.size())),
              COMP_OK);
  }
  // Room for the whole block plus half again and 1 KiB, since a single isal_deflate call must take
  // all the input (avail_in must reach 0).
  std::string out(size + size / 2 + 1024, '\0');
  std::string input(data, size);
  stream->next_in = reinterpret_cast<uint8_t*>(input.data());
  stream->avail_in = static_cast<uint32_t>(size);
  stream->next_out = reinterpret_cast<uint8_t*>(out.data());
  stream->avail_out = static_cast<uint32_t>(out.size());
  EXPECT_EQ(isal_deflate(stream), COMP_OK);
  EXPECT_EQ(stream->avail_in, 0u);
  // Keeps only the bytes written.
  out.resize(out.size() - stream->avail_out);
  return out;
}

class DeflateBlocksTest : public ZipRecordsTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DeflateBlocksTest, DeflateStreamFollowsTheReadBlocks) {
  const BlockCase c = GetParam();
  // A fixed seed makes the content, and so the expected stream, the same on every run.
  std::mt19937 rng(7);
  std::string content;
  const size_t block = c.Block;
  // Words, so that matches reach back across the block borders.
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  while (content.size() < 2 * block + 1) content += kWords[rng() % 6];
  // Cut to exactly 2 × block + 1 bytes, giving pieces {block, block, 1}; for clNormal that is
  // 1048576, 1048576 and 1.
  content.resize(2 * block + 1);
  WriteFile(P("src/big.txt"), content);
  const std::string path = P("d.zip");
  Tmyclass zip;
  zip.SetFileName(path);
  zip.OpenArchive();
  zip.SetCompressionLevel(c.Level);
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("src/big.txt"));
  zip.CloseArchive();

  std::string expected;
  std::string out(2 * block, '\0');
  const size_t pieces[3] = {block, block, 1};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (c.Isal) {
      // The dictionary is the previous piece's last min(32768, size) bytes. For the fastest case
      // (block 524288), pieces 1 and 2 each get the 32768 bytes before `at`, and piece 0 gets
      // none.
      const size_t window = i > 0 ? std::min<size_t>(32768, pieces[i - 1]) : 0;
      const std::string produced =
          IsalBlock(content.substr(at - window, window), content.data() + at, pieces[i], i == 2, static_cast<size_t>(i));
      if (i < 2) {
        EXPECT_EQ(produced.substr(produced.size() - 4), std::string("\0\0\xff\xff", 4)) << "sync mark " << i;
      }
      expected += produced;
      at += pieces[i];
      continue;
    }
    z_stream s{};
    // Raw deflate (-15), memLevel 8 and the default strategy; any other setting would change the
    // bytes compared below.
    ASSERT_EQ(deflateInit2(&s, c.ZlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (i > 0) {
      const size_t window = std::min<size_t>(32768, pieces[i - 1]);
      ASSERT_EQ(deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(content.data() + at - window),
                                     static_cast<uInt>(window)),
                Z_OK);
    }
    s.next_in = reinterpret_cast<Bytef*>(content.data() + at);
    s.avail_in = static_cast<uInt>(pieces[i]);
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // One deflate call per piece into a buffer of two blocks. The last piece finishes the stream,
    // and the others end with a sync flush.
    deflate(&s, i == 2 ? Z_FINISH : Z_SYNC_FLUSH);
    std::string produced(out.data(), out.size() - s.avail_out);
    deflateEnd(&s);
    if (i < 2) {
      EXPECT_EQ(produced.substr(produced.size() - 4), std::string("\0\0\xff\xff", 4)) << "sync mark " << i;
    }
    expected += produced;
    at += pieces[i];
  }
  const std::string b = ReadFile(path);
  // The data starts after the 30-byte header and the name; no extra-field length is added, so the
  // entry is expected to have none.
  const size_t dataAt = 30 + Le16(b, 26);
  EXPECT_EQ(Le32(b, 18), expected.size());
  EXPECT_EQ(Le32(b, 14), CrcOf(content));
  EXPECT_TRUE(b.compare(dataAt, expected.size(), expected) == 0) << "entry data differs from the block stream";
  ExpectReadersAccept(path);
}

// The fastest level is checked against ISA-L with 512 KiB blocks, normal against zlib level 6 with
// 1 MiB blocks, and max against zlib level 9 with 1.5 MiB blocks.
INSTANTIATE_TEST_SUITE_P(Levels, DeflateBlocksTest,
                         ::testing::Values(BlockCase{TZACompressionLevel::clFastest, 1, 524288, true},
                                           BlockCase{TZACompressionLevel::clNormal, 6, 1048576},
                                           BlockCase{TZACompressionLevel::clMax, 9, 1572864}));

// Stored data is the file's bytes unchanged, however the reads and writes
// beneath are cut, and the entries behind a large one stand where the
// central directory says.
TEST_F(ZipRecordsTest, StoredEntriesHoldTheFilesUnchangedAcrossBlocks) {
  std::mt19937 rng(11);
  // 2 MiB + 300001 random bytes, so the file ends in a partial block and stored data cannot be
  // shrunk.
  std::string big(2 * 1048576 + 300001, '\0');
  for (auto& ch : big) ch = static_cast<char>(rng());
  WriteFile(P("src/a-big.bin"), big);
  WriteFile(P("src/b-small.txt"), "small file after a large one");
  WriteFile(P("src/c-empty.txt"), "");
  const std::string path = P("s.zip");
  Tmyclass zip;
  zip.SetFileName(path);
  zip.OpenArchive();
  zip.SetCompressionLevel(TZACompressionLevel::clNone);
  // The loop below expects the entries in the order a-big, b-small, c-empty.
  AddFolder(zip, P("src"));
  zip.CloseArchive();

  const std::string b = ReadFile(path);
  size_t at = 0;
  // Walks the local headers in order. Each stored entry's compressed size equals its content size,
  // so the next header starts at dataAt + size.
  for (const std::string& content : {big, std::string("small file after a large one"), std::string()}) {
    ASSERT_EQ(Le32(b, at), 0x04034B50u) << "local header at " << at;
    EXPECT_EQ(Le16(b, at + 8), 0) << "stored";
    EXPECT_EQ(Le32(b, at + 14), CrcOf(content));
    EXPECT_EQ(Le32(b, at + 18), content.size());
    EXPECT_EQ(Le32(b, at + 22), content.size());
    const size_t dataAt = at + 30 + Le16(b, at + 26);
    EXPECT_TRUE(b.compare(dataAt, content.size(), content) == 0) << "data of the entry at " << at;
    at = dataAt + content.size();
  }
  // No data descriptor or other record sits between the last entry's data and the directory.
  EXPECT_EQ(Le32(b, at), 0x02014B50u) << "the central directory follows the last entry";
  ExpectReadersAccept(path);
}

TEST_F(ZipRecordsTest, EncryptionAddsTwelveBytesToStoredAndDeflatedData) {
  std::string content;
  // 5000 numbered lines, about 50 KB of text that deflate shrinks well, so the stored and deflated
  // sizes differ.
  for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + "\n";
  WriteFile(P("src/t.txt"), content);
  // Sets the password before OpenArchive and the level after it, the same order the other tests
  // use, and returns the archive's bytes.
  auto build = [&](const std::string& name, TZACompressionLevel level, const std::string& password) {
    Tmyclass zip;
    zip.SetFileName(P(name));
    zip.SetPassword(password);
    zip.OpenArchive();
    zip.SetCompressionLevel(level);
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("src/t.txt"));
    zip.CloseArchive();
    return ReadFile(P(name));
  };
  for (TZACompressionLevel level : {TZACompressionLevel::clNone, TZACompressionLevel::clNormal}) {
    const std::string plain = build("p.zip", level, "");
    const std::string locked = build("e.zip", level, "pw");
    // Encryption adds the 12-byte header to either method's data; the level is printed as an int
    // to tell the two rounds apart.
    EXPECT_EQ(Le32(locked, 18), Le32(plain, 18) + 12) << static_cast<int>(level);
    EXPECT_EQ(Le32(locked, 14), Le32(plain, 14)) << "same CRC";
    EXPECT_EQ(Le16(locked, 6), 1);
    // Stored without encryption, the data size equals the file size exactly.
    if (level == TZACompressionLevel::clNone) {
      EXPECT_EQ(Le32(plain, 18), content.size());
    }
    ExpectReadersAccept(P("e.zip"), "pw");
  }
}

TEST_F(ZipRecordsTest, CyrillicNamesAreOemAndOthersUtf8ForIndependentReaders) {
  WriteFile(P("src/Отчёт.txt"), "cyrillic");
  WriteFile(P("src/写真.txt"), "cjk");
  Tmyclass zip;
  zip.SetFileName(P("n.zip"));
  zip.OpenArchive();
  AddFolder(zip, P("src"));
  zip.CloseArchive();
  const auto entries = ByName(PythonRead(P("n.zip")));  // bit 11 clear: raw bytes read as CP866
  ASSERT_EQ(entries.size(), 2u);
  // UTF-8 flag bit 11 is clear for the Cyrillic name and set for the CJK one.
  EXPECT_EQ(entries.at("Отчёт.txt").Flags & 0x800u, 0u);
  EXPECT_EQ(entries.at("Отчёт.txt").DataCrc, CrcOf("cyrillic"));
  EXPECT_EQ(entries.at("写真.txt").Flags & 0x800u, 0x800u);
  const std::string b = ReadFile(P("n.zip"));
  EXPECT_NE(b.find("\x8e\xe2\xe7\xf1\xe2.txt"), std::string::npos) << "CP866 bytes in the headers";
  ExpectReadersAccept(P("n.zip"));
  // Reopened, the names decode back and a re-add replaces instead of duplicating.
  Tmyclass again;
  again.SetFileName(P("n.zip"));
  again.OpenArchive();
  // Find gives a non-negative index when the name is present.
  EXPECT_GE(again.Directory().Find("Отчёт.txt"), 0);
  EXPECT_GE(again.Directory().Find("写真.txt"), 0);
  AddFolder(again, P("src"));
  // Adding the same folder again leaves the count at 2.
  EXPECT_EQ(again.Directory().Count(), 2u);
  again.CloseArchive();
  ExpectReadersAccept(P("n.zip"));
}

TEST_F(ZipRecordsTest, SixtyFiveThousandFiveHundredThirtyFiveEntriesGetZip64EndRecords) {
  // 65535 entries fill the 16-bit count fields of the classic end record, so the archive also
  // needs the Zip64 end record and locator.
  const int count = 65535;
  MakeDirs(P("many"));
  for (int i = 0; i < count; ++i) {
    const std::string name = P("many/" + std::to_string(i));
    // Each file is created empty through fopen in "w" mode.
    FILE* f = fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  const std::string path = P("many.zip");
  Tmyclass zip;
  zip.SetFileName(path);
  zip.OpenArchive();
  zip.SetCompressionLevel(TZACompressionLevel::clNone);
  AddFolder(zip, P("many"));
  ASSERT_EQ(zip.Directory().Count(), static_cast<size_t>(count));
  zip.CloseArchive();

  const std::string b = ReadFile(path);
  const size_t end = b.size() - 22;
  ASSERT_EQ(Le32(b, end), 0x06054B50u);
  // 0xFFFF in both count fields sends readers to the Zip64 record for the real counts.
  EXPECT_EQ(Le16(b, end + 8), 0xFFFF);
  EXPECT_EQ(Le16(b, end + 10), 0xFFFF);
  // The 20-byte Zip64 locator sits directly before the classic end record. Offset 8 holds the
  // Zip64 record's position, and offset 16 holds the disk count.
  const size_t locator = end - 20;
  ASSERT_EQ(Le32(b, locator), 0x07064B50u);
  EXPECT_EQ(Le32(b, locator + 16), 1u) << "total disks";
  const uint64_t record = Le64(b, locator + 8);
  // The Zip64 end record is 56 bytes with no extensible data. Its size field at +4 counts all but
  // the first 12 bytes (signature and size): 56 - 12 = 44. The version needed at +12 is 45.
  EXPECT_EQ(record, locator - 56);
  ASSERT_EQ(Le32(b, record), 0x06064B50u);
  EXPECT_EQ(Le64(b, record + 4), 44u);
  EXPECT_EQ(Le16(b, record + 12), 45);
  EXPECT_EQ(Le64(b, record + 24), static_cast<uint64_t>(count));
  EXPECT_EQ(Le64(b, record + 32), static_cast<uint64_t>(count));
  // The directory offset at +48 plus its size at +40 lands exactly on the Zip64 record.
  EXPECT_EQ(Le64(b, record + 48) + Le64(b, record + 40), record) << "directory ends where the record starts";
  EXPECT_EQ(PythonRead(path).size(), static_cast<size_t>(count));
  std::string out;
  EXPECT_TRUE(SevenZipTestOk(path, "", &out)) << out.substr(0, 2000);

  // Reopened, the archive is read through its Zip64 records.
  Tmyclass again;
  again.SetFileName(path);
  again.OpenArchive();
  // The classic fields hold only 0xFFFF, so a count of 65535 here shows the reader took it from
  // the Zip64 record.
  EXPECT_EQ(again.Directory().Count(), static_cast<size_t>(count));
}

}  // namespace
