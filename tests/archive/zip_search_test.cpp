// What AddFiles selects and how the entries are named, read back by the
// independent readers.

#include <unistd.h>

#include <ctime>

#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::EZAException;
using arkwell::archive::EZAFileError;
using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZASpanningMode;
using arkwell::archive::TZAStorePathMode;

namespace {

// SetUp builds the same Data tree for every test: plain, dot-named and nested files, an empty
// folder, and a folder called notes.txt that the masks treat like a file name.
class ZipSearchTest : public ZipTestFolder {
 protected:
  void SetUp() override {
    ZipTestFolder::SetUp();
    WriteFile(P("Data/a.txt"), "a");
    WriteFile(P("Data/b.doc"), "bb");
    WriteFile(P("Data/.hidden"), "h");
    WriteFile(P("Data/Sub/c.txt"), "ccc");
    WriteFile(P("Data/Sub/Deep/d.txt"), "dddd");
    WriteFile(P("Data/notes.txt/inner.txt"), "folder named like a file");
    MakeDirs(P("Data/Empty"));
  }

  // Python's infolist returns entries in central directory order, so comparing these vectors
  // checks the order of adding as well as the names.
  std::vector<std::string> Names(const std::string& archive) {
    std::vector<std::string> names;
    for (const auto& e : PythonRead(archive)) names.push_back(e.Name);
    return names;
  }

  // As a backup run adds a folder entry: full paths, one AddFiles per mask.
  void AddFolderEntry(Tmyclass& zip, const std::string& folder, const std::vector<std::string>& masks) {
    for (const auto& mask : masks) {
      // StorePath and the base folder are set again before every mask; both stay set on zip
      // afterwards, and later AddFiles calls in the same test inherit them.
      zip.Options.StorePath = TZAStorePathMode::spFullPath;
      zip.SetBaseDir(folder);
      zip.AddFiles(mask, kBackupSearchAttr);
    }
  }

