// Images read back with the tests' own reader: every structural rule holds,
// and every file comes back with its bytes under its ISO and Joliet names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "disc/disc_burner.h"
#include "disc_test_support.h"
#include "iso_test_reader.h"

namespace arkwell::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TIsoTestReader;
using test::TTempDir;

// Fixture that builds an image through burner_. Add keeps each source's bytes in sources_ in call
// order, so the indices used in the tests are the order of the Add calls.
class ReadBackTest : public ::testing::Test {
 protected:
  void Add(const std::string& folder, const std::string& name, std::size_t size) {
    // A new src<N> folder per call keeps equal base names apart on disk.
    const std::string path = dir_ / ("src" + std::to_string(sources_.size()));
    ::mkdir(path.c_str(), 0755);
    const std::string file = path + "/" + name;
    Bytes bytes = test::PatternBytes(size, static_cast<std::uint32_t>(sources_.size() + 1));
    test::WriteFile(file, bytes);
    ASSERT_EQ(burner_.InsertFile(folder, file).Outcome, TInsertOutcome::Entry) << name;
    sources_.push_back(std::move(bytes));
  }

  TTempDir dir_;
  tmycd burner_;
  std::vector<Bytes> sources_;
};

TEST_F(ReadBackTest, ATreeWithFoldersComesBackUnderBothNamesWithItsBytes) {
  ASSERT_NE(burner_.InsertFolder("\\", "Documents"), nullptr);
  ASSERT_NE(burner_.InsertFolder("\\Documents", "Отчёты"), nullptr);
  ASSERT_NE(burner_.InsertFolder("\\", "empty"), nullptr);
  Add("\\", "MyTask.zip", 100000);
  Add("\\", "ab.txt", 3);
  Add("\\", "zero.dat", 0);
  Add("\\Documents", "letter.doc", 5000);
  Add("\\Documents\\Отчёты", "Годовой отчёт.xlsx", 2048);
  burner_.PrepareImage();
  TIsoTestReader reader(test::ImageBytes(burner_));
  // The in-memory image must be exactly TotalSectors whole sectors.
  ASSERT_EQ(reader.Image().size(), burner_.TotalSectors() * 2048u);

  // Type 1 is the primary descriptor. Type 2 with the Joliet escape sequence is the Joliet one.
  const auto iso = reader.Walk(reader.FindDescriptor(1, false), false);
  const auto joliet = reader.Walk(reader.FindDescriptor(2, true), true);
  // gtest evaluates the streamed message only when the check fails, so front() is called only when
  // problems exist.
  EXPECT_TRUE(reader.Problems().empty()) << reader.Problems().front();

  const std::map<std::string, int> iso_files = {
      {"/MYTASK.ZIP", 0}, {"/AB.TXT", 1}, {"/ZERO.DAT", 2}, {"/DOCUMENTS/LETTER.DOC", 3}};
  for (const auto& [path, index] : iso_files) {
    ASSERT_TRUE(iso.count(path)) << path;
    EXPECT_EQ(reader.Data(iso.at(path)), sources_[index]) << path;
  }
  EXPECT_TRUE(iso.at("/EMPTY").Directory);
  const std::map<std::string, int> joliet_files = {{"/MyTask.zip", 0},
                                                   {"/ab.txt", 1},
                                                   {"/zero.dat", 2},
                                                   {"/Documents/letter.doc", 3},
                                                   {"/Documents/Отчёты/Годовой отчёт.xlsx", 4}};
  for (const auto& [path, index] : joliet_files) {
    ASSERT_TRUE(joliet.count(path)) << path;
    EXPECT_EQ(reader.Data(joliet.at(path)), sources_[index]) << path;
  }
  EXPECT_EQ(joliet.at("/zero.dat").Extents.front().first, 0u) << "a zero-size file has extent 0";
  // Eight entries: the five files plus the folders Documents, Отчёты and empty.
  EXPECT_EQ(joliet.size(), 8u);
}

