// The exact bytes of the image, field by field, at their offsets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "disc/disc_burner.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TTempDir;

// Each source file gets this mtime; under the fixture's UTC+3 zone it is recorded as hour 14 with
// zone byte 12.
constexpr std::time_t kFileTime = 1781521200;  // 2026-06-15 11:00:00 UTC, 14:00 at UTC+3

// One expected run of bytes inside a sector: its offset, its content and a label for failure
// messages.
struct Field {
  std::size_t at;
  Bytes bytes;
  const char* what;
};

// A 32-bit value in both byte orders as ISO 9660 records it: four bytes little-endian, then the
// same four big-endian, e.g. 224 gives E0 00 00 00 00 00 00 E0.
Bytes Both32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v),       static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24),
          static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8),  static_cast<std::uint8_t>(v)};
}
// Little-endian only, as type L path tables and the El Torito fields use.
Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
// Big-endian only, as type M path tables use.
Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Big-endian UTF-16 code units as Joliet stores names: each char16_t becomes its high byte, then
// its low byte.
Bytes Ucs2(const std::u16string& s) {
  Bytes out;
  for (char16_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A directory record as the format describes it.
Bytes Record(std::uint32_t extent, std::uint32_t length, Bytes time, std::uint8_t flags,
             Bytes name) {
  const std::size_t name_length = name.size();
  // 33 fixed bytes plus the name, plus one pad byte when the name length is even so the record
  // stays even: a one-byte name gives 34 and "MYTASK.ZIP" gives 44.
  const std::size_t record_length = 33 + name_length + (name_length % 2 == 0 ? 1 : 0);
  // Order of fields: length; extended attribute length 0; extent and data length in both byte
  // orders at 2 and 10; seven time bytes at 18; flags at 25; unit size and gap 0; volume sequence
  // number 1 in both orders at 28; name length at 32; name at 33.
  Bytes r = Cat({{static_cast<std::uint8_t>(record_length), 0},
                 Both32(extent),
                 Both32(length),
                 time,
                 {flags, 0, 0, 1, 0, 0, 1, static_cast<std::uint8_t>(name_length)},
                 name});
  // Adds the zero pad byte when the length calls for one.
  r.resize(record_length, 0);
  return r;
}
// Seven-byte recording time: years since 1900, month, day, hour, minute, second, then the zone
// offset in 15-minute steps (12 × 15 min = UTC+3).
const Bytes kFileTimeBytes = {126, 6, 15, 14, 0, 0, 12};
// Folders carry the moment the image was laid out, so no reader shows 1900.
constexpr std::time_t kPreparedTime = 1797418800;  // 2026-12-16 11:00:00 UTC, 14:00 at UTC+3
const Bytes kPreparedTimeBytes = {126, 12, 16, 14, 0, 0, 12};
// Fixes the burner's clock, so folder times, which are taken at layout, are the same on every run.
TBurnerOptions FixedClock() {
  TBurnerOptions options;
  options.Clock = [] { return timespec{kPreparedTime, 0}; };
  return options;
}

// Checks every listed field of a sector, and that all other bytes are zero.
void ExpectSector(const Bytes& image, std::uint32_t sector, const std::vector<Field>& fields) {
  // Every byte covered by a field is marked, and every unmarked byte must be zero, so a stray
  // write anywhere in the sector fails the check.
  ASSERT_GE(image.size(), (sector + 1) * 2048u) << "sector " << sector;
  const std::uint8_t* s = &image[sector * 2048];
  std::vector<bool> listed(2048, false);
  for (const Field& f : fields) {
    ASSERT_LE(f.at + f.bytes.size(), 2048u) << f.what;
    const Bytes actual(s + f.at, s + f.at + f.bytes.size());
    EXPECT_EQ(actual, f.bytes) << "sector " << sector << " bytes " << f.at << "-"
                               << f.at + f.bytes.size() - 1 << ": " << f.what;
    for (std::size_t i = 0; i < f.bytes.size(); ++i) listed[f.at + i] = true;
  }
  for (std::size_t i = 0; i < 2048; ++i)
    if (!listed[i]) {
      EXPECT_EQ(s[i], 0) << "sector " << sector << " byte " << i << " should be zero";
    }
}

class IsoBytesTest : public ::testing::Test {
 protected:
  // Fixes the local zone for every test so converted times and zone bytes do not depend on the
  // machine; tzset makes the new TZ take effect.
  void SetUp() override {
    ::setenv("TZ", "MSK-3", 1);
    ::tzset();
  }
  // Also sets both access and modification time to kFileTime, so file records carry
  // kFileTimeBytes.
  std::string Make(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ / name;
    test::WriteFile(path, bytes);
    const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  TTempDir dir_;
  tmycd burner_{FixedClock()};
};

TEST_F(IsoBytesTest, TheProgramsCaseIsExactlyTheLayoutsBytes) {
  const Bytes data = test::PatternBytes(100000, 42);
  ASSERT_EQ(burner_.InsertFile("\\", Make("MyTask.zip", data)).Outcome, TInsertOutcome::Entry);
  burner_.PrepareImage();
  const Bytes image = test::ImageBytes(burner_);
  // 100000 bytes need 49 sectors, 150 to 198; the image is rounded up to whole 32-sector blocks,
  // so 199 sectors become 224.
  ASSERT_EQ(image.size(), 224u * 2048);

  // Sectors 0–15 form the system area and stay empty.
  for (std::uint32_t sector = 0; sector < 16; ++sector) ExpectSector(image, sector, {});

  // The ISO root takes sector 23 and the Joliet root sector 24, one sector each; the name byte 0
  // marks a directory's own entry.
  const Bytes root_record_iso = Record(23, 2048, kPreparedTimeBytes, 2, {0});
  const Bytes root_record_joliet = Record(24, 2048, kPreparedTimeBytes, 2, {0});
  // These fields are shared by the primary (type 1) and the Joliet (type 2) descriptors. The path
  // table size of 10 is one root record: 8 bytes, a one-byte name and its pad. The block size 2048
  // is 0x0800 written in both byte orders.
  auto common = [](std::uint8_t type) {
    return std::vector<Field>{
        {0, {type}, "volume descriptor type"},     {1, Text("CD001"), "standard identifier"},
        {6, {1}, "volume descriptor version"},     {80, Both32(224), "volume space size"},
        {120, {1, 0, 0, 1}, "volume set size"},    {124, {1, 0, 0, 1}, "volume sequence number"},
        {128, {0, 8, 8, 0}, "logical block size"}, {132, Both32(10), "path table size"},
        {881, {1}, "file structure version"},
    };
  };
  std::vector<Field> primary = common(1);
  primary.push_back({140, Le32(19), "type L path table"});
  primary.push_back({148, Be32(20), "type M path table"});
  primary.push_back({156, root_record_iso, "root directory record"});
  ExpectSector(image, 16, primary);

  std::vector<Field> joliet = common(2);
  joliet.push_back({88, {0x25, 0x2F, 0x40}, "escape sequences: UCS-2 level 1"});
  joliet.push_back({140, Le32(21), "type L path table"});
  joliet.push_back({148, Be32(22), "type M path table"});
  joliet.push_back({156, root_record_joliet, "root directory record"});
  ExpectSector(image, 17, joliet);

  // Type 255 ends the set of volume descriptors.
  ExpectSector(image, 18, {{0, Cat({{255}, Text("CD001"), {1}}), "set terminator"}});

  // The root's path table entry: name length 1, no extended attributes, extent 23 (little-endian
  // in L, big-endian in M), parent 1, name 0, then the pad byte.
  ExpectSector(image, 19, {{0, {1, 0, 23, 0, 0, 0, 1, 0, 0, 0}, "L path table: root"}});
  ExpectSector(image, 20, {{0, {1, 0, 0, 0, 0, 23, 0, 1, 0, 0}, "M path table: root"}});
  ExpectSector(image, 21, {{0, {1, 0, 24, 0, 0, 0, 1, 0, 0, 0}, "Joliet L path table: root"}});
  ExpectSector(image, 22, {{0, {1, 0, 0, 0, 0, 24, 0, 1, 0, 0}, "Joliet M path table: root"}});

  // Each directory starts with "." (name 0) and ".." (name 1), 34 bytes each, so the first child
  // sits at 68; the root's ".." points back to the root.
  ExpectSector(image, 23,
               {{0, Record(23, 2048, kPreparedTimeBytes, 2, {0}), "\".\""},
                {34, Record(23, 2048, kPreparedTimeBytes, 2, {1}), "\"..\""},
                {68, Record(150, 100000, kFileTimeBytes, 0, Text("MYTASK.ZIP")), "the file"}});
  // Joliet records point to the same data extent as the ISO ones; only the name differs, and it
  // keeps its case as UTF-16.
  ExpectSector(image, 24,
               {{0, Record(24, 2048, kPreparedTimeBytes, 2, {0}), "\".\""},
                {34, Record(24, 2048, kPreparedTimeBytes, 2, {1}), "\"..\""},
                {68, Record(150, 100000, kFileTimeBytes, 0, Ucs2(u"MyTask.zip")), "the file"}});
  // Sectors 25–149 are an empty gap up to the fixed data start.
  for (std::uint32_t sector = 25; sector < 150; ++sector) ExpectSector(image, sector, {});

  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 150 * 2048)) << "data at 150";
  for (std::size_t i = 150 * 2048 + data.size(); i < image.size(); ++i)
    ASSERT_EQ(image[i], 0) << "byte " << i << " after the data";
}

TEST_F(IsoBytesTest, PadBytesFollowTheNameLengthInRecordsAndPathTables) {
  burner_.InsertFolder("\\", "abc");               // odd: a pad byte in the path table
  burner_.InsertFolder("\\", "docs");              // even: none there, one in the record
  burner_.InsertFile("\\", Make("ab1.txt", {1}));  // 7 characters: no pad in the record
  burner_.PrepareImage();
  const Bytes image = test::ImageBytes(burner_);
  const TImageLayout& l = burner_.Image().Layout();
  const TFileTree& tree = burner_.Image().Tree();
  const std::uint32_t abc = l.IsoDirectoryAreaStart + tree.Directories()[1]->IsoExtentOffset;
  const std::uint32_t docs = l.IsoDirectoryAreaStart + tree.Directories()[2]->IsoExtentOffset;
  // A path table record is 8 bytes plus the name, plus a pad when the name length is odd: root
  // 8+1+1 = 10, ABC 8+3+1 = 12, DOCS 8+4 = 12.
  ASSERT_EQ(l.IsoPathTableSize, 10u + 12 + 12);
  ExpectSector(image, l.IsoLPathTable,
               {{0, {1, 0}, "root"},
                {2, Le32(l.IsoDirectoryAreaStart), "root extent"},
                {6, {1, 0, 0, 0}, "root parent, name, pad"},
                {10, Cat({{3, 0}, Le32(abc), {1, 0}, Text("ABC"), {0}}), "ABC with its pad byte"},
                {22, Cat({{4, 0}, Le32(docs), {1, 0}, Text("DOCS")}), "DOCS without a pad byte"}});

  // After the 68 bytes of "." and "..", the root holds AB1.TXT (40 bytes), then ABC (36), then
  // DOCS (38).
  const std::uint8_t* root = &image[l.IsoDirectoryAreaStart * 2048];
  // Children by short name: ab1.txt, abc, docs.
  EXPECT_EQ(root[68], 33 + 7) << "odd name: no pad";
  EXPECT_EQ(root[68 + 40], 33 + 3) << "directory abc";
  EXPECT_EQ(root[68 + 40 + 36], 33 + 4 + 1) << "even name: pad";
  // Offset 37 inside the DOCS record falls just after its 33 fixed bytes and its 4-byte name.
  EXPECT_EQ(root[68 + 40 + 36 + 33 + 4], 0) << "the pad byte is zero";
  const std::uint8_t* joliet_root = &image[l.JolietDirectoryAreaStart * 2048];
  // Joliet names take two bytes per character: 14 bytes is even, so the record is 33 + 14 + 1 =
  // 48.
  EXPECT_EQ(joliet_root[68], 34 + 2 * 7);
}

TEST_F(IsoBytesTest, TheHiddenFlagGoesOnlyToEntriesWhoseAttributesAreHiddenAloneOrEmpty) {
  const struct {
    std::uint32_t attributes;
    std::uint8_t flags;
  } cases[] = {{0x02, 1}, {0x00, 1}, {0x22, 0}, {0x20, 0}, {0x03, 0}, {0x01, 0}};
  for (const auto& c : cases) {
    burner_.ClearAll();
    TFileEntry* entry = burner_.InsertFile("\\", Make("x.bin", {1})).Entry;
    ASSERT_NE(entry, nullptr);
    entry->Attributes = c.attributes;
    burner_.PrepareImage();
    const Bytes image = test::ImageBytes(burner_);
    // Offset 68 + 25 is the flags byte of the first child record in each root, which here is
    // x.bin.
    EXPECT_EQ(image[23 * 2048 + 68 + 25], c.flags) << "ISO, attributes " << c.attributes;
    EXPECT_EQ(image[24 * 2048 + 68 + 25], c.flags) << "Joliet, attributes " << c.attributes;
  }
}

TEST_F(IsoBytesTest, TheVolumeIdIsUpperCasedInThePrimaryAndCutTo16InJoliet) {
  burner_.SetVolumeID("Backup копия архива 2026");
  burner_.InsertFile("\\", Make("a.zip", {1}));
  burner_.PrepareImage();
  const Bytes image = test::ImageBytes(burner_);
  // The primary volume identifier is the 32 bytes at offset 40.
  const Bytes iso(image.begin() + 16 * 2048 + 40, image.begin() + 16 * 2048 + 72);
  // The Latin letters are upper-cased; the rest is stored one byte per character as listed, then
  // zero-filled to 32 bytes.
  Bytes expected_iso = Text("BACKUP \xEA\xEE\xEF\xE8\xFF \xE0\xF0\xF5\xE8\xE2\xE0 2026");
  expected_iso.resize(32, 0);
  EXPECT_EQ(iso, expected_iso);
  const Bytes joliet(image.begin() + 17 * 2048 + 40, image.begin() + 17 * 2048 + 72);
  // The Joliet field's 32 bytes hold 16 UCS-2 characters, so the 24-character id is cut to 16 and
  // keeps its case.
  EXPECT_EQ(joliet, Ucs2(u"Backup копия арх"));
}

TEST_F(IsoBytesTest, SessionStartAndVolumeAddendMoveEverySectorNumber) {
  burner_.InsertFolder("\\", "sub");
  burner_.InsertFile("\\sub", Make("f.bin", test::PatternBytes(3000, 1)));
  burner_.PrepareImage();
  const std::uint32_t s = 1000;
  // The session start is 1000 and the volume addend 5000; the buffer is still indexed from sector
  // 0, and only the sector numbers written into it move.
  const Bytes image = test::ImageBytes(burner_, {s, 5000, 0});
  const TImageLayout& l = burner_.Image().Layout();
  const std::uint8_t* pvd = &image[16 * 2048];
  // The volume space size gains the addend, not the session start.
  EXPECT_EQ(Bytes(pvd + 80, pvd + 88), Both32(l.TotalSectors + 5000));
  EXPECT_EQ(Bytes(pvd + 140, pvd + 144), Le32(l.IsoLPathTable + s));
  EXPECT_EQ(Bytes(pvd + 148, pvd + 152), Be32(l.IsoMPathTable + s));
  // The root extent sits at offset 158, which is offset 2 of the root record at 156.
  EXPECT_EQ(Bytes(pvd + 158, pvd + 166), Both32(l.IsoDirectoryAreaStart + s));
  const std::uint8_t* table = &image[l.IsoLPathTable * 2048];
  EXPECT_EQ(Bytes(table + 2, table + 6), Le32(l.IsoDirectoryAreaStart + s));
  const TDirEntry& sub = *burner_.Image().Tree().Directories()[1];
  const std::uint8_t* sub_dir = &image[(l.IsoDirectoryAreaStart + sub.IsoExtentOffset) * 2048];
  EXPECT_EQ(Bytes(sub_dir + 2, sub_dir + 10),
            Both32(l.IsoDirectoryAreaStart + sub.IsoExtentOffset + s));
  // In the subfolder, "." points to itself, ".." to the root and the file record to the data area,
  // each shifted by s.
  EXPECT_EQ(Bytes(sub_dir + 34 + 2, sub_dir + 34 + 10), Both32(l.IsoDirectoryAreaStart + s));
  EXPECT_EQ(Bytes(sub_dir + 68 + 2, sub_dir + 68 + 10), Both32(l.DataAreaStart + s));
}

TEST_F(IsoBytesTest, AnEnhancedVolumeCarriesLongNamesWithTheirCase) {
  burner_.SetISO9660v1999FS(true);
  burner_.InsertFile("\\", Make("MyTask.zip", {1, 2}));
  burner_.PrepareImage();
  const Bytes image = test::ImageBytes(burner_);
  const TImageLayout& l = burner_.Image().Layout();
  // The enhanced descriptor takes sector 17, which pushes Joliet to 18.
  ASSERT_EQ(l.EnhancedSector, 17u);
  ASSERT_EQ(l.JolietSector, 18u);
  const std::uint8_t* evd = &image[17 * 2048];
  // The enhanced descriptor shares the supplementary type 2, but it has version 2, file structure
  // version 2 and no escape sequences.
  EXPECT_EQ(evd[0], 2);
  EXPECT_EQ(evd[6], 2);
  EXPECT_EQ(Bytes(evd + 88, evd + 91), Bytes(3, 0));
  EXPECT_EQ(evd[881], 2);
  EXPECT_EQ(Bytes(evd + 156, evd + 190), Bytes(&image[16 * 2048 + 156], &image[16 * 2048 + 190]))
      << "the same root as the primary";
  const std::uint8_t* root = &image[l.IsoDirectoryAreaStart * 2048];
  // The ISO directory records then keep the name's case, "MyTask.zip" at name offset 33 in place
  // of "MYTASK.ZIP".
  EXPECT_EQ(Bytes(root + 68 + 33, root + 68 + 43), Text("MyTask.zip"));
}

TEST_F(IsoBytesTest, TheBootCatalogDescribesEachImageSize) {
  const struct {
    std::size_t size;
    std::uint8_t media;
    std::uint16_t count;
  } cases[] = {{2048, 0, 4}, {1228800, 1, 1}, {1474560, 2, 1}, {2949120, 3, 1}};
  for (const auto& c : cases) {
    burner_.ClearAll();
    const Bytes boot = test::PatternBytes(c.size, 9);
    burner_.SetBootImage(Make("boot.img", boot));
    ASSERT_FALSE(burner_.BootImage().empty());
    burner_.InsertFile("\\", Make("a.zip", {1}));
    burner_.PrepareImage();
    const Bytes image = test::ImageBytes(burner_);
    const TImageLayout& l = burner_.Image().Layout();
    ASSERT_EQ(l.BootRecordSector, 17u);
    Bytes system_id = Text("EL TORITO SPECIFICATION");
    system_id.resize(32, 0);
    ExpectSector(image, 17,
                 {{0, Cat({{0}, Text("CD001"), {1}}), "boot record"},
                  {7, system_id, "boot system identifier"},
                  {71, Le32(l.BootCatalogSector), "boot catalog pointer"}});
    Bytes id = Text("Arkwell Disc Burner");
    id.resize(24, 0);
    const std::uint8_t* catalog = &image[l.BootCatalogSector * 2048];
    std::uint16_t sum = 0;
    // The validation entry is 16 little-endian words, and the checksum at 28 makes them add up to
    // zero modulo 65536.
    for (int i = 0; i < 32; i += 2)
      sum = static_cast<std::uint16_t>(sum + (catalog[i] | (catalog[i + 1] << 8)));
    EXPECT_EQ(sum, 0) << "validation entry words sum to zero";
    ExpectSector(
        image, l.BootCatalogSector,
        {{0, {1, 0, 0, 0}, "header, platform"},
         {4, id, "identification"},
         {28, {catalog[28], catalog[29]}, "checksum"},
         {30, {0x55, 0xAA}, "key bytes"},
         {32, {0x88, c.media, 0, 0, 0, 0}, "boot indicator, media, load segment, system type"},
         {38, {static_cast<std::uint8_t>(c.count), 0}, "sector count"},
         {40, Le32(l.BootImageSector), "load RBA"}});
    EXPECT_EQ(l.BootImageSector, l.MetadataSectors);
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), image.begin() + l.BootImageSector * 2048))
        << "the boot image is written unchanged";
    // The data follows the boot image rounded up to whole sectors: 1228800 bytes is exactly 600
    // sectors, and 2048 bytes is 1.
    EXPECT_EQ(l.DataAreaStart, l.BootImageSector + (c.size + 2047) / 2048);
  }
}

