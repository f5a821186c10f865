// The faults of unattended updates: a journal whose tail copy was lost is
// never taken for a finished update, the tail copy never goes to a file
// system that a reboot empties, a journal path that is a folder is named in
// the error, and a new archive is private to its user.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "archive/za_exception.h"
#include "archive/zip_archiver.h"
#include "zip_update_fixture.h"

using arkwell::archive::EZAFileError;
using arkwell::archive::EZAJournalError;
using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZABaseArchiver;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZAProgressPhase;
using arkwell::archive::TZAStorePathMode;

namespace {

class ZipJournalTest : public ZipUpdateTest {
 protected:
  void SetUp() override {
    ZipUpdateTest::SetUp();
    WriteFile(P("new/one.txt"), "the first entry, replaced");
  }

  // Runs the command-line writer on `archive`, replacing its first entry,
  // and kills it at `point`; returns whether it was killed there.
  bool ReplaceKilledAt(const std::string& point, const std::string& archive) {
    return RunKilledAt(point, archive, {P("new/one.txt")});
  }

  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }

  // Tail copies ("FC" names) in a folder.
  static std::vector<std::string> TailCopies(const std::string& folder) {
    std::vector<std::string> out;
    if (!Exists(folder)) return out;
    for (const auto& n : ListFolder(folder))
      if (n.rfind("FC", 0) == 0) out.push_back(n);
    return out;
  }
};

// A file system of its own, emptied when it is unmounted, as /run/user is
// at every reboot.
struct TmpfsMount {
  std::string Folder;
  bool Mounted = false;
  TmpfsMount(const std::string& folder, const std::string& size) : Folder(folder) {
    MakeDirs(folder);
    Mounted = RunCommand("mount -t tmpfs -o size=" + size + " tmpfs " + Quote(folder)).Status == 0;
  }
  ~TmpfsMount() {
    if (Mounted) RunCommand("umount " + Quote(Folder));
  }
};

// The update was killed while its entries were written, and its tail copy
// is gone since (the folder that held it was emptied by a reboot): the
// archive is cut, and nothing can undo the update or finish it. Every later
// update of that archive stops with the journal named, and the archive and
// the journal stay exactly as they are for the user to look at.
TEST_F(ZipJournalTest, ArmedJournalWithoutItsCopyStopsEveryUpdate) {
  const std::string before = MakeArchive(P("a.zip"));
  ASSERT_TRUE(ReplaceKilledAt("entry-written", P("a.zip")));
  const std::vector<std::string> copies = TailCopies(Root);
  ASSERT_EQ(copies.size(), 1u) << "the tail copy lies beside the archive";
  ASSERT_EQ(unlink(P(copies[0]).c_str()), 0);
  const std::string cut = ReadFile(P("a.zip"));
  const std::string journal = ReadFile(P("a.zip.journal"));
  ASSERT_NE(cut, before);
  ASSERT_FALSE(journal.empty());

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
    Tmyclass zip;
    zip.SetFileName(P("a.zip"));
    try {
      zip.OpenArchive();
      AddFile(zip, P("src/two.txt"));
      ADD_FAILURE() << "the archive was opened and updated";
    } catch (const EZAJournalError& e) {
      EXPECT_EQ(e.JournalPath(), P("a.zip.journal"));
      EXPECT_NE(std::string(e.what()).find(P("a.zip.journal")), std::string::npos) << e.what();
    }
    zip.CloseArchive();
    EXPECT_EQ(ReadFile(P("a.zip")), cut) << "the archive stays as it is";
    EXPECT_EQ(ReadFile(P("a.zip.journal")), journal) << "the journal stays as it is";
  }
}

// The journal says the update is complete before the copy goes: killed
// between the two, the archive is the updated one and the leftovers go.
TEST_F(ZipJournalTest, CommittedJournalFinishesTheUpdateAtTheNextOpen) {
  MakeArchive(P("model.zip"));
  {
    Tmyclass zip;
    zip.SetFileName(P("model.zip"));
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("new/one.txt"), kBackupSearchAttr);
    zip.CloseArchive();
  }
  const std::string updated = ReadFile(P("model.zip"));
  for (const char* point : {"journal-committed", "tail-removed"}) {
    SCOPED_TRACE(point);
    MakeArchive(P("a.zip"));
    ASSERT_TRUE(ReplaceKilledAt(point, P("a.zip"))) << "the update reached the point";
    Tmyclass zip;
    zip.SetFileName(P("a.zip"));
    zip.OpenArchive();
    zip.CloseArchive();
    EXPECT_EQ(ReadFile(P("a.zip")).size(), updated.size()) << "the update stands";
    EXPECT_TRUE(TailCopies(Root).empty());
    EXPECT_FALSE(Exists(P("a.zip.journal")));
    std::string out;
    EXPECT_TRUE(UnzipTestOk(P("a.zip"), {}, &out)) << out;
  }
}

