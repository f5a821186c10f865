// The UDF bridge's structures: where they are, their tags (CRC, checksum,
// location) and the fields readers rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "disc/disc_burner.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TTempDir;

// Little-endian readers; the cast of the top byte keeps p[3] << 24 out of signed int, where a byte
// of 0x80 or more would overflow.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// CRC-ITU-T, bit by bit: independent of the library's table.
std::uint16_t Crc(const std::uint8_t* p, std::size_t n) {
  // Initial value 0, polynomial 0x1021, no reflection: each byte enters the top eight bits and is
  // shifted out one bit at a time.
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(p[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Checks a descriptor tag and returns the descriptor's start.
const std::uint8_t* ExpectTag(const Bytes& image, std::size_t byte_offset, std::uint16_t id,
                              std::uint32_t location, const char* what) {
  const std::uint8_t* d = &image[byte_offset];
  EXPECT_EQ(Le16(d), id) << what << ": tag identifier";
  EXPECT_EQ(Le16(d + 2), 2) << what << ": descriptor version";
  EXPECT_EQ(Le16(d + 6), 1) << what << ": tag serial number";
  std::uint8_t sum = 0;
  // The tag checksum is the byte sum, modulo 256, of the 16 tag bytes other than the checksum byte
  // at offset 4.
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<std::uint8_t>(sum + d[i]);
  EXPECT_EQ(d[4], sum) << what << ": tag checksum";
  const std::uint16_t crc_length = Le16(d + 10);
  // The CRC at offset 8 covers as many bytes after the 16-byte tag as the CRC length at offset 10
  // says.
  EXPECT_EQ(Le16(d + 8), Crc(d + 16, crc_length)) << what << ": descriptor CRC";
  EXPECT_EQ(Le32(d + 12), location) << what << ": tag location";
  return d;
}

Bytes Cs0(const std::u16string& text) {
  // Compression ID 16: each UTF-16 unit follows as two big-endian bytes, so u"Backup" takes 1 + 12
  // = 13 bytes.
  Bytes out = {16};
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

Bytes At(const std::uint8_t* p, std::size_t from, std::size_t n) {
  return Bytes(p + from, p + from + n);
}
Bytes TextBytes(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

class UdfBytesTest : public ::testing::Test {
 protected:
  UdfBytesTest() : burner_(Options()) {}
  static TBurnerOptions Options() {
    TBurnerOptions options;
    // A fixed clock makes the recorded timestamps comparable byte for byte.
    options.Clock = [] { return timespec{1781521200, 500000000}; };  // 2026-06-15 11:00:00.5 UTC
    return options;
  }
  void SetUp() override {
    burner_.SetUDFBridge(true);
    burner_.SetVolumeID("Backup");
    path_ = dir_ / "MyTask.zip";
    test::WriteFile(path_, test::PatternBytes(100000, 3));
    burner_.InsertFile("\\", path_);
    burner_.PrepareImage();
  }

  TTempDir dir_;
  tmycd burner_;
  std::string path_;
};

TEST_F(UdfBytesTest, RecognitionSequenceFollowsTheTerminator) {
  const Bytes image = test::ImageBytes(burner_);
  const char* ids[] = {"BEA01", "NSR02", "TEA01"};
  for (int i = 0; i < 3; ++i) {
    // The three structures take sectors 19 to 21 in turn; each has type 0, a five-letter
    // identifier, version 1 and zeros to the end of its 2048 bytes.
    const std::uint8_t* s = &image[(19 + i) * 2048];
    EXPECT_EQ(s[0], 0) << ids[i];
    EXPECT_EQ(At(s, 1, 5), TextBytes(ids[i]));
    EXPECT_EQ(s[6], 1) << ids[i];
    for (int k = 7; k < 2048; ++k) ASSERT_EQ(s[k], 0) << ids[i] << " byte " << k;
  }
}

TEST_F(UdfBytesTest, VolumeStructuresSitAtTheirSectorsWithValidTags) {
  const Bytes image = test::ImageBytes(burner_);
  const TImageLayout& l = burner_.Image().Layout();
  ASSERT_EQ(image.size(), l.TotalSectors * 2048u);
  // The main and reserve sequences, at 32 and 48, hold the same six tags; the fields read below
  // put the primary, logical volume, partition and implementation use descriptors at positions 0,
  // 1, 2 and 4.
  const std::uint16_t sequence[] = {1, 6, 5, 7, 4, 8};
  for (std::uint32_t first : {32u, 48u})
    for (std::uint32_t i = 0; i < 6; ++i)
      ExpectTag(image, (first + i) * 2048, sequence[i], first + i, "volume descriptor sequence");

  // Anchors at 256 and at the last sector both point to the main sequence at 32 and the reserve at
  // 48, each 32768 bytes, 16 sectors.
  for (std::uint32_t anchor : {256u, l.TotalSectors - 1}) {
    const std::uint8_t* a = ExpectTag(image, anchor * 2048, 2, anchor, "anchor");
    EXPECT_EQ(Le32(a + 16), 32768u);
    EXPECT_EQ(Le32(a + 20), 32u);
    EXPECT_EQ(Le32(a + 24), 32768u);
    EXPECT_EQ(Le32(a + 28), 48u);
  }

  const std::uint8_t* pvd = &image[32 * 2048];
  Bytes volume_id = Cs0(u"Backup");
  EXPECT_EQ(At(pvd, 24, volume_id.size()), volume_id);
  // The volume identifier is a 32-byte d-string whose last byte holds the used length, 13 for
  // Backup.
  EXPECT_EQ(pvd[24 + 31], volume_id.size()) << "d-string length byte";
  EXPECT_EQ(pvd[200], 0) << "character set type CS0";
  EXPECT_EQ(At(pvd, 201, 23), TextBytes("OSTA Compressed Unicode"));
  // In the 12-byte recording time checked next, two bytes mark local time with offset 0, then come
  // the year, month, day, hour, minute and second; the clock's half second shows as 50
  // centiseconds.
  EXPECT_EQ(At(pvd, 389, 12), TextBytes("*Arkwell UDF"));
  // Recorded as local time with time zone 0: the UTC time of PrepareImage.
  EXPECT_EQ(At(pvd, 376, 12), (Bytes{0x00, 0x10, 0xEA, 0x07, 6, 15, 11, 0, 0, 50, 0, 0}));

  const std::uint8_t* lvd = &image[33 * 2048];
  EXPECT_EQ(Le32(lvd + 212), 2048u) << "logical block size";
  EXPECT_EQ(At(lvd, 217, 19), TextBytes("*OSTA UDF Compliant"));
  EXPECT_EQ(Le16(lvd + 216 + 24), 0x0150) << "UDF revision of the domain";
  // The file set descriptor extent: 4096 bytes from partition block 0, so it and its terminator
  // take blocks 0 and 1.
  EXPECT_EQ(Le32(lvd + 248), 4096u);
  EXPECT_EQ(Le32(lvd + 252), 0u) << "the file set descriptor is block 0";
  // One partition map of 6 bytes; the entry at 440 is type 1, length 6, volume sequence 1,
  // partition 0.
  EXPECT_EQ(Le32(lvd + 264), 6u);
  EXPECT_EQ(Le32(lvd + 268), 1u);
  EXPECT_EQ(Le32(lvd + 432), 4096u);
  EXPECT_EQ(Le32(lvd + 436), 64u);
  EXPECT_EQ(At(lvd, 440, 6), (Bytes{1, 6, 1, 0, 0, 0}));

  const std::uint8_t* pd = &image[34 * 2048];
  EXPECT_EQ(Le16(pd + 20), 1) << "allocated";
  EXPECT_EQ(At(pd, 25, 6), TextBytes("+NSR02"));
  EXPECT_EQ(Le32(pd + 184), 1u) << "read-only";
  EXPECT_EQ(Le32(pd + 188), 257u);
  // The partition runs from 257 up to, not counting, the closing anchor in the last sector: with
  // 400 sectors in all it would hold 142 blocks.
  EXPECT_EQ(Le32(pd + 192), l.TotalSectors - 1 - 257);

  const std::uint8_t* iuvd = &image[36 * 2048];
  EXPECT_EQ(At(iuvd, 21, 12), TextBytes("*UDF LV Info"));
  EXPECT_EQ(Le16(iuvd + 20 + 24), 0x0150);

  const std::uint8_t* lvid = ExpectTag(image, 64 * 2048, 9, 64, "integrity descriptor");
  ExpectTag(image, 65 * 2048, 8, 65, "integrity terminator");
  EXPECT_EQ(Le32(lvid + 28), 1u) << "closed";
  EXPECT_EQ(Le32(lvid + 40), l.UdfNextUniqueId);
  EXPECT_EQ(Le32(lvid + 84), l.TotalSectors - 1 - 257) << "size table";
  EXPECT_EQ(Le32(lvid + 120), 1u) << "files";
  EXPECT_EQ(Le32(lvid + 124), 1u) << "directories";
  EXPECT_EQ(Le16(lvid + 128), 0x0150);

  // The file set descriptor is partition block 0, sector 257, so its tag location is 0; every
  // partition address below is a sector number minus 257.
  const std::uint8_t* fsd = ExpectTag(image, 257 * 2048, 256, 0, "file set descriptor");
  ExpectTag(image, 258 * 2048, 8, 1, "file set terminator");
  const TDirEntry& root = burner_.Image().Tree().Root();
  EXPECT_EQ(Le32(fsd + 404), root.UdfEntrySector - 257) << "root directory ICB";
  EXPECT_EQ(At(fsd, 417, 19), TextBytes("*OSTA UDF Compliant"));
}

TEST_F(UdfBytesTest, FileEntriesAndIdentifiersDescribeTheTreeAndShareTheIsoData) {
  const Bytes image = test::ImageBytes(burner_);
  const TImageLayout& l = burner_.Image().Layout();
  const TDirEntry& root = burner_.Image().Tree().Root();
  const TFileEntry& file = *root.Children.front();
  const std::uint32_t root_block = root.UdfEntrySector - 257;
  const std::uint32_t file_block = file.UdfEntrySector - 257;
  EXPECT_EQ(root.UdfEntrySector, l.UdfAreaStart);

  const std::uint8_t* dir_fe =
      ExpectTag(image, root.UdfEntrySector * 2048, 261, root_block, "root entry");
  EXPECT_EQ(dir_fe[27], 4) << "directory";
  EXPECT_EQ(Le32(dir_fe + 56), root.UdfFidBytes);
  // One 8-byte short allocation descriptor: its length is the root's identifier bytes and its
  // position the block right after the root entry, where the identifiers are read below.
  EXPECT_EQ(Le32(dir_fe + 172), 8u) << "one short_ad";
  EXPECT_EQ(Le32(dir_fe + 176), root.UdfFidBytes);
  EXPECT_EQ(Le32(dir_fe + 180), root_block + 1);

  const std::size_t fids = (root.UdfEntrySector + 1) * 2048;
  const std::uint8_t* parent = ExpectTag(image, fids, 257, root_block + 1, "parent identifier");
  // Characteristics 0x0A and a zero-length name mark the parent entry; with no name it takes 38
  // bytes padded to 40, so the child starts at offset 40.
  EXPECT_EQ(parent[18], 0x0A);
  EXPECT_EQ(parent[19], 0);
  EXPECT_EQ(Le32(parent + 24), root_block) << "the root is its own parent";
  const std::uint8_t* child = ExpectTag(image, fids + 40, 257, root_block + 1, "file identifier");
  const Bytes name = Cs0(u"MyTask.zip");
  EXPECT_EQ(child[18], 0);
  EXPECT_EQ(child[19], name.size());
  EXPECT_EQ(Le32(child + 24), file_block);
  EXPECT_EQ(At(child, 38, name.size()), name);
  // Identifier sizes round up to four: MyTask.zip is 21 bytes in CS0, 38 + 21 = 59 rounds to 60,
  // and 40 + 60 = 100 is the root's whole identifier length.
  EXPECT_EQ(40u + (38 + name.size() + 3) / 4 * 4, root.UdfFidBytes);

  const std::uint8_t* fe =
      ExpectTag(image, file.UdfEntrySector * 2048, 261, file_block, "file entry");
  EXPECT_EQ(fe[27], 5) << "file";
  EXPECT_EQ(Le32(fe + 56), 100000u);
  // 100000 bytes fill 49 blocks of 2048: 48 whole ones and a part.
  EXPECT_EQ(Le32(fe + 64), 49u) << "logical blocks recorded";
  EXPECT_EQ(Le32(fe + 160), file.UdfUniqueId);
  EXPECT_GE(root.UdfUniqueId, 16u);
  EXPECT_EQ(Le32(fe + 176), 100000u);
  // The file's one extent points into the ISO data area, so UDF and ISO 9660 name the same bytes
  // and the file is stored once.
  EXPECT_EQ(Le32(fe + 180), l.DataAreaStart + file.Extent - 257) << "the ISO file data";
}

TEST_F(UdfBytesTest, TheTrackStartOffsetsAbsoluteSectorsOnly) {
  const std::uint32_t u = 500;
  // The placement's third field, 500, is where the track starts on the disc; offsets into the
  // returned bytes stay the same.
  const Bytes image = test::ImageBytes(burner_, {0, 0, u});
  const TImageLayout& l = burner_.Image().Layout();
  ExpectTag(image, 32 * 2048, 1, 32 + u, "primary volume descriptor");
  ExpectTag(image, 64 * 2048, 9, 64 + u, "integrity descriptor");
  const std::uint8_t* anchor = ExpectTag(image, 256 * 2048, 2, 256 + u, "anchor");
  EXPECT_EQ(Le32(anchor + 20), 32 + u);
  ExpectTag(image, (l.TotalSectors - 1) * 2048, 2, l.TotalSectors - 1 + u, "closing anchor");
  EXPECT_EQ(Le32(&image[34 * 2048 + 188]), 257 + u) << "partition start";
  EXPECT_EQ(Le32(&image[33 * 2048 + 436]), 64 + u) << "integrity extent";
  // Partition-relative locations do not move: the file set descriptor keeps location 0.
  ExpectTag(image, 257 * 2048, 256, 0, "file set descriptor (partition-relative)");
}

}  // namespace
}  // namespace arkwell::disc