  // Full-path entries carry the folder's absolute path without its leading slash; for a Root of
  // /tmp/x the prefix is tmp/x/.
  std::string Prefix() const { return Root.substr(1) + "/"; }
};

// Order within each folder: files come first, then each subfolder's entry followed by its
// contents, depth first; names go in byte order, so .hidden comes before a.txt and Empty and Sub
// come before notes.txt.
TEST_F(ZipSearchTest, AllFilesOfAFolderWithSubfoldersInSearchOrder) {
  Tmyclass zip;
  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  AddFolderEntry(zip, P("Data"), {"*.*"});
  zip.CloseArchive();
  const std::string d = Prefix() + "Data/";
  const std::vector<std::string> expected = {
      d + ".hidden",  d + "a.txt",         d + "b.doc",         d + "Empty/",
      d + "Sub/",     d + "Sub/c.txt",     d + "Sub/Deep/",     d + "Sub/Deep/d.txt",
      d + "notes.txt/", d + "notes.txt/inner.txt"};
  EXPECT_EQ(Names(P("out.zip")), expected);
  ExpectReadersAccept(P("out.zip"));
  const auto entries = ByName(PythonRead(P("out.zip")));
  // 0x02 is the DOS hidden bit in the low byte of external_attr; a name starting with a dot gets
  // it.
  EXPECT_EQ(entries.at(d + ".hidden").ExternalAttr & 0x02u, 0x02u) << "hidden attribute";
  EXPECT_EQ(entries.at(d + "Sub/Deep/d.txt").DataCrc, FileCrc(P("Data/Sub/Deep/d.txt")));
}

// Folders whose names miss the mask (Empty, Sub, Deep) get no entry of their own, yet the search
// still goes into them for matching files.
TEST_F(ZipSearchTest, ExtensionMaskTakesMatchingFilesAtEveryDepthAndNoFolders) {
  Tmyclass zip;
  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  AddFolderEntry(zip, P("Data"), {"*.txt"});
  zip.CloseArchive();
  const std::string d = Prefix() + "Data/";
  // A subfolder whose own name ends in .txt is stored and searched with the mask.
  const std::vector<std::string> expected = {d + "a.txt", d + "Sub/c.txt", d + "Sub/Deep/d.txt", d + "notes.txt/",
                                             d + "notes.txt/inner.txt"};
  EXPECT_EQ(Names(P("out.zip")), expected);
}

TEST_F(ZipSearchTest, TwoMasksAddTheirExtensions) {
  Tmyclass zip;
  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  AddFolderEntry(zip, P("Data/Sub"), {"*.doc", "*.txt"});
  zip.CloseArchive();
  const std::string d = Prefix() + "Data/Sub/";
  // b.doc lies in Data, not in Data/Sub, so *.doc adds nothing here and only the *.txt matches
  // remain.
  EXPECT_EQ(Names(P("out.zip")), (std::vector<std::string>{d + "c.txt", d + "Deep/d.txt"}));
}

// Neither a missing file nor a missing folder adds an entry or throws; the 22 bytes are a ZIP
// holding only the end-of-central-directory record, with no comment.
TEST_F(ZipSearchTest, MissingSourcesAddNothingAndRaiseNothing) {
  Tmyclass zip;
  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  EXPECT_NO_THROW(zip.AddFiles(P("Data/missing.txt")));
  AddFolderEntry(zip, P("NoSuchFolder"), {"*.*"});
  EXPECT_EQ(zip.Directory().Count(), 0u);
  zip.CloseArchive();
  EXPECT_EQ(ReadFile(P("out.zip")).size(), 22u);
}

TEST_F(ZipSearchTest, ArchiveInsideTheBackedUpFolderIsNotAddedToItself) {
  Tmyclass zip;
  zip.SetFileName(P("Data/Sub/self.zip"));
  zip.OpenArchive();
  AddFolderEntry(zip, P("Data/Sub"), {"*.*"});
  // On the second pass self.zip exists on disk inside the searched folder and must still be
  // skipped.
  AddFolderEntry(zip, P("Data/Sub"), {"*.*"});  // the file exists now
  zip.CloseArchive();
  for (const auto& n : Names(P("Data/Sub/self.zip"))) EXPECT_EQ(n.find("self.zip"), std::string::npos) << n;
  ExpectReadersAccept(P("Data/Sub/self.zip"));
}

TEST_F(ZipSearchTest, TrailingSeparatorOfTheFolderChangesNothing) {
  // Each pass writes its own archive; the two listings must match even though one folder string
  // ends in a slash.
  for (const std::string& folder : {P("Data/Sub"), P("Data/Sub/")}) {
    const std::string archive = P(folder.back() == '/' ? "with.zip" : "without.zip");
    Tmyclass zip;
    zip.SetFileName(archive);
    zip.OpenArchive();
    AddFolderEntry(zip, folder, {"*.*"});
    zip.CloseArchive();
  }
  EXPECT_EQ(Names(P("with.zip")), Names(P("without.zip")));
}

// Two separate AddFiles calls with names that differ only in case: the second call replaces the
// data of the first entry, but the stored name stays as it was first added.
TEST_F(ZipSearchTest, SameNameIgnoringCaseReplacesAndKeepsTheFirstName) {
  WriteFile(P("Docs/a.txt"), "first");
  WriteFile(P("Other/A.TXT"), "second version");
  Tmyclass zip;
  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("Docs/a.txt"));
  zip.AddFiles(P("Other/A.TXT"));
  zip.CloseArchive();
  const auto entries = PythonRead(P("out.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "a.txt");
  EXPECT_EQ(entries[0].DataCrc, CrcOf("second version"));
}

// Unlike separate calls, a single search keeps both README and readme as separate entries.
TEST_F(ZipSearchTest, FilesDifferingOnlyInCaseInOneSearchAreBothKept) {
  WriteFile(P("Case/README"), "upper");
  WriteFile(P("Case/readme"), "lower");
  Tmyclass zip;
  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  AddFolderEntry(zip, P("Case"), {"*.*"});
  zip.CloseArchive();
  const auto entries = ByName(PythonRead(P("out.zip")));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at(Prefix() + "Case/README").DataCrc, CrcOf("upper"));
  EXPECT_EQ(entries.at(Prefix() + "Case/readme").DataCrc, CrcOf("lower"));
}

// The second run opens the existing task.zip: c.txt is replaced, new.txt is appended, and Deep/
// and Deep/d.txt stay although d.txt was deleted, giving 4 entries.
TEST_F(ZipSearchTest, SecondRunReplacesAppendsAndKeepsVanishedEntries) {
  auto run = [&]() {
    Tmyclass zip;
    zip.SetFileName(P("task.zip"));
    zip.OpenArchive();
    AddFolderEntry(zip, P("Data/Sub"), {"*.*"});
    zip.CloseArchive();
  };
  run();
  WriteFile(P("Data/Sub/c.txt"), "changed content");
  WriteFile(P("Data/Sub/new.txt"), "new");
  ASSERT_EQ(unlink(P("Data/Sub/Deep/d.txt").c_str()), 0);
  run();
  const std::string d = Prefix() + "Data/Sub/";
  const auto entries = ByName(PythonRead(P("task.zip")));
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.at(d + "c.txt").DataCrc, CrcOf("changed content"));
  EXPECT_EQ(entries.at(d + "new.txt").DataCrc, CrcOf("new"));
  EXPECT_EQ(entries.at(d + "Deep/d.txt").DataCrc, CrcOf("dddd")) << "entry of a deleted file stays";
  EXPECT_EQ(entries.count(d + "Deep/"), 1u);
  ExpectReadersAccept(P("task.zip"));
}

