/*
 * Checks the disc image layout that PrepareImage computes: the sectors of the volume descriptors,
 * path tables, directory areas, padding, file extents, the UDF area and the total, which is
 * rounded up to a multiple of 32. The fixture writes pattern-filled files into a temporary
 * directory, inserts them into a burner, runs PrepareImage and then reads the layout that the
 * image keeps. Further tests cover sort orders, directories that spill into a second sector, an
 * empty tree, and how edits to the tree or to settings discard the layout.
 */
#include "disc/image/image_layout.h"

#include <gtest/gtest.h>

#include "disc/disc_burner.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using test::TTempDir;

class LayoutTest : public ::testing::Test {
 protected:
  // Writes size bytes of the pattern with seed 7 and returns the file's path.
  std::string Make(const std::string& name, std::size_t size) {
    const std::string path = dir_ / name;
    test::WriteFile(path, test::PatternBytes(size, 7));
    return path;
  }
  // Inserts the file into folder, the root by default, and returns the entry the burner created.
  TFileEntry* Add(const std::string& name, std::size_t size, const std::string& folder = "\\") {
    return burner_.InsertFile(folder, Make(name, size)).Entry;
  }
  const TImageLayout& Layout() { return burner_.Image().Layout(); }

  TTempDir dir_;
  tmycd burner_;
};

// 100000 bytes take 49 sectors, since 48 × 2048 = 98304. The metadata ends at sector 25, 125 pad
// sectors fill up to 150, the data ends at 150 + 49 = 199, and the total rounds up to 224, which
// is 7 × 32.
TEST_F(LayoutTest, TheProgramsCaseLandsAtTheSectorsOfTheLayout) {
  Add("MyTask.zip", 100000);
  const int result = burner_.PrepareImage();
  const TImageLayout& l = Layout();
  EXPECT_TRUE(l.Valid);
  EXPECT_EQ(l.PrimarySector, 16u);
  EXPECT_EQ(l.JolietSector, 17u);
  EXPECT_EQ(l.TerminatorSector, 18u);
  EXPECT_EQ(l.IsoPathTableSize, 10u);
  EXPECT_EQ(l.IsoLPathTable, 19u);
  EXPECT_EQ(l.IsoMPathTable, 20u);
  EXPECT_EQ(l.JolietPathTableSize, 10u);
  EXPECT_EQ(l.JolietLPathTable, 21u);
  EXPECT_EQ(l.JolietMPathTable, 22u);
  EXPECT_EQ(l.IsoDirectoryAreaStart, 23u);
  EXPECT_EQ(l.IsoDirectorySectors, 1u);
  EXPECT_EQ(l.JolietDirectoryAreaStart, 24u);
  EXPECT_EQ(l.JolietDirectorySectors, 1u);
  EXPECT_EQ(l.PadCount, 125);
  EXPECT_EQ(l.MetadataSectors, 150u);
  EXPECT_EQ(l.DataAreaStart, 150u);
  EXPECT_EQ(l.FileSectors, 49u);
  EXPECT_EQ(result, 199);
  EXPECT_EQ(l.TotalSectors, 224u);
  EXPECT_EQ(burner_.TotalSectors(), 224u);
  EXPECT_EQ(burner_.BurnState(), 0);
  EXPECT_EQ(l.BootRecordSector, 0u);
  EXPECT_EQ(l.EnhancedSector, 0u);
  EXPECT_EQ(l.UdfRecognitionSector, 0u);
}

// 0 bytes: 150 → 160; 1 byte: 151 → 160; exactly 10 sectors: 160 stays 160; one byte more needs 11
// sectors: 161 → 192.
TEST_F(LayoutTest, TotalSectorsAreRoundedUpToThirtyTwo) {
  const struct {
    std::size_t size;
    int result;
    std::uint32_t total;
  } cases[] = {{0, 150, 160}, {1, 151, 160}, {10 * 2048, 160, 160}, {10 * 2048 + 1, 161, 192}};
  for (const auto& c : cases) {
    burner_.ClearAll();
    Add("f.bin", c.size);
    EXPECT_EQ(burner_.PrepareImage(), c.result) << c.size;
    EXPECT_EQ(burner_.TotalSectors(), c.total) << c.size;
  }
}

// The clock is sampled on each call; self is set only after construction, so calls made while the
// burner is being built are not recorded. The last sample comes from inside PrepareImage.
TEST_F(LayoutTest, BurnStateIsSixWhilePrepareImageRunsAndZeroAfter) {
  std::vector<std::uint16_t> seen;
  TBurnerOptions options;
  tmycd* self = nullptr;
  options.Clock = [&] {
    if (self != nullptr) seen.push_back(self->BurnState());
    return timespec{1781521200, 0};
  };
  tmycd burner(options);
  self = &burner;
  burner.PrepareImage();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 6);
  EXPECT_EQ(burner.BurnState(), 0);
}

