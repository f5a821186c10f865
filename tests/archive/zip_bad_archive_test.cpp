// Files at the archive path that are not sound archives: the errors named
// for them, or a directory rebuilt from the local headers; never a crash.

#include <random>

#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::EZAException;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZAStorePathMode;

namespace {

// Feeds damaged archive bytes to the archiver and checks that each one either fails with a given
// native error or opens, takes a new entry and stays readable to other tools.
class ZipBadArchiveTest : public ZipTestFolder {
 protected:
  // Three files stored with paths relative to src; a.txt is 5000 repeated bytes, so it deflates.
  std::string GoodArchive() {
    WriteFile(P("src/a.txt"), std::string(5000, 'a'));
    WriteFile(P("src/b.txt"), "bbb");
    WriteFile(P("src/c.txt"), "ccccc");
    Tmyclass zip;
    zip.SetFileName(P("good.zip"));
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(P("src"));
    zip.AddFiles("*.*");
    zip.CloseArchive();
    return ReadFile(P("good.zip"));
  }

  // Opens `bytes` as an archive: -1 when it opens, else the native error.
  int OpenCode(const std::string& bytes, size_t* entries = nullptr) {
    // Each call overwrites the same bad.zip.
    WriteFile(P("bad.zip"), bytes);
    Tmyclass zip;
    zip.SetFileName(P("bad.zip"));
    try {
      zip.OpenArchive();
    } catch (const EZAException& e) {
      // A failed open must leave the archiver inactive.
      EXPECT_FALSE(zip.Active());
      return e.NativeError();
    }
    // The count is taken before the new entry is added, so it counts only what was recovered from
    // the damaged bytes.
    if (entries) *entries = zip.Directory().Count();
    // Whatever opened must take a new file and stay readable.
    WriteFile(P("src2/new.txt"), "new entry");
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("src2/new.txt"));
    zip.CloseArchive();
    ExpectReadersAccept(P("bad.zip"));
    return -1;
  }

  // Little-endian, in place; the caller keeps at+4 within the string.
  static void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  }
  static void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
  }
};