TEST_F(ZipSearchTest, FileBefore1980GetsTheCurrentTime) {
  WriteFile(P("old/ancient.txt"), "old");
  // 86400 * 365 seconds after the epoch falls in 1971, before the 1980 start of the DOS date
  // range.
  SetModifyTime(P("old/ancient.txt"), 86400 * 365);  // 1971
  Tmyclass zip;
  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(P("old/ancient.txt"));
  ASSERT_EQ(zip.Directory().Count(), 1u);
  // A DOS date keeps the years since 1980 in its top seven bits, so >> 9 extracts them.
  const int year = 1980 + (zip.Directory()[0].CentralDir.DosDate >> 9);
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  EXPECT_EQ(year, local.tm_year + 1900);
}

TEST_F(ZipSearchTest, LevelsModesMethodsAndNoCompressionMasks) {
  Tmyclass zip;
  EXPECT_EQ(zip.CompressionLevel(), TZACompressionLevel::clFastest);
  EXPECT_EQ(zip.CompressionMode(), 1);
  EXPECT_EQ(zip.ReadBlockSize(), 524288u);
  const struct {
    TZACompressionLevel Level;
    int Mode;
    size_t Block;
  } table[] = {{TZACompressionLevel::clNone, 0, 1048576},
               {TZACompressionLevel::clFastest, 1, 524288},
               {TZACompressionLevel::clNormal, 6, 1048576},
               {TZACompressionLevel::clMax, 9, 1572864}};
  for (const auto& row : table) {
    zip.SetCompressionLevel(row.Level);
    EXPECT_EQ(zip.CompressionMode(), row.Mode);
    EXPECT_EQ(zip.ReadBlockSize(), row.Block);
  }
  zip.SetCompressionMode(3);
  EXPECT_EQ(zip.CompressionLevel(), TZACompressionLevel::clFastest);
  zip.SetCompressionMode(4);
  EXPECT_EQ(zip.CompressionLevel(), TZACompressionLevel::clNormal);
  EXPECT_EQ(zip.ReadBlockSize(), 1048576u);
  try {
    // Mode 10 throws, and the checks below show that the level and mode keep their previous
    // values, clNormal and 4.
    zip.SetCompressionMode(10);
    FAIL() << "mode 10 accepted";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError(), 5);
  }
  EXPECT_EQ(zip.CompressionLevel(), TZACompressionLevel::clNormal);
  EXPECT_EQ(zip.CompressionMode(), 4);

  zip.SetFileName(P("out.zip"));
  zip.OpenArchive();
  // The masks and the level apply to files added after they are set: b.doc matches *.doc and is
  // stored (method 0) even at clNormal, a.txt is deflated (8), and c.txt is stored under clNone.
  zip.NoCompressionMasks = {"*.doc"};
  zip.SetCompressionLevel(TZACompressionLevel::clNormal);
  AddFolderEntry(zip, P("Data"), {"a.txt", "b.doc"});
  zip.SetCompressionLevel(TZACompressionLevel::clNone);
  AddFolderEntry(zip, P("Data/Sub"), {"c.txt"});
  zip.CloseArchive();
  const auto entries = ByName(PythonRead(P("out.zip")));
  EXPECT_EQ(entries.at(Prefix() + "Data/a.txt").Method, 8u);
  EXPECT_EQ(entries.at(Prefix() + "Data/b.doc").Method, 0u);
  EXPECT_EQ(entries.at(Prefix() + "Data/Sub/c.txt").Method, 0u);
}

// The failures are told apart by NativeError or by the exception type: adding before opening, a
// name ending in a slash, a missing parent folder, an existing folder, and spanning on an open
// archive.
TEST_F(ZipSearchTest, OpenAndAddErrors) {
  Tmyclass zip;
  try {
    zip.AddFiles("*.*");
    FAIL();
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError(), 13);
  }
  zip.SetFileName(P("folder/"));
  try {
    zip.OpenArchive();
    FAIL();
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError(), 9);
  }
  zip.SetFileName(P("no/such/dir/x.zip"));
  try {
    zip.OpenArchive();
    FAIL();
  } catch (const EZAFileError& e) {
    // rfind with position 0 returns 0 only if what() begins with the message.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + P("no/such/dir/x.zip") + "\". ", 0), 0u)
        << e.what();
  }
  zip.SetFileName(P("Data"));
  EXPECT_THROW(zip.OpenArchive(), EZAFileError) << "a folder is no archive";
  // A failed open leaves the archive inactive.
  EXPECT_FALSE(zip.Active());
  zip.SetFileName(P("x.zip"));
  zip.OpenArchive();
  EXPECT_THROW(zip.SetSpanningMode(TZASpanningMode::smSpanning), std::runtime_error);
}

}  // namespace