TEST_F(IsoBytesTest, AFileOfFourGibibytesOrMoreIsRecordedAsSeveralExtents) {
  const std::string path = dir_ / "huge.bin";
  test::WriteFile(path, {});
  // The file is 5000 bytes past 4 GiB; truncate extends the empty file without writing any data.
  const std::uint64_t size = 0x100000000ull + 5000;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  ASSERT_EQ(burner_.InsertFile("\\", path).Outcome, TInsertOutcome::Entry);
  burner_.PrepareImage();
  const TImageLayout& l = burner_.Image().Layout();
  EXPECT_EQ(l.FileSectors, (size + 2047) / 2048);
  // Only the metadata is built, since streaming the image would read the whole file.
  const Bytes meta = burner_.Image().BuildMetadataBuffer({});
  const std::uint8_t* root = &meta[23 * 2048];
  const std::uint8_t record_length = 33 + 8 + 1;  // "HUGE.BIN"
  EXPECT_EQ(Bytes(root + 68 + 2, root + 68 + 10), Both32(150));
  // A 32-bit length caps each extent; the largest whole-sector length below 2^32 is 0xFFFFF800
  // (2^32 − 2048), which is 0x1FFFFF sectors.
  EXPECT_EQ(Bytes(root + 68 + 10, root + 68 + 18), Both32(0xFFFFF800));
  EXPECT_EQ(root[68 + 25], 0x80) << "more extents follow";
  const std::uint8_t* second = root + 68 + record_length;
  // The second extent starts 0x1FFFFF sectors further on and holds the rest: 2048 + 5000 = 7048
  // bytes.
  EXPECT_EQ(Bytes(second + 2, second + 10), Both32(150 + 0x1FFFFF));
  EXPECT_EQ(Bytes(second + 10, second + 18), Both32(static_cast<std::uint32_t>(size - 0xFFFFF800)));
  EXPECT_EQ(second[25], 0) << "the last extent";
}