// The archive's own folder has no room for the tail copy. A folder on a file
// system that a reboot empties never takes it, whatever the caller named:
// the update fails before the archive changes. Without a folder named, the
// copy goes to the program's private folder in the user's cache.
TEST_F(ZipJournalTest, TailCopyNeverGoesToAFileSystemEmptiedAtReboot) {
  // Noise, so that the tail of the archive is as large as the file.
  std::string noise(300000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  WriteFile(P("src/one.txt"), noise);
  const std::string before = MakeArchive(P("base.zip"));
  TmpfsMount small(P("small"), "512k");
  TmpfsMount runtime(P("runtime"), "8m");
  if (!small.Mounted || !runtime.Mounted) GTEST_SKIP() << "cannot mount a small file system here";
  WriteFile(P("small/a.zip"), before);
  // The journal fits beside the archive, no copy of the tail does.
  RunCommand("dd if=/dev/zero of=" + Quote(P("small/fill")) + " bs=4k 2>/dev/null; truncate -s -64K " +
             Quote(P("small/fill")));
  {
    Tmyclass zip;
    zip.SetFileName(P("small/a.zip"));
    zip.SetTempDir(P("runtime"));
    zip.OpenArchive();
    EXPECT_THROW(AddFile(zip, P("new/one.txt")), std::exception);
    zip.CloseArchive();
    EXPECT_EQ(ReadFile(P("small/a.zip")), before) << "the archive did not change";
    EXPECT_TRUE(TailCopies(P("runtime")).empty());
    EXPECT_FALSE(Exists(P("small/a.zip.journal")));
  }

  const char* savedCache = std::getenv("XDG_CACHE_HOME");
  const std::string saved = savedCache ? savedCache : "";
  setenv("XDG_CACHE_HOME", P("cache").c_str(), 1);
  std::vector<std::string> seen;
  mode_t folderMode = 0;
  {
    Tmyclass zip;
    zip.SetFileName(P("small/a.zip"));
    zip.OpenArchive();
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (phase != TZAProgressPhase::ppStart) return;
      seen = TailCopies(P("cache/arkwell"));
      struct stat st {};
      if (stat(P("cache/arkwell").c_str(), &st) == 0) folderMode = st.st_mode & 07777;
    };
    EXPECT_NO_THROW(AddFile(zip, P("new/one.txt")));
    zip.CloseArchive();
  }
  if (savedCache)
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(seen.size(), 1u) << "the tail copy was made in the cache folder";
  EXPECT_EQ(folderMode, 0700u);
  EXPECT_TRUE(TailCopies(P("cache/arkwell")).empty());
  std::string out;
  EXPECT_TRUE(UnzipTestOk(P("small/a.zip"), {}, &out)) << out;
}

// A folder where the journal belongs: the error names the journal, which
// is what the user has to look at, not the archive.
TEST_F(ZipJournalTest, JournalPathThatIsAFolderIsNamedInTheError) {
  const std::string before = MakeArchive(P("a.zip"));
  MakeDirs(P("a.zip.journal"));
  Tmyclass zip;
  zip.SetFileName(P("a.zip"));
  try {
    zip.OpenArchive();
    AddFile(zip, P("new/one.txt"));
    ADD_FAILURE() << "the archive was updated";
  } catch (const EZAFileError& e) {
    EXPECT_EQ(e.FilePath(), P("a.zip.journal"));
    EXPECT_NE(std::string(e.what()).find("\"" + P("a.zip.journal") + "\""), std::string::npos) << e.what();
    EXPECT_EQ(e.SystemError(), EISDIR);
  }
  zip.CloseArchive();
  EXPECT_EQ(ReadFile(P("a.zip")), before);
}

// A new archive holds the user's private files: only its owner may read it.
// An archive that exists keeps the mode its user gave it.
TEST_F(ZipJournalTest, NewArchiveIsPrivateAndAnExistingOneKeepsItsMode) {
  const mode_t savedMask = umask(022);
  MakeArchive(P("a.zip"));
  struct stat st {};
  ASSERT_EQ(stat(P("a.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(P("a.zip").c_str(), 0644), 0);
  {
    Tmyclass zip;
    zip.SetFileName(P("a.zip"));
    zip.OpenArchive();
    AddFile(zip, P("new/one.txt"));
    zip.CloseArchive();
  }
  ASSERT_EQ(stat(P("a.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  umask(savedMask);
}

}  // namespace
