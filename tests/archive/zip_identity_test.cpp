// What a search takes as the same file or folder: the archive by device and
// inode whatever the path, each folder entered once however links lead back
// to it, and stored names that read back exactly as they were formed, so that
// running a task again finds every entry it wrote before.

#include <unistd.h>

#include <algorithm>

#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZAStorePathMode;

namespace {

class ZipIdentityTest : public ZipTestFolder {
 protected:
  // A backup run's folder entry: full paths, all files.
  void RunFolderTask(const std::string& archive, const std::string& folder) {
    Tmyclass zip;
    zip.SetFileName(archive);
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spFullPath;
    zip.SetBaseDir(folder);
    zip.AddFiles("*.*", kBackupSearchAttr);
    zip.CloseArchive();
  }

  // Names relative to the test folder, sorted; every reader must accept the archive.
  std::vector<std::string> Entries(const std::string& archive) {
    std::vector<std::string> names;
    const std::string prefix = Root.substr(1) + "/";
    for (const auto& e : PythonRead(archive)) {
      EXPECT_EQ(e.Crc, e.DataCrc) << e.Name;
      names.push_back(e.Name.starts_with(prefix) ? e.Name.substr(prefix.size()) : e.Name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The archive lies in the folder being backed up and is opened through a
// link to that folder; beside it a user file whose name differs only in
// letter case; links lead back to the folder itself and to its parent.
TEST_F(ZipIdentityTest, ArchiveIsLeftOutByIdentityAndLinksBackUpTheTreeAreNotFollowed) {
  WriteFile(P("Data/a.txt"), "a");
  WriteFile(P("Data/backup.ZIP"), "the user's own file");
  WriteFile(P("Data/Sub/b.txt"), "b");
  ASSERT_EQ(symlink(P("Data").c_str(), P("Data/Sub/up").c_str()), 0);
  ASSERT_EQ(symlink("..", P("Data/Sub/parent").c_str()), 0);
  ASSERT_EQ(symlink(".", P("Data/Sub/self").c_str()), 0);
  ASSERT_EQ(symlink(P("Data").c_str(), P("Alias").c_str()), 0);
  const std::vector<std::string> expected = {"Data/Sub/", "Data/Sub/b.txt", "Data/a.txt", "Data/backup.ZIP"};
  for (int run = 0; run < 2; ++run) RunFolderTask(P("Alias/Backup.zip"), P("Data"));
  EXPECT_EQ(Entries(P("Data/Backup.zip")), expected);
  ExpectReadersAccept(P("Data/Backup.zip"));
}

// Three runs give the entries of one: a name that is not UTF-8, and names
// beyond the 254 bytes a UTF-8 name may hold (two that differ only at their
// end, and a folder).
TEST_F(ZipIdentityTest, NamesReadBackAsFormedSoARunFindsItsEntriesAgain) {
  std::string longFolder;
  for (int i = 0; i < 80; ++i) longFolder += "\xE5\x86\x99";  // 80 CJK characters, 240 bytes
  WriteFile(P("Data/caf\xE9.txt"), "latin-1 name");
  WriteFile(P("Data/" + longFolder + "/\xE5\x86\x99-one.txt"), "one");
  WriteFile(P("Data/" + longFolder + "/\xE5\x86\x99-two.txt"), "two");
  RunFolderTask(P("t.zip"), P("Data"));
  const std::vector<std::string> once = Entries(P("t.zip"));
  ASSERT_EQ(once.size(), 4u) << "two files, a folder, and the Latin-1 name: nothing merged";
  EXPECT_EQ(std::count_if(once.begin(), once.end(), [](const std::string& n) { return n.back() == '/'; }), 1)
      << "the folder keeps its \"/\"";
  for (const auto& e : PythonRead(P("t.zip"))) {
    if (e.Name.find("caf") != std::string::npos) {
      EXPECT_EQ(e.Flags & 0x800, 0u) << "raw bytes, no UTF-8 flag";
    }
  }
  RunFolderTask(P("t.zip"), P("Data"));
  RunFolderTask(P("t.zip"), P("Data"));
  EXPECT_EQ(Entries(P("t.zip")), once);
  ExpectReadersAccept(P("t.zip"));
}

}  // namespace