TEST_F(ReadBackTest, PathTablesPointAtTheDirectoriesTheRecordsDescribe) {
  burner_.InsertFolder("\\", "b");
  burner_.InsertFolder("\\", "a");
  burner_.InsertFolder("\\b", "c");
  burner_.InsertFolder("\\a", "d");
  Add("\\a\\d", "deep.txt", 10);
  burner_.PrepareImage();
  TIsoTestReader reader(test::ImageBytes(burner_));
  const TImageLayout& l = burner_.Image().Layout();
  for (bool joliet : {false, true}) {
    const auto tree = reader.Walk(reader.FindDescriptor(joliet ? 2 : 1, joliet), joliet);
    // The little-endian (L) and big-endian (M) tables of one volume share a size, and must decode
    // to identical records.
    const std::uint32_t size = joliet ? l.JolietPathTableSize : l.IsoPathTableSize;
    const auto little =
        reader.PathTable(joliet ? l.JolietLPathTable : l.IsoLPathTable, size, false);
    const auto big = reader.PathTable(joliet ? l.JolietMPathTable : l.IsoMPathTable, size, true);
    ASSERT_EQ(little.size(), 5u);
    ASSERT_EQ(big.size(), 5u);
    // Parent numbers are 1-based record indices, so record i with parent p gets path paths[p-1] +
    // "/" + name. paths[0] is the root's empty path.
    std::vector<std::string> paths = {""};
    for (std::size_t i = 0; i < little.size(); ++i) {
      EXPECT_EQ(little[i].Extent, big[i].Extent);
      EXPECT_EQ(little[i].Parent, big[i].Parent);
      EXPECT_EQ(little[i].Name, big[i].Name);
      if (i == 0) continue;
      const std::string name = joliet ? test::Ucs2ToUtf8(little[i].Name)
                                      : std::string(little[i].Name.begin(), little[i].Name.end());
      // A parent must refer to a record already read. Without this check, indexing paths would go
      // out of range.
      ASSERT_LT(little[i].Parent - 1u, paths.size());
      paths.push_back(paths[little[i].Parent - 1] + "/" + name);
      ASSERT_TRUE(tree.count(paths.back())) << paths.back();
      EXPECT_EQ(tree.at(paths.back()).Extents.front().first, little[i].Extent) << paths.back();
    }
    // The order is by level, then by parent, then by name: a and b come before d and c although b
    // was created first, and d precedes c because its parent a sorts first.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"", joliet ? "/a" : "/A", joliet ? "/b" : "/B",
                                        joliet ? "/a/d" : "/A/D", joliet ? "/b/c" : "/B/C"}));
  }
  EXPECT_TRUE(reader.Problems().empty()) << reader.Problems().front();
}

TEST_F(ReadBackTest, RecordsThatDoNotFitTheFirstSectorStartTheSecond) {
  for (int i = 0; i < 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%04d.dat", i);
    Add("\\", name, 100 + i);
  }
  burner_.PrepareImage();
  TIsoTestReader reader(test::ImageBytes(burner_));
  const TDirEntry& root = burner_.Image().Tree().Root();
  // Sixty file records plus "." and ".." need two sectors, so the root extent is 4096 bytes.
  ASSERT_EQ(root.IsoExtentSize, 4096u);
  const auto records = reader.ReadDirectory(burner_.Image().Layout().IsoDirectoryAreaStart, 4096);
  ASSERT_EQ(records.size(), 62u);
  // "." and ".." take 34 bytes each (68). Each file record takes 46 bytes (33 + 12-byte name + 1
  // pad). Record 44, the 43rd file, starts at 68 + 42 × 46 = 2000 and ends at 2046. The next one
  // would cross 2048, so it starts the second sector.
  EXPECT_EQ(records[44].Offset, 68u + 43 * 46 - 46) << "the last record of the first sector";
  EXPECT_EQ(records[45].Offset, 2048u) << "the first one that did not fit";
  const auto joliet = reader.Walk(reader.FindDescriptor(2, true), true);
  EXPECT_EQ(joliet.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/file%04d.dat", i);
    ASSERT_TRUE(joliet.count(name)) << name;
    EXPECT_EQ(reader.Data(joliet.at(name)), sources_[i]) << name;
  }
  EXPECT_TRUE(reader.Problems().empty()) << reader.Problems().front();
}

TEST_F(ReadBackTest, WithoutJolietOnlyThePrimaryVolumeIsThere) {
  burner_.SetJolietFileSystem(false);
  Add("\\", "MyTask.zip", 3000);
  burner_.PrepareImage();
  TIsoTestReader reader(test::ImageBytes(burner_));
  // -1 means the descriptor scan reached the terminator without finding a Joliet supplementary
  // descriptor.
  EXPECT_EQ(reader.FindDescriptor(2, true), -1);
  const auto iso = reader.Walk(reader.FindDescriptor(1, false), false);
  ASSERT_TRUE(iso.count("/MYTASK.ZIP"));
  EXPECT_EQ(reader.Data(iso.at("/MYTASK.ZIP")), sources_[0]);
  EXPECT_TRUE(reader.Problems().empty()) << reader.Problems().front();
}

TEST_F(ReadBackTest, NamesTooLongForJolietReadersAreCutKeepingTheExtension) {
  const std::string long_name = std::string(150, 'L') + ".zip";
  Add("\\", long_name, 10);
  // 155 characters against the first file's 154. Both cut to the same length, they must still come
  // out as two distinct names, which the size check on the map proves.
  Add("\\", std::string(150, 'L') + "2.zip", 20);
  burner_.PrepareImage();
  TIsoTestReader reader(test::ImageBytes(burner_));
  const auto joliet = reader.Walk(reader.FindDescriptor(2, true), true);
  ASSERT_EQ(joliet.size(), 2u);
  for (const auto& [path, file] : joliet) {
    // The leading "/" plus a 103-character name.
    EXPECT_EQ(path.size(), 1u + 103) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".zip");
  }
  EXPECT_TRUE(reader.Problems().empty()) << reader.Problems().front();
}

}  // namespace
}  // namespace arkwell::disc