// Without a Joliet descriptor every later structure moves down by one sector, while the padding
// still starts the data at 150.
TEST_F(LayoutTest, WithJolietOffTheTerminatorIsAt17AndTheTablesAt18And19) {
  burner_.SetJolietFileSystem(false);
  Add("MyTask.zip", 5000);
  burner_.PrepareImage();
  const TImageLayout& l = Layout();
  EXPECT_EQ(l.JolietSector, 0u);
  EXPECT_EQ(l.TerminatorSector, 17u);
  EXPECT_EQ(l.IsoLPathTable, 18u);
  EXPECT_EQ(l.IsoMPathTable, 19u);
  EXPECT_EQ(l.IsoDirectoryAreaStart, 20u);
  EXPECT_EQ(l.JolietDirectorySectors, 0u);
  EXPECT_EQ(l.DataAreaStart, 150u);
}

// Extents are counted from the start of the data area and follow insertion order, not name order:
// zz.bin takes sectors 0–2, the empty file gets extent 0 and no sectors, bb.bin is at 3, a0.bin is
// at 4, which makes 5 sectors in all.
TEST_F(LayoutTest, FileExtentsFollowInsertionOrderAndEmptyFilesTakeNoSectors) {
  burner_.InsertFolder("\\", "zz");
  TFileEntry* big = Add("zz.bin", 5000, "\\zz");  // 3 sectors
  TFileEntry* empty = Add("aa.bin", 0);
  TFileEntry* small = Add("bb.bin", 10);
  TFileEntry* last = Add("a0.bin", 2048);
  burner_.PrepareImage();
  EXPECT_EQ(big->Extent, 0u);
  EXPECT_EQ(empty->Extent, 0u);
  EXPECT_EQ(small->Extent, 3u);
  EXPECT_EQ(last->Extent, 4u);
  EXPECT_EQ(Layout().FileSectors, 5u);
}

TEST_F(LayoutTest, ADirectoryWhoseRecordsDoNotFitOneSectorTakesTwo) {
  // 12-character names: ISO records of 46 bytes (43 fit beside "." and ".."),
  // Joliet records of 58 bytes (34 fit).
  const struct {
    int files;
    std::uint32_t iso_size, joliet_size;
  } cases[] = {{34, 2048, 2048}, {35, 2048, 4096}, {43, 2048, 4096}, {44, 4096, 4096}};
  for (const auto& c : cases) {
    burner_.ClearAll();
    for (int i = 0; i < c.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%04d.dat", i);
      Add(name, 1);
    }
    burner_.PrepareImage();
    const TDirEntry& root = burner_.Image().Tree().Root();
    EXPECT_EQ(root.IsoExtentSize, c.iso_size) << c.files;
    EXPECT_EQ(root.JolietExtentSize, c.joliet_size) << c.files;
    EXPECT_EQ(Layout().JolietDirectoryAreaStart, 23 + c.iso_size / 2048) << c.files;
  }
}

// The root comes first, then the depth-1 folders by name (a = 2, b = 3), then the depth-2 folders
// by parent number, so d (parent a) comes before c (parent b).
TEST_F(LayoutTest, PathTablesAreOrderedByParentNumberThenNameUntilStable) {
  burner_.InsertFolder("\\", "b");
  burner_.InsertFolder("\\", "a");
  burner_.InsertFolder("\\b", "c");
  burner_.InsertFolder("\\a", "d");
  burner_.PrepareImage();
  const std::vector<TDirEntry*>& order = Layout().PathTableOrder;
  ASSERT_EQ(order.size(), 5u);
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < order.size(); ++i) {
    names.push_back(order[i]->Name);
    EXPECT_EQ(order[i]->PathTableNumber, i + 1);
    if (i > 0) {
      EXPECT_LT(order[i]->Parent->PathTableNumber, order[i]->PathTableNumber);
    }
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ROOT_DIR", u"a", u"b", u"d", u"c"}));
  EXPECT_EQ(order[3]->Depth, 2u);
  // Sizes: root 10, then 10 for each one-letter name (ISO 8 + 1 + pad, Joliet 8 + 2).
  EXPECT_EQ(Layout().IsoPathTableSize, 10u + 4 * 10);
  EXPECT_EQ(Layout().JolietPathTableSize, 10u + 4 * 10);
}

// The sort key is the short name with case ignored: A, B, LONGFI~1, LONGFI~2.
TEST_F(LayoutTest, ChildrenAreSortedByTheirUniqueShortNamesIgnoringCase) {
  Add("b.txt", 1);
  Add("LongFileName1.txt", 1);
  Add("A.txt", 1);
  Add("LongFileName2.txt", 1);
  burner_.PrepareImage();
  std::vector<std::u16string> names;
  for (const TFileEntry* child : burner_.Image().Tree().Root().Children)
    names.push_back(child->LongName);
  // LONGFI~1.TXT and LONGFI~2.TXT: aliases are unique, so insertion order no longer decides.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A.txt", u"b.txt", u"LongFileName1.txt",
                                                u"LongFileName2.txt"}));
}

