// Version archives: what an update replaces or takes out is kept, exactly as
// it was stored, in a version archive that any reader opens with the
// password, written in the update's own transaction; a kill at any point of
// it leaves both archives as they were, or both complete.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "archive/versions/version_archive.h"
#include "archive/versions/version_points.h"
#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::ReadAddedNames;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZipReader;
using arkwell::archive::TZAStorePathMode;

namespace {

constexpr int64_t kOld = 1'600'000'000;
const std::string kPassword = "s3cret";

// Each entry's bytes as stored: local header, name, extra field and data.
std::map<std::string, std::string> StoredEntries(const std::string& zip) {
  std::map<std::string, std::string> out;
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) {
    ADD_FAILURE() << "no end record";
    return out;
  }
  size_t at = Le32(zip, end + 16);
  for (uint16_t n = Le16(zip, end + 10); n > 0; --n) {
    const uint16_t nameLength = Le16(zip, at + 28), extraLength = Le16(zip, at + 30), comment = Le16(zip, at + 32);
    const std::string name = zip.substr(at + 46, nameLength);
    const size_t local = Le32(zip, at + 42);
    const size_t span = 30 + Le16(zip, local + 26) + Le16(zip, local + 28) + Le32(zip, at + 20);
    out[name] = zip.substr(local, span);
    at += 46 + nameLength + extraLength + comment;
  }
  return out;
}

class ZipVersionsTest : public ZipTestFolder {
 protected:
  void SetUp() override {
    ZipTestFolder::SetUp();
    Put("src/keep.txt", std::string(5000, 'k'), kOld);
    Put("src/edit.txt", "edit me, first", kOld);
    Put("src/gone.txt", "deleted before the second run", kOld);
    Put("src/sub/inner", "a file without an extension", kOld);
    SetModifyTime(P("src/sub"), kOld);
    MakeDirs(P("a.versions"));
  }

  void Put(const std::string& relative, const std::string& content, int64_t when) {
    MakeDirs(P(relative).substr(0, P(relative).rfind('/')));
    WriteFile(P(relative), content);
    SetModifyTime(P(relative), when);
  }

  std::string Version(int n) const { return P("a.versions/2026-01-0" + std::to_string(n) + " 10-00-00.zip"); }

  void Run(int n) {
    Tmyclass zip;
    zip.SetFileName(P("a.zip"));
    zip.SetPassword(kPassword);
    zip.SetIncremental(true);
    zip.SetVersionArchive(Version(n));
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(P("src"));
    zip.AddFiles("*.*");
    zip.CloseArchive();
  }

  // Between the first and the second run: an edit, a deletion, an addition.
  void Change() {
    Put("src/edit.txt", "edit me, second and longer", kOld + 100);
    ASSERT_EQ(::unlink(P("src/gone.txt").c_str()), 0);
    Put("src/new.txt", "added for the second run", kOld + 100);
  }

  static std::vector<std::string> Added(const std::string& version) {
    const TZipReader reader(version);
    const auto added = ReadAddedNames(reader);
    if (!added) {
      ADD_FAILURE() << version << " has no record";
      return {};
    }
    EXPECT_EQ(added->Record, reader.Entries().size() - 1);
    auto names = added->Names;
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ZipVersionsTest, ReplacedAndDeletedEntriesAreKeptAsStoredWithTheAddedNames) {
  Run(1);
  // The first run adds everything: its version archive is the record alone.
  ASSERT_EQ(ListFolder(P("a.versions")), std::vector<std::string>{"2026-01-01 10-00-00.zip"});
  EXPECT_EQ(Added(Version(1)), (std::vector<std::string>{"edit.txt", "gone.txt", "keep.txt", "sub/", "sub/inner"}));
  ExpectReadersAccept(Version(1), kPassword);

  const auto before = StoredEntries(ReadFile(P("a.zip")));
  Change();
  Run(2);
  const std::string version = ReadFile(Version(2));
  const auto kept = StoredEntries(version);
  // Byte for byte what the archive held: no new compression, the same cipher bytes.
  EXPECT_EQ(kept.at("edit.txt"), before.at("edit.txt"));
  EXPECT_EQ(kept.at("gone.txt"), before.at("gone.txt"));
  EXPECT_EQ(kept.size(), 3u) << "edit.txt, gone.txt and the record";
  EXPECT_EQ(Added(Version(2)), std::vector<std::string>{"new.txt"});
  std::string output;
  EXPECT_TRUE(UnzipTestOk(Version(2), kPassword, &output)) << output;
  const auto old = ByName(PythonRead(Version(2), kPassword));
  EXPECT_EQ(old.at("edit.txt").DataCrc, CrcOf("edit me, first"));
  EXPECT_EQ(old.at("gone.txt").DataCrc, CrcOf("deleted before the second run"));

  // The current archive: the deleted file is gone, the rest as now.
  const auto now = ByName(PythonRead(P("a.zip"), kPassword));
  EXPECT_EQ(now.count("gone.txt"), 0u);
  EXPECT_EQ(now.at("edit.txt").DataCrc, CrcOf("edit me, second and longer"));
  EXPECT_EQ(now.at("new.txt").DataCrc, CrcOf("added for the second run"));
  EXPECT_EQ(StoredEntries(ReadFile(P("a.zip"))).at("keep.txt"), before.at("keep.txt")) << "carried over as it was";
  ExpectReadersAccept(P("a.zip"), kPassword);

  // Nothing changed: no version archive at all.
  Run(3);
  EXPECT_EQ(ListFolder(P("a.versions")).size(), 2u);
}

TEST_F(ZipVersionsTest, AKilledVersionedUpdateLeavesBothArchivesAsTheyWereOrBothComplete) {
  Run(1);
  const std::string first = ReadFile(P("a.zip"));
  Change();
  const char* points[] = {"journal-written", "version-written", "archive-cut",  "entry-written",
                          "directory-written", "archive-synced", "version-placed", "journal-committed", "tail-removed"};
  for (const char* point : points) {
    SCOPED_TRACE(std::string("killed at ") + point);
    WriteFile(P("a.zip"), first);
    ::unlink(Version(2).c_str());
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("ARKWELL_ZIP_CRASH_AT", point, 1);
      Run(2);
      _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the update reached the point";
    {
      Tmyclass zip;  // the next open replays the journal
      zip.SetFileName(P("a.zip"));
      zip.OpenArchive();
      zip.CloseArchive();
    }
    std::vector<std::string> leftovers;
    for (const std::string& folder : {Root, TempDir, P("a.versions")})
      for (const auto& n : ListFolder(folder))
        if (n.rfind("FC", 0) == 0 || n.ends_with(".journal") || n.ends_with(".tmp")) leftovers.push_back(n);
    EXPECT_EQ(leftovers, std::vector<std::string>{});
    const bool complete = std::string(point) == "journal-committed" || std::string(point) == "tail-removed";
    const auto versions = ListFolder(P("a.versions"));
    if (!complete) {
      EXPECT_EQ(ReadFile(P("a.zip")), first) << "rolled back";
      EXPECT_EQ(versions, std::vector<std::string>{"2026-01-01 10-00-00.zip"}) << "and no version archive";
      continue;
    }
    EXPECT_EQ(versions.size(), 2u);
    EXPECT_EQ(Added(Version(2)), std::vector<std::string>{"new.txt"});
    ExpectReadersAccept(Version(2), kPassword);
    ExpectReadersAccept(P("a.zip"), kPassword);
    EXPECT_EQ(ByName(PythonRead(P("a.zip"), kPassword)).count("new.txt"), 1u);
  }
}

}  // namespace