// A file changed in summer and burnt in winter: its recorded local time and
// its zone byte must name the same instant, and so must the folder's.
TEST_F(IsoBytesTest, RecordingTimesAndZonesAgreeInEitherSeason) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  ASSERT_EQ(burner_.InsertFile("\\", Make("MyTask.zip", test::PatternBytes(4096, 7))).Outcome,
            TInsertOutcome::Entry);
  burner_.PrepareImage();
  const Bytes image = test::ImageBytes(burner_);
  ASSERT_GE(image.size(), 24u * 2048);
  auto time_of = [&](std::uint32_t sector, std::size_t record) {
    // The recording time sits at offset 18 of a record, and the records here start at 0, 34 and
    // 68.
    const std::uint8_t* at = &image[sector * 2048 + record + 18];
    return Bytes(at, at + 7);
  };
  // Each time uses the zone offset in force at its own instant, not at layout: zone byte 8 is +2 h
  // and zone byte 4 is +1 h.
  const Bytes summer_file = {126, 6, 15, 13, 0, 0, 8};     // 11:00 UTC at UTC+2
  const Bytes winter_folder = {126, 12, 16, 12, 0, 0, 4};  // 11:00 UTC at UTC+1
  for (std::uint32_t sector : {23u, 24u}) {  // ISO and Joliet root folders
    EXPECT_EQ(time_of(sector, 0), winter_folder) << "sector " << sector << " \".\"";
    EXPECT_EQ(time_of(sector, 34), winter_folder) << "sector " << sector << " \"..\"";
    EXPECT_EQ(time_of(sector, 68), summer_file) << "sector " << sector << " the file";
  }
  // The root record in the primary descriptor at 156 carries the folder's time as well.
  EXPECT_EQ(Bytes(&image[16 * 2048 + 156 + 18], &image[16 * 2048 + 156 + 25]), winter_folder)
      << "root record of the primary descriptor";
}

}  // namespace
}  // namespace arkwell::disc