// The boot record, the enhanced descriptor and the UDF recognition sequence push the later
// descriptors to sector 21. The metadata already extends past sector 150, so PadCount is negative
// and no padding is added. 320 is already a multiple of 32.
TEST_F(LayoutTest, BootRecordEnhancedAndUdfShiftTheDescriptorsAndTheData) {
  const std::string boot = Make("boot.img", 2048);
  burner_.SetBootImage(boot);
  burner_.SetISO9660v1999FS(true);
  burner_.SetUDFBridge(true);
  Add("MyTask.zip", 100000);
  const int result = burner_.PrepareImage();
  const TImageLayout& l = Layout();
  EXPECT_EQ(l.PrimarySector, 16u);
  EXPECT_EQ(l.BootRecordSector, 17u);
  EXPECT_EQ(l.EnhancedSector, 18u);
  EXPECT_EQ(l.JolietSector, 19u);
  EXPECT_EQ(l.TerminatorSector, 20u);
  EXPECT_EQ(l.UdfRecognitionSector, 21u);
  EXPECT_EQ(l.IsoLPathTable, 259u);
  EXPECT_EQ(l.IsoMPathTable, 260u);
  EXPECT_EQ(l.JolietLPathTable, 261u);
  EXPECT_EQ(l.JolietMPathTable, 262u);
  EXPECT_EQ(l.IsoDirectoryAreaStart, 263u);
  EXPECT_EQ(l.JolietDirectoryAreaStart, 264u);
  EXPECT_EQ(l.BootCatalogSector, 265u);
  EXPECT_LT(l.PadCount, 0);
  EXPECT_EQ(l.MetadataSectors, 266u);
  EXPECT_EQ(l.BootImageSector, 266u);
  EXPECT_EQ(l.UdfAreaStart, 267u);
  // The root's file entry and one sector of identifiers, the file's entry.
  EXPECT_EQ(l.UdfAreaSectors, 3u);
  EXPECT_EQ(l.DataAreaStart, 270u);
  EXPECT_EQ(result, 270 + 49 + 1);
  EXPECT_EQ(l.TotalSectors, 320u);
  EXPECT_FALSE(l.AnchorNeedsOwnBlock);
}

TEST_F(LayoutTest, TheClosingAnchorGetsABlockOfItsOwnWhenTheDataEndsOnABlock) {
  burner_.SetUDFBridge(true);
  burner_.SetJolietFileSystem(false);
  // Metadata to 259 + 2 tables + 1 directory = 262, UDF area 3 sectors: data
  // from 265; 23 sectors of data end at 288, a multiple of 32.
  Add("f.bin", 23 * 2048);
  // The data ends at 288 and the result 289 includes one more sector for the anchor; the total
  // still rounds up to 320.
  EXPECT_EQ(burner_.PrepareImage(), 289);
  EXPECT_EQ(Layout().DataAreaStart, 265u);
  EXPECT_TRUE(Layout().AnchorNeedsOwnBlock);
  EXPECT_EQ(Layout().TotalSectors, 320u);
}

// Skipping every file leaves only metadata, i.e. 150 sectors, and the empty root still needs one
// ISO directory sector.
TEST_F(LayoutTest, SkippingEveryFileLaysOutAnEmptyRoot) {
  burner_.OnAddFile = [](TDiscBurner*, const std::string&, TFindData&, bool& skip) { skip = true; };
  Add("a.bin", 100);
  Add("b.bin", 100);
  EXPECT_EQ(burner_.PrepareImage(), 150);
  EXPECT_TRUE(burner_.Image().Tree().Root().Children.empty());
  EXPECT_EQ(Layout().IsoDirectorySectors, 1u);
  EXPECT_EQ(Layout().FileSectors, 0u);
}

// Inserting a file or changing a volume setting discards the layout, and OpenImageStream returns
// null until PrepareImage runs again.
TEST_F(LayoutTest, ChangesToTheTreeOrToTheVolumeSettingsDiscardTheLayout) {
  Add("a.bin", 100);
  burner_.PrepareImage();
  EXPECT_TRUE(burner_.Image().LaidOut());
  Add("b.bin", 100);
  EXPECT_FALSE(burner_.Image().LaidOut());
  burner_.PrepareImage();
  burner_.SetUDFBridge(true);
  EXPECT_FALSE(burner_.Image().LaidOut());
  EXPECT_EQ(burner_.OpenImageStream({}), nullptr);
  burner_.PrepareImage();
  EXPECT_NE(burner_.OpenImageStream({}), nullptr);
}

}  // namespace
}  // namespace arkwell::disc
