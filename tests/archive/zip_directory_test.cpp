// The directory keeps every entry in a compact form: nothing of an entry may
// be lost on the way in and out, and the name index must find each name,
// whatever its case, length or bytes, through deletions and renames.

#include <map>
#include <set>
#include <unordered_map>

#include "archive/directory/dir_item.h"
#include "archive/zip_archiver.h"
#include "text/utf.h"
#include "zip_test_support.h"

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::kMarker32;
using arkwell::archive::kMethodDeflated;
using arkwell::archive::TDirItem;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZADirArray;
using arkwell::archive::TZAHashedStringList;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZAStorePathMode;
using arkwell::text::LowerUtf8;
namespace za_attr = arkwell::archive::za_attr;

namespace {

// A trailing slash gives folder attributes; the empty check comes first so back() is never called
// on an empty name. The CRC comes from the name and the offset is the name length times 1000, e.g.
// 5000 for "c.txt", so entries with different names mostly carry different values and a mix-up
// between them shows.
TDirItem Entry(const std::string& name, const std::string& source = {}) {
  TDirItem item;
  item.StoredName = name;
  item.SourcePath = source;
  item.CentralDir.ExternalAttributes =
      !name.empty() && name.back() == '/' ? za_attr::Directory : za_attr::Archive;
  item.CentralDir.Crc32 = CrcOf(name);
  item.CentralDir.LocalHeaderOffset = static_cast<uint32_t>(name.size() * 1000);
  item.LocalHeaderOffset64 = name.size() * 1000;
  item.ToProcess = true;
  return item;
}

// The central record is compared in its encoded bytes, and every field kept outside it is compared
// one by one under the case's label.
void ExpectSame(const TDirItem& got, const TDirItem& want, const std::string& label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(got.CentralDir.Encode(), want.CentralDir.Encode());
  EXPECT_EQ(got.StoredName, want.StoredName);
  EXPECT_EQ(got.Comment, want.Comment);
  ASSERT_EQ(got.ExtraFields.size(), want.ExtraFields.size());
  for (size_t i = 0; i < got.ExtraFields.size(); ++i) {
    EXPECT_EQ(got.ExtraFields[i].Id, want.ExtraFields[i].Id);
    EXPECT_EQ(got.ExtraFields[i].Data, want.ExtraFields[i].Data);
  }
  EXPECT_EQ(got.Zip64, want.Zip64);
  EXPECT_EQ(got.UncompressedSize64, want.UncompressedSize64);
  EXPECT_EQ(got.CompressedSize64, want.CompressedSize64);
  EXPECT_EQ(got.LocalHeaderOffset64, want.LocalHeaderOffset64);
  EXPECT_EQ(got.DiskNumberStart32, want.DiskNumberStart32);
  EXPECT_EQ(got.ToProcess, want.ToProcess);
  EXPECT_EQ(got.Password, want.Password);
  EXPECT_EQ(got.SourcePath, want.SourcePath);
  EXPECT_EQ(got.RequestedMethod, want.RequestedMethod);
  EXPECT_EQ(got.CompressionMode, want.CompressionMode);
  EXPECT_EQ(got.Operation, want.Operation);
  EXPECT_EQ(got.HasRawName, want.HasRawName);
  EXPECT_EQ(got.RawName, want.RawName);
  EXPECT_EQ(got.FixedNameBytes, want.FixedNameBytes);
}

// Each case sets fields that the others leave at their defaults, so a field lost on the way in or
// out fails at least one case.
std::vector<std::pair<std::string, TDirItem>> FieldCases() {
  std::vector<std::pair<std::string, TDirItem>> cases;
  cases.emplace_back("plain file", Entry("home/u/a.txt", "/home/u/a.txt"));
  cases.back().second.Password = "secret";
  cases.emplace_back("folder", Entry("home/u/Docs/", "/home/u/Docs"));
  cases.emplace_back("renamed on the way in", Entry("home/u/b.txt", "/home/u/original.txt"));
  cases.emplace_back("bare name", Entry("c.txt", "/far/away/c.txt"));
  cases.emplace_back("relative source", Entry("d.txt", "d.txt"));
  cases.emplace_back("read from an archive", Entry("Отчёт.txt"));
  cases.back().second.HasRawName = true;
  // The raw bytes differ from StoredName, as for a name read from an archive, and the entry is not
  // marked for processing.
  cases.back().second.RawName = "\x8e\xe2\xe7\xf1\xe2.txt";
  cases.back().second.ToProcess = false;
  // HasRawName must survive even when the raw bytes equal the stored name.
  cases.emplace_back("raw bytes equal to the name", Entry("plain.txt"));
  cases.back().second.HasRawName = true;
  cases.back().second.RawName = "plain.txt";
  cases.emplace_back("bytes that are no UTF-8", Entry("\xd0\xaf\xd1\x8f.txt", "/x/\xff\xfe.txt"));
  // The name bytes are kept apart from the source path, whose bytes are not valid UTF-8.
  cases.back().second.FixedNameBytes = "\xff\xfe.txt";
  {
    TDirItem item = Entry("with comment and extras.txt", "/s/with comment and extras.txt");
    item.Comment = "note";
    item.ExtraFields = {{0x5455, std::string("\x01\x02\x03\x04\x05", 5)}, {0x7875, std::string()}};
    item.Password = "other password";
    cases.emplace_back("rare fields", item);
  }
  {
    TDirItem item = Entry("big.bin", "/s/big.bin");
    item.Zip64 = true;
    item.CentralDir.UncompressedSize = kMarker32;
    item.CentralDir.CompressedSize = kMarker32;
    item.CentralDir.LocalHeaderOffset = kMarker32;
    // 5, 4 and 6 GiB exceed 32 bits, so only the 64-bit fields hold them while the 32-bit fields
    // hold kMarker32.
    item.UncompressedSize64 = 5ull << 30;
    item.CompressedSize64 = 4ull << 30;
    item.LocalHeaderOffset64 = 6ull << 30;
    item.DiskNumberStart32 = 7;
    item.CompressionMode = 6;
    item.RequestedMethod = kMethodDeflated;
    item.Operation = TZAProcessOperation::poUpdate;
    cases.emplace_back("Zip64 sizes", item);
  }
  // 70000 bytes is more than the 65535 that a 16-bit name length field of the ZIP format can hold.
  cases.emplace_back("long name", Entry(std::string(70000, 'n'), "/s/" + std::string(70000, 'n')));
  cases.emplace_back("empty name", Entry(""));
  return cases;
}

TEST(ZipDirectory, EveryFieldComesBackAsItWentIn) {
  TZADirArray dir;
  const auto cases = FieldCases();
  for (const auto& [label, item] : cases) dir.Add(item);
  ASSERT_EQ(dir.Count(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ExpectSame(dir.Get(i), cases[i].second, cases[i].first);
    EXPECT_EQ(dir.StoredName(i), cases[i].second.StoredName);
    EXPECT_EQ(dir.LocalOffset(i), cases[i].second.LocalOffset());
    EXPECT_EQ(dir.CompressedSize(i), cases[i].second.CompressedSize());
    EXPECT_EQ(dir.ExtraFieldsLength(i), cases[i].second.ExtraFieldsLength());
  }
  // Overwritten in reverse order, every entry takes the other's fields,
  // rare ones dropped where the new entry has none.
  for (size_t i = 0; i < cases.size(); ++i) dir.Set(i, cases[cases.size() - 1 - i].second);
  // Setting the cases in reverse order puts, for example, the empty-name case first and the plain
  // file last.
  for (size_t i = 0; i < cases.size(); ++i)
    ExpectSame(dir.Get(i), cases[cases.size() - 1 - i].second,
               "set: " + cases[cases.size() - 1 - i].first);
  // A copy (the transaction's snapshot) stays as it was.
  const TZADirArray copy = dir;
  // The copy has its own entries and index: renaming entry 0 of dir leaves the copy's name
  // unchanged and its index blind to the new name.
  dir.Set(0, Entry("changed.txt", "/s/changed.txt"));
  EXPECT_EQ(copy.Get(0).StoredName, cases.back().second.StoredName);
  EXPECT_EQ(copy.Find("changed.txt"), -1);
  EXPECT_EQ(dir.Find("changed.txt"), 0);
}

// The loop has no bound and runs until two lowercased names share a 32-bit hash, which with
// random-looking hashes comes after some tens of thousands of names.
TEST(ZipDirectory, NamesWhoseHashesCollideAreToldApart) {
  // Two different names with the index's hash in common, found by trying.
  std::unordered_map<uint32_t, std::string> seen;
  std::string first, second;
  for (int i = 0; second.empty(); ++i) {
    const std::string name = "docs/file" + std::to_string(i) + ".txt";
    const auto [it, fresh] = seen.emplace(TZAHashedStringList::HashOf(LowerUtf8(name)), name);
    if (!fresh) {
      first = it->second;
      second = name;
    }
  }
  // A different name sits between the colliding pair, so the deletion of index 1 must shift the
  // second name's position from 2 to 1 in the index.
  TZADirArray dir;
  dir.Add(Entry(first));
  dir.Add(Entry("other.txt"));
  dir.Add(Entry(second));
  EXPECT_EQ(dir.Find(first), 0) << first;
  EXPECT_EQ(dir.Find(second), 2) << second;
  EXPECT_EQ(dir.FindAll(second), std::vector<size_t>{2});
  EXPECT_EQ(dir.FindExact(first), 0);
  dir.Delete(1);
  EXPECT_EQ(dir.Find(second), 1) << "the index follows the deletion";
}

TEST(ZipDirectory, LookupsIgnoreLetterCaseAndPreferTheExactName) {
  TZADirArray dir;
  for (const char* name : {"Docs/Report.TXT", "docs/report.txt", "ОТЧЁТ.doc", "Folder/"})
    dir.Add(Entry(name));
  struct Case {
    const char* Name;
    long Find;
    long Exact;
    std::vector<size_t> All;
  };
  // A case-insensitive match is enough for Find, but an exact match wins: "docs/report.txt" finds
  // 1, not 0. FindExact wants the same bytes, and FindAll lists every match in order. Case folding
  // covers Cyrillic; a missing trailing slash or an added trailing space finds nothing.
  const Case cases[] = {
      {"DOCS/REPORT.TXT", 0, -1, {0, 1}},
      {"docs/report.txt", 1, 1, {0, 1}},
      {"Docs/Report.TXT", 0, 0, {0, 1}},
      {"отчёт.DOC", 2, -1, {2}},
      {"folder/", 3, -1, {3}},
      {"folder", -1, -1, {}},
      {"Docs/Report.TXT ", -1, -1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dir.Find(c.Name), c.Find) << c.Name;
    EXPECT_EQ(dir.FindExact(c.Name), c.Exact) << c.Name;
    EXPECT_EQ(dir.FindAll(c.Name), c.All) << c.Name;
  }
}

TEST(ZipDirectory, ManyEntriesStayFoundThroughDeletionsAndRenames) {
  constexpr size_t kCount = 70000;
  TZADirArray dir;
  for (size_t i = 0; i < kCount; ++i)
    dir.Add(Entry("folder" + std::to_string(i % 200) + "/file" + std::to_string(i) + ".txt",
                  "/src/folder" + std::to_string(i % 200) + "/file" + std::to_string(i) + ".txt"));
  // After deleting index 100, later entries move down one, so index 200 holds what was file201,
  // stored as "folder1/file201.txt" because 201 % 200 is 1; Set then renames that entry.
  dir.Delete(100);
  dir.Set(200, Entry("renamed.txt", "/src/renamed.txt"));
  EXPECT_EQ(dir.Find("folder100/file100.txt"), -1);
  EXPECT_EQ(dir.Find("RENAMED.TXT"), 200);
  EXPECT_EQ(dir.Find("folder1/file201.txt"), -1) << "the old name of the renamed entry";
  // Each remaining entry must be found at its own index by its own name and keep its matching
  // source path; the renamed entry at 200 has a different source path and is left out of the path
  // check.
  size_t misplaced = 0;
  for (size_t i = 0; i < dir.Count(); ++i) {
    if (dir.Find(dir.StoredName(i)) != static_cast<long>(i)) ++misplaced;
    if (i != 200 && dir.Get(i).SourcePath != "/src/" + std::string(dir.StoredName(i))) ++misplaced;
  }
  EXPECT_EQ(misplaced, 0u);
}

class ZipDirectoryArchiveTest : public ZipTestFolder {};

// Long, foreign and case-twin names with a password, created and then
// updated: the update finds every entry again, reads each file through the
// path it rebuilt, and the readers accept the result.
TEST_F(ZipDirectoryArchiveTest, UpdateFindsLongForeignAndCaseTwinNamesAgain) {
  // 255 bytes, as long as a file name may be; stored under "sub/" it needs
  // more than the 254 bytes of a UTF-8 name and is cut.
  const std::string longName = std::string(245, 'x') + "写真.txt";
  // Case.txt and case.txt differ only in letter case and must stay two entries; one name's bytes
  // are not UTF-8.
  const std::map<std::string, std::string> files = {
      {"src/sub/" + longName, "long"}, {"src/\xff\xfe name.txt", "not UTF-8"},
      {"src/写真.txt", "photo"},       {"src/Case.txt", "upper"},
      {"src/case.txt", "lower"},       {"src/sub/Отчёт.txt", "report"},
  };
  for (const auto& [path, content] : files) WriteFile(P(path), content);
  const std::string path = P("out.zip");
  // The second run rewrites every file and updates the same archive, so each entry must be found
  // and replaced, not added; the count stays at the six files plus the sub folder.
  for (int run = 0; run < 2; ++run) {
    if (run == 1)
      for (const auto& [file, content] : files) WriteFile(P(file), content + " again");
    Tmyclass zip;
    zip.SetFileName(path);
    zip.SetPassword("secret");
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(P("src"));
    zip.AddFiles("*.*", kBackupSearchAttr);
    EXPECT_EQ(zip.Directory().Count(), files.size() + 1)
        << "run " << run << ": the files and one folder";
    zip.CloseArchive();
    const std::vector<PyEntry> entries = PythonRead(path, "secret");
    ASSERT_EQ(entries.size(), files.size() + 1);
    // Contents are matched by CRC in multisets rather than by name, since a stored name may be cut
    // or re-encoded; folders, whose names end in a slash, are left out.
    std::multiset<uint32_t> want, got;
    for (const auto& [file, content] : files)
      want.insert(CrcOf(run == 1 ? content + " again" : content));
    for (const auto& e : entries)
      if (e.Name.back() != '/') got.insert(e.DataCrc);
    EXPECT_EQ(got, want) << "run " << run;
    std::string out;
    EXPECT_TRUE(UnzipTestOk(path, "secret", &out)) << out;
  }
}

}  // namespace
