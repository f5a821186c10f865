/*
 * Checks how InsertFile and InsertFolder place sources into the burner's file tree. The tests
 * cover resolving a folder path, refusing missing sources and unknown folders, and handling a name
 * that is already taken. They also cover the limits on name length and tree size, and the names,
 * size, time and attributes filled into each entry. Each call returns a TInsertResult whose
 * Outcome separates Entry (added or reused), NotAdded (refused by a rule or by the OnAddFile hook)
 * and None (nothing to add, or nowhere to put it). The last test checks that ClearAll cuts the
 * tree back to its root and that PrepareImage must run again before a stream can be opened.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "disc/disc_burner.h"
#include "disc_test_support.h"
#include "text/utf.h"

namespace arkwell::disc {
namespace {

using test::TTempDir;
using text::Utf8ToUtf16;

class InsertFileTest : public ::testing::Test {
 protected:
  // The pattern is seeded with the size, so files of different sizes also differ in content.
  std::string Make(const std::string& name, std::size_t size = 10) {
    const std::string path = dir_ / name;
    test::WriteFile(path, test::PatternBytes(size, static_cast<std::uint32_t>(size)));
    return path;
  }
  // Counts only the root's direct children, not the whole tree.
  std::size_t RootChildren() { return burner_.Image().Tree().Root().Children.size(); }

  TTempDir dir_;
  tmycd burner_;
};

TEST_F(InsertFileTest, ABackslashOrAnEmptyFolderIsTheRoot) {
  const TInsertResult a = burner_.InsertFile("\\", Make("a.txt"));
  // An empty folder string resolves to the root, just as "\\" does.
  const TInsertResult b = burner_.InsertFile("", Make("b.txt"));
  ASSERT_EQ(a.Outcome, TInsertOutcome::Entry);
  ASSERT_EQ(b.Outcome, TInsertOutcome::Entry);
  EXPECT_EQ(RootChildren(), 2u);
}

TEST_F(InsertFileTest, MissingSourcesDirectoriesAndUnknownFoldersGiveNone) {
  EXPECT_EQ(burner_.InsertFile("\\", dir_ / "missing.zip").Outcome, TInsertOutcome::None);
  // A directory given as the source is refused in the same way as a missing file.
  EXPECT_EQ(burner_.InsertFile("\\", dir_.Path()).Outcome, TInsertOutcome::None);
  EXPECT_EQ(burner_.InsertFile("\\", "").Outcome, TInsertOutcome::None);
  EXPECT_EQ(burner_.InsertFile("\\NoSuchFolder", Make("a.txt")).Outcome, TInsertOutcome::None);
  burner_.InsertFile("\\", Make("plain.txt"));
  // A file's name inside a folder path does not resolve as a folder.
  EXPECT_EQ(burner_.InsertFile("\\plain.txt", Make("b.txt")).Outcome, TInsertOutcome::None)
      << "a file is not a folder";
  // Only plain.txt was added; every refused call left the tree unchanged.
  EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(InsertFileTest, FolderPathsMatchWithoutRegardToCaseAndLoseOneTrailingBackslash) {
  ASSERT_NE(burner_.InsertFolder("\\", "Документы"), nullptr);
  ASSERT_NE(burner_.InsertFolder("\\Документы", "Sub"), nullptr);
  // Upper-case Cyrillic and lower-case Latin still match the stored names, and the one trailing
  // backslash is dropped.
  const TInsertResult a = burner_.InsertFile("\\ДОКУМЕНТЫ\\sub\\", Make("a.txt"));
  // A path with no leading backslash also resolves from the root.
  const TInsertResult b = burner_.InsertFile("документы\\SUB", Make("b.txt"));
  ASSERT_EQ(a.Outcome, TInsertOutcome::Entry);
  ASSERT_EQ(b.Outcome, TInsertOutcome::Entry);
  const TFileTree& tree = burner_.Image().Tree();
  ASSERT_EQ(tree.Directories().size(), 3u);
  // The test relies on index 2 being Sub, the folder that now holds both files.
  EXPECT_EQ(tree.Directories()[2]->Children.size(), 2u);
  // Folder names clash regardless of case as well.
  EXPECT_EQ(burner_.InsertFolder("\\Документы", "SUB"), nullptr) << "the name is taken";
  EXPECT_EQ(burner_.InsertFolder("\\Nowhere", "x"), nullptr);
}

TEST_F(InsertFileTest, TheSameNameTwiceKeepsOneEntryUnlessReplaceFileIsOn) {
  const std::string first = Make("Report.TXT", 10);
  ::mkdir((dir_ / "other").c_str(), 0755);
  // This name differs from Report.TXT only in case and has a different size, so it counts as the
  // same name in the root.
  const std::string second = Make("other/report.txt", 5000);

  const TInsertResult a = burner_.InsertFile("\\", first);
  const TInsertResult b = burner_.InsertFile("\\", second);
  ASSERT_EQ(a.Outcome, TInsertOutcome::Entry);
  ASSERT_EQ(b.Outcome, TInsertOutcome::Entry);
  // With ReplaceFile off, the second insert still reports Entry but hands back the existing entry
  // untouched.
  EXPECT_EQ(a.Entry, b.Entry);
  EXPECT_EQ(b.Entry->Size, 10u) << "ReplaceFile off keeps the existing entry unchanged";
  EXPECT_EQ(RootChildren(), 1u);

  burner_.SetReplaceFile(true);
  const TInsertResult c = burner_.InsertFile("\\", second);
  // With ReplaceFile on, the existing entry is overwritten in place: its size, long name (taking
  // the new case) and source path change, but the pointer stays the same.
  EXPECT_EQ(c.Entry, a.Entry) << "the same entry is refreshed";
  EXPECT_EQ(c.Entry->Size, 5000u);
  EXPECT_EQ(c.Entry->LongName, u"report.txt");
  EXPECT_EQ(*c.Entry->SourcePath, second);
  EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(InsertFileTest, ReplaceFileRefreshesTimeAndSizeOfTheSameSource) {
  burner_.SetReplaceFile(true);
  const std::string path = Make("a.zip", 100);
  const timespec old_times[2] = {{1700000000, 0}, {1700000000, 0}};
  // Sets an older time on the file first, so that the later change shows up in the entry.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  TFileEntry* entry = burner_.InsertFile("\\", path).Entry;
  ASSERT_NE(entry, nullptr);
  const TSystemTime before = entry->ModificationTime;
  test::WriteFile(path, test::PatternBytes(300, 1));
  const timespec new_times[2] = {{1780000000, 0}, {1780000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), new_times, 0), 0);
  // Inserting the same path again with ReplaceFile on refreshes the entry from the file's current
  // size and time.
  EXPECT_EQ(burner_.InsertFile("\\", path).Entry, entry);
  EXPECT_EQ(entry->Size, 300u);
  EXPECT_NE(entry->ModificationTime.Year, before.Year);
}

TEST_F(InsertFileTest, A217CharacterNameIsAddedAnd218IsNotAddedWithTheMark) {
  // 213 characters plus ".zip" makes 217, the longest name that is accepted.
  const TInsertResult ok = burner_.InsertFile("\\", Make(std::string(213, 'n') + ".zip"));
  EXPECT_EQ(ok.Outcome, TInsertOutcome::Entry);
  // At 218 characters the name is refused with NotAdded and no entry, which is not the same result
  // as None.
  const TInsertResult refused = burner_.InsertFile("\\", Make(std::string(214, 'm') + ".zip"));
  EXPECT_EQ(refused.Outcome, TInsertOutcome::NotAdded);
  EXPECT_EQ(refused.Entry, nullptr);
  EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(InsertFileTest, OnAddFileSeesTheFileFirstAndCanSkipIt) {
  const std::string path = Make("skip-me.bin", 77);
  int calls = 0;
  // The hook gets the source path and the file's find data before any entry is made; setting skip
  // to true refuses the file.
  burner_.OnAddFile = [&](TDiscBurner* sender, const std::string& source, TFindData& fd,
                          bool& skip) {
    ++calls;
    // The test expects the hook to receive a null sender.
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(source, path);
    EXPECT_EQ(fd.FileName, u"skip-me.bin");
    EXPECT_EQ(fd.FileSize, 77u);
    EXPECT_FALSE(skip);
    skip = true;
  };
  EXPECT_EQ(burner_.InsertFile("\\", path).Outcome, TInsertOutcome::NotAdded);
  EXPECT_EQ(calls, 1);
  // An unknown folder returns None before the hook is asked, so calls stays at 1.
  EXPECT_EQ(burner_.InsertFile("\\Unknown", path).Outcome, TInsertOutcome::None);
  EXPECT_EQ(calls, 1) << "an unknown folder is settled before the event";
  EXPECT_EQ(RootChildren(), 0u);
}

// Linux reports no 8.3 alias: the one the original platform makes (basis,
// "~N", extension, unique in the folder); a file without an extension gets a dot.
TEST_F(InsertFileTest, ShortNamesAreUniqueEightDotThreeAliasesAndFilesGetADot) {
  // The expected values show the alias rules: a name that is already 8.3 keeps its case, a clash
  // turns ~1 into ~2, the extension comes after the last dot and is cut to three characters, and
  // characters outside the alias set are dropped or become underscores.
  const struct {
    const char* file;
    const char* short_name;
  } cases[] = {
      {"README", "README."},
      {"abcdefghijklmnopqrst", "ABCDEF~1."},
      {"ab.txt", "ab.txt"},
      {"VeryLongFileName.zip", "VERYLO~1.ZIP"},
      {"VeryLongFileName.zipped", "VERYLO~2.ZIP"},
      {"documents_backup.zip", "DOCUME~1.ZIP"},
      {"a.b.c.d.e.f.g.h", "ABCDEF~1.H"},
      {"my file+1.tar.gz", "MYFILE~1.GZ"},
      {"Отчёт за 2026 год.zip", "______~1.ZIP"},
  };
  for (const auto& c : cases) {
    // All the cases go into the root, so each alias must also be unique against the earlier cases.
    TFileEntry* entry = burner_.InsertFile("\\", Make(c.file)).Entry;
    ASSERT_NE(entry, nullptr) << c.file;
    EXPECT_EQ(entry->ShortName, c.short_name) << c.file;
    EXPECT_EQ(entry->ShortNameLength, entry->ShortName.size()) << c.file;
    EXPECT_EQ(entry->LongName, Utf8ToUtf16(c.file));
    // When no separate second name is given, SecondLongName is a copy of LongName.
    EXPECT_EQ(entry->SecondLongName, entry->LongName);
    EXPECT_EQ(entry->LongNameLength, entry->LongName.size());
  }
}

TEST_F(InsertFileTest, TheEntryCarriesSizeSourceTimeAndAttributes) {
  const std::string path = Make("data.bin", 4321);
  const timespec times[2] = {{1781521200, 0}, {1781521200, 0}};  // 2026-06-15 11:00:00 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  TFileEntry* entry = burner_.InsertFile("\\", path).Entry;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Size, 4321u);
  EXPECT_EQ(*entry->SourcePath, path);
  // A plain file gets only the archive attribute.
  EXPECT_EQ(entry->Attributes, kAttrArchive);
  // WidePath and AbsoluteExtent start at zero, and no DataSource is set, so the stream will read
  // the source file.
  EXPECT_EQ(entry->WidePath, 0);
  EXPECT_EQ(entry->AbsoluteExtent, 0);
  EXPECT_FALSE(entry->DataSource);
  const TSystemTime& t = entry->ModificationTime;  // local time, UTC+3
  EXPECT_EQ(t.Year, 2026);
  EXPECT_EQ(t.Month, 6);
  EXPECT_EQ(t.Day, 15);
  EXPECT_EQ(t.DayOfWeek, 1);
  EXPECT_EQ(t.Hour, 14);
  EXPECT_EQ(t.Minute, 0);

  const std::string hidden = Make(".hidden", 1);
  // A leading dot in the name adds the hidden attribute.
  EXPECT_EQ(burner_.InsertFile("\\", hidden).Entry->Attributes, kAttrArchive | kAttrHidden);
  const std::string read_only = Make("ro.txt", 1);
  ::chmod(read_only.c_str(), 0444);
  // Mode 0444 adds the read-only attribute.
  EXPECT_EQ(burner_.InsertFile("\\", read_only).Entry->Attributes, kAttrArchive | kAttrReadOnly);
}

TEST(TreeLimits, EntriesAndDirectoriesBeyondTheLimitsAreRefused) {
  TTempDir dir;
  TBurnerOptions options;
  // The directory count includes the root, so a limit of 2 leaves room for one folder.
  options.TreeLimits = {3, 2};
  tmycd burner(options);
  ASSERT_NE(burner.InsertFolder("\\", "one"), nullptr);  // the root and one more
  EXPECT_EQ(burner.InsertFolder("\\", "two"), nullptr);
  for (int i = 0; i < 2; ++i) {
    const std::string path = dir / ("f" + std::to_string(i));
    test::WriteFile(path, {1});
    EXPECT_EQ(burner.InsertFile("\\", path).Outcome, TInsertOutcome::Entry);
  }
  const std::string extra = dir / "extra";
  test::WriteFile(extra, {1});
  // The third file goes past the entry limit and is refused with NotAdded, and Entries() stays at
  // three items.
  EXPECT_EQ(burner.InsertFile("\\", extra).Outcome, TInsertOutcome::NotAdded);
  EXPECT_EQ(burner.Image().Tree().Entries().size(), 3u);
}

TEST(TreeLimits, TheDefaultsAreTheComponentsLimits) {
  const TTreeLimits limits;
  EXPECT_EQ(limits.MaxEntries, 200000u);
  EXPECT_EQ(limits.MaxDirectories, 65000u);
}

TEST(ClearAll, LeavesOnlyTheRootAndForgetsTheLayout) {
  TTempDir dir;
  tmycd burner;
  const std::string path = dir / "a.txt";
  test::WriteFile(path, {1, 2, 3});
  burner.InsertFolder("\\", "docs");
  burner.InsertFile("\\docs", path);
  burner.PrepareImage();
  // A prepared tree can be streamed, so the null result after ClearAll comes from the clear
  // itself.
  ASSERT_NE(burner.OpenImageStream({}), nullptr);
  burner.ClearAll();
  const TFileTree& tree = burner.Image().Tree();
  EXPECT_EQ(tree.Directories().size(), 1u);
  EXPECT_TRUE(tree.Entries().empty());
  EXPECT_EQ(tree.Root().Name8, "ROOT_DIR");
  // The root is its own parent, so any walk up the tree stops there.
  EXPECT_EQ(tree.Root().Parent, &tree.Root());
  EXPECT_EQ(burner.OpenImageStream({}), nullptr) << "a cleared tree must be laid out again";
}

}  // namespace
}  // namespace arkwell::disc