TEST_F(ZipBadArchiveTest, EmptyAndGarbageFilesRaiseInvalidArchive) {
  // 35 is the code for bytes with nothing usable as an archive.
  EXPECT_EQ(OpenCode(""), 35) << "zero bytes";
  EXPECT_EQ(OpenCode("not an archive at all"), 35);
  std::mt19937 rng(1);
  std::string noise(200000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  EXPECT_EQ(OpenCode(noise), 35);
  // Signatures alone, nothing behind them.
  EXPECT_EQ(OpenCode(std::string("PK\x03\x04", 4) + std::string("PK\x05\x06", 4)), 35);
}

TEST_F(ZipBadArchiveTest, TruncatedArchivesOpenWithTheEntriesThatSurvive) {
  const std::string good = GoodArchive();
  // With no archive comment, size-6 is the end record's directory-offset field, the same one the
  // later tests read at end+16.
  const size_t cd = Le32(good, good.size() - 6);
  // The cuts are: one byte off the end record, the whole end record gone, inside the first
  // directory record, and exactly at the directory's start. In each case the entries are rebuilt
  // from the local headers.
  for (size_t cut : {good.size() - 1, good.size() - 22, cd + 10, cd}) {
    size_t entries = 0;
    EXPECT_EQ(OpenCode(good.substr(0, cut), &entries), -1) << "cut at " << cut;
    EXPECT_EQ(entries, 3u) << "cut at " << cut;
  }
  // Cut inside the first entry's data: nothing complete is left.
  EXPECT_EQ(OpenCode(good.substr(0, 40)), 35);
  // A header cut short.
  EXPECT_EQ(OpenCode(good.substr(0, 20)), 35);
}

TEST_F(ZipBadArchiveTest, CraftedCentralDirectoriesFallBackToTheLocalHeaders) {
  const std::string good = GoodArchive();
  // Start of the 22-byte end record, on the condition that the archive has no comment.
  const size_t end = good.size() - 22;
  const size_t cd = Le32(good, end + 16);
  struct Craft {
    const char* What;
    std::function<void(std::string&)> Change;
  } crafts[] = {
      {"huge counts", [&](std::string& b) { Put16(b, end + 8, 0xFFFE), Put16(b, end + 10, 0xFFFE); }},
      {"directory size past the end", [&](std::string& b) { Put32(b, end + 12, 0x7FFFFFFF); }},
      {"directory offset past the end", [&](std::string& b) { Put32(b, end + 16, 0xFFFFFFF0); }},
      {"name longer than the record", [&](std::string& b) { Put16(b, cd + 28, 0xFFFF); }},
      {"extra longer than the record", [&](std::string& b) { Put16(b, cd + 30, 0x8000); }},
      {"local offset past the directory", [&](std::string& b) { Put32(b, cd + 42, 0x7FFFFFFF); }},
      {"compressed size past the directory", [&](std::string& b) { Put32(b, cd + 20, 0x7FFFFFFF); }},
      {"bad header signature", [&](std::string& b) { Put32(b, cd, 0x12345678); }},
  };
  // Each craft is applied to a fresh copy of the good bytes. Each one must still open with all
  // three entries, found by scanning the local headers.
  for (auto& craft : crafts) {
    std::string bytes = good;
    craft.Change(bytes);
    size_t entries = 0;
    EXPECT_EQ(OpenCode(bytes, &entries), -1) << craft.What;
    EXPECT_EQ(entries, 3u) << craft.What;
  }
}

TEST_F(ZipBadArchiveTest, Zip64LocatorWithoutItsRecordRaises40) {
  const std::string good = GoodArchive();
  const size_t end = good.size() - 22;
  std::string locator(20, '\0');
  // The locator is put just before the end record; 8 holds the record's offset and 16 the disk
  // count.
  Put32(locator, 0, 0x07064B50);
  Put32(locator, 8, 0x7FFFFFF0);  // far past the end
  Put32(locator, 16, 1);
  std::string bytes = good.substr(0, end) + locator + good.substr(end);
  EXPECT_EQ(OpenCode(bytes), 40);
  // A locator that points at something that is not the record.
  Put32(locator, 8, 0);
  bytes = good.substr(0, end) + locator + good.substr(end);
  EXPECT_EQ(OpenCode(bytes), 40);
}

// A record of 56 bytes whose size field of 44 counts what follows its first 12 bytes. The fields
// at 24 and 32 are set to entry counts of 0x7FFFFFFFFFFFFFFF, next to a true directory size and
// offset.
TEST_F(ZipBadArchiveTest, Zip64RecordWithAbsurdCountsDoesNotAllocateByThem) {
  const std::string good = GoodArchive();
  const size_t end = good.size() - 22;
  std::string record(56, '\0');
  Put32(record, 0, 0x06064B50);
  Put32(record, 4, 44);
  for (size_t at : {24u, 32u}) {
    Put32(record, at, 0xFFFFFFFF);
    Put32(record, at + 4, 0x7FFFFFFF);
  }
  Put32(record, 40, static_cast<uint32_t>(end - Le32(good, end + 16)));
  Put32(record, 48, Le32(good, end + 16));
  std::string locator(20, '\0');
  Put32(locator, 0, 0x07064B50);
  // The record is inserted at `end`, so the locator points at it.
  Put32(locator, 8, static_cast<uint32_t>(end));
  Put32(locator, 16, 1);
  const std::string bytes = good.substr(0, end) + record + locator + good.substr(end);
  size_t entries = 0;
  EXPECT_EQ(OpenCode(bytes, &entries), -1);
  EXPECT_EQ(entries, 3u);
}

TEST_F(ZipBadArchiveTest, ArchiveCommentIsKeptAcrossAnUpdate) {
  std::string good = GoodArchive();
  const std::string comment = "kept comment";
  // The last two bytes of the end record hold the comment length. The comment must still end the
  // file after the entry is added.
  Put16(good, good.size() - 2, static_cast<uint16_t>(comment.size()));
  good += comment;
  EXPECT_EQ(OpenCode(good), -1);
  const std::string after = ReadFile(P("bad.zip"));
  EXPECT_EQ(after.substr(after.size() - comment.size()), comment);
}

}  // namespace
