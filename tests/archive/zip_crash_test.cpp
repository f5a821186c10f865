// An update killed at any point of its transaction: at the next open the
// archive is exactly as it was before the update, or complete with it. The
// damaged directory of an older crash is rebuilt without taking a placeholder
// header or the members of a stored archive for entries.

#include "archive/zip_archiver.h"
#include "zip_update_fixture.h"

using arkwell::archive::Tmyclass;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZAStorePathMode;

namespace {

class ZipCrashTest : public ZipUpdateTest {
 protected:
  void SetUp() override {
    ZipUpdateTest::SetUp();
    WriteFile(P("new/one.txt"), "the first entry, replaced");
    WriteFile(P("new/four.txt"), "a new entry at the end");
  }

  std::vector<std::string> Leftovers() {
    std::vector<std::string> out;
    for (const std::string& folder : {Root, TempDir})
      for (const auto& n : ListFolder(folder))
        if (n.rfind("FC", 0) == 0 || n.ends_with(".journal")) out.push_back(n);
    return out;
  }
};

TEST_F(ZipCrashTest, KilledUpdateIsRolledBackOrCompleteAtTheNextOpen) {
  const char* points[] = {"tail-copied",       "journal-written", "archive-cut",    "entry-written",
                          "directory-written", "archive-synced",  "tail-removed"};
  struct Update {
    const char* What;
    std::vector<std::string> Entries;
  } updates[] = {
      {"replacing the first entry", {P("new/one.txt")}},
      {"appending", {P("new/four.txt")}},
  };
  const std::string before = MakeArchive(P("model.zip"));
  for (const Update& update : updates) {
    for (const char* point : points) {
      SCOPED_TRACE(std::string(update.What) + ", killed at " + point);
      WriteFile(P("a.zip"), before);
      ASSERT_TRUE(RunKilledAt(point, P("a.zip"), update.Entries)) << "the update reached the point";
      {
        Tmyclass zip;
        zip.SetFileName(P("a.zip"));
        zip.OpenArchive();
        zip.CloseArchive();
      }
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
      const std::string after = ReadFile(P("a.zip"));
      const bool complete = std::string(point) == "tail-removed";
      if (!complete) {
        EXPECT_EQ(after, before) << "rolled back to the old bytes";
        continue;
      }
      const auto entries = ByName(PythonRead(P("a.zip")));
      const bool replaced = update.Entries[0] == P("new/one.txt");
      EXPECT_EQ(entries.size(), replaced ? 3u : 4u);
      EXPECT_EQ(entries.at("one.txt").DataCrc,
                replaced ? CrcOf("the first entry, replaced") : CrcOf(std::string(300000, '1')));
      ExpectReadersAccept(P("a.zip"));
    }
  }
  ExpectReadersAccept(P("a.zip"));
}

// What a killed write of an older version left: the header of the entry that
// was being written still holds its placeholders (CRC-32 FFFFFFFFh, no
// compressed size), the central directory is gone, and the entry's data is a
// stored archive whose own members look like local headers.
TEST_F(ZipCrashTest, RebuiltDirectoryTakesNoPlaceholderAndNoMemberOfAStoredArchive) {
  WriteFile(P("inner/leak1.txt"), "inner member one");
  WriteFile(P("inner/leak2.txt"), "inner member two");
  MakeDirs(P("box"));
  {
    Tmyclass inner;
    inner.SetFileName(P("box/inner.zip"));
    inner.OpenArchive();
    inner.SetCompressionLevel(TZACompressionLevel::clNone);
    inner.Options.StorePath = TZAStorePathMode::spNoPath;
    inner.SetBaseDir(P("inner"));
    inner.AddFiles("*.txt");
    inner.CloseArchive();
  }
  Tmyclass outer;
  outer.SetFileName(P("outer.zip"));
  outer.OpenArchive();
  outer.SetCompressionLevel(TZACompressionLevel::clNone);
  outer.Options.StorePath = TZAStorePathMode::spNoPath;
  outer.AddFiles(P("src/two.txt"));
  outer.AddFiles(P("box/inner.zip"));
  outer.AddFiles(P("src/three.txt"));
  outer.CloseArchive();
  const std::string good = ReadFile(P("outer.zip"));
  const size_t cd = Le32(good, good.size() - 6);
  const size_t innerAt = Le32(good, cd + 46 + Le16(good, cd + 28) + 42);
  ASSERT_EQ(good.substr(innerAt + 30, 9), "inner.zip");

  struct Damage {
    const char* What;
    bool Placeholder;
    std::vector<std::string> Expected;
  } damages[] = {
      {"directory lost, headers final", false, {"inner.zip", "three.txt", "two.txt"}},
      {"directory lost, inner.zip still a placeholder", true, {"two.txt"}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.What);
    std::string bytes = good.substr(0, cd);
    if (d.Placeholder) {
      bytes.replace(innerAt + 14, 4, std::string(4, '\xFF'));
      bytes.replace(innerAt + 18, 4, std::string(4, '\0'));
    }
    WriteFile(P("bad.zip"), bytes);
    Tmyclass zip;
    zip.SetFileName(P("bad.zip"));
    zip.OpenArchive();
    std::vector<std::string> names;
    for (size_t i = 0; i < zip.Directory().Count(); ++i) names.push_back(zip.Directory()[i].StoredName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, d.Expected);
    // The next update writes a sound archive that keeps what was rebuilt.
    WriteFile(P("later/five.txt"), "five");
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("later/five.txt"));
    zip.CloseArchive();
    const auto entries = ByName(PythonRead(P("bad.zip")));
    EXPECT_EQ(entries.size(), d.Expected.size() + 1);
    EXPECT_EQ(entries.count("leak1.txt"), 0u);
    ExpectReadersAccept(P("bad.zip"));
  }
}

}  // namespace
