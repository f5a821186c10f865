// The image as the read-ahead gets it: 64 KiB blocks that cover exactly
// TotalSectors, and a clear failure when a source cannot be read as laid out.
#include "disc/engine/image_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "disc/disc_burner.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TTempDir;

// Each test gets a fresh temporary directory for its sources and a fresh burner_, so no tree or
// layout carries over between tests.
class ImageStreamTest : public ::testing::Test {
 protected:
  // Writes the bytes to a file in the temporary directory and returns its path, ready for
  // InsertFile.
  std::string Make(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ / name;
    test::WriteFile(path, bytes);
    return path;
  }

  TTempDir dir_;
  tmycd burner_;
};

TEST_F(ImageStreamTest, BlocksCoverTheTotalExactlyWithTheMetadataFirst) {
  const Bytes data = test::PatternBytes(300000, 5);
  burner_.InsertFile("\\", Make("MyTask.zip", data));
  burner_.PrepareImage();
  const Bytes metadata = burner_.Image().BuildMetadataBuffer({});
  // 150 sectors of 2048 bytes: with one file and default options the metadata fills sectors 0–149,
  // and file data starts at sector 150.
  ASSERT_EQ(metadata.size(), 150u * 2048);

  std::unique_ptr<TImageStream> stream = burner_.OpenImageStream({});
  ASSERT_NE(stream, nullptr);
  Bytes image;
  // kImageBlockSize is 64 KiB, which is 32 sectors of 2048 bytes, so SectorsProduced grows by 32
  // per block.
  Bytes block(kImageBlockSize);
  std::uint32_t blocks = 0;
  // The loop stops on any result other than Block; End and Failed both end it, and the ErrorCode
  // check below tells them apart.
  while (stream->NextBlock(block) == TImageStream::TResult::Block) {
    ++blocks;
    EXPECT_EQ(stream->SectorsProduced(), blocks * 32);
    image.insert(image.end(), block.begin(), block.end());
  }
  EXPECT_EQ(stream->NextBlock(block), TImageStream::TResult::End) << "stays at the end";
  EXPECT_EQ(stream->ErrorCode(), 0u);
  // Every block is full, so TotalSectors has to be a multiple of 32 for the block count to match.
  EXPECT_EQ(blocks, burner_.TotalSectors() / 32);
  EXPECT_TRUE(std::equal(metadata.begin(), metadata.end(), image.begin()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 150 * 2048));
  // 300000 bytes take 147 sectors (146.5 rounded up), so the data ends inside sector 296 and every
  // byte after it up to the last block must be zero.
  for (std::size_t i = 150 * 2048 + data.size(); i < image.size(); ++i) ASSERT_EQ(image[i], 0);
}

TEST_F(ImageStreamTest, FilesFollowInInsertionOrderEachPaddedToWholeSectors) {
  burner_.InsertFolder("\\", "zz");
  const Bytes first = test::PatternBytes(3000, 1), second = test::PatternBytes(10, 2);
  // z.bin sits in a subfolder but is inserted first, while a.bin sits in the root and sorts
  // earlier by name; the data area still follows insertion order.
  burner_.InsertFile("\\zz", Make("z.bin", first));
  burner_.InsertFile("\\", Make("a.bin", second));
  burner_.PrepareImage();
  const Bytes image = test::ImageBytes(burner_);
  const std::size_t data = burner_.Image().Layout().DataAreaStart * 2048u;
  EXPECT_TRUE(std::equal(first.begin(), first.end(), image.begin() + data));
  // 3000 bytes round up to two sectors (4096 bytes): the byte right after the file is zero
  // padding, and the second file starts 4096 bytes into the data area.
  EXPECT_EQ(image[data + 3000], 0);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), image.begin() + data + 4096));
}

TEST_F(ImageStreamTest, ASourceRemovedAfterPrepareImageFailsWithErrorTwo) {
  const std::string path = Make("MyTask.zip", test::PatternBytes(5000, 1));
  burner_.InsertFile("\\", path);
  burner_.PrepareImage();
  ::unlink(path.c_str());
  std::unique_ptr<TImageStream> stream = burner_.OpenImageStream({});
  Bytes block(kImageBlockSize);
  // The first four blocks cover sectors 0–127, which are all metadata; the fifth block covers
  // 128–159, which includes sector 150 where the file starts.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(stream->NextBlock(block), TImageStream::TResult::Block) << i;
  EXPECT_EQ(stream->NextBlock(block), TImageStream::TResult::Failed) << "the block with the file";
  EXPECT_EQ(stream->ErrorCode(), kErrorSourceUnreadable);
  // A failure sticks: every later call keeps returning Failed.
  EXPECT_EQ(stream->NextBlock(block), TImageStream::TResult::Failed);
}

TEST_F(ImageStreamTest, ASourceThatChangedItsSizeIsNotWrittenCutOrPadded) {
  // One size is shorter and one longer than the 5000 bytes recorded at PrepareImage; ClearAll
  // resets the tree so each round starts empty.
  for (std::size_t new_size : {4000u, 6000u}) {
    burner_.ClearAll();
    const std::string path = Make("MyTask.zip", test::PatternBytes(5000, 1));
    burner_.InsertFile("\\", path);
    burner_.PrepareImage();
    test::WriteFile(path, test::PatternBytes(new_size, 1));
    // test::ImageBytes gives an empty vector when the stream cannot finish, as this test and later
    // ones expect.
    EXPECT_TRUE(test::ImageBytes(burner_).empty()) << new_size;
  }
}

TEST_F(ImageStreamTest, ADataSourceSuppliesTheBytesInsteadOfTheFile) {
  TFileEntry* entry = burner_.InsertFile("\\", Make("gen.bin", Bytes(5000, 0))).Entry;
  ASSERT_NE(entry, nullptr);
  std::vector<std::pair<std::uint64_t, std::size_t>> asked;
  // The callback fills each requested span with (offset + i) % 251 and logs every request, so the
  // test can check both the content and how the file was asked for.
  entry->DataSource = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
    asked.emplace_back(offset, into.size());
    for (std::size_t i = 0; i < into.size(); ++i)
      into[i] = static_cast<std::uint8_t>((offset + i) % 251);
    return true;
  };
  burner_.PrepareImage();
  const Bytes image = test::ImageBytes(burner_);
  ASSERT_FALSE(image.empty());
  // The zero bytes written to gen.bin never appear; only the callback's bytes do, starting at
  // sector 150.
  for (std::size_t i = 0; i < 5000; ++i) ASSERT_EQ(image[150 * 2048 + i], i % 251) << i;
  std::uint64_t covered = 0;
  // Requests must run on from offset 0 with no gap or overlap, and together cover exactly the
  // 5000-byte size, not the sector padding.
  for (const auto& [offset, size] : asked) {
    EXPECT_EQ(offset, covered);
    covered += size;
  }
  EXPECT_EQ(covered, 5000u);

  // A callback that returns false makes the whole image fail, just as an unreadable file does.
  entry->DataSource = [](std::uint64_t, std::span<std::uint8_t>) { return false; };
  burner_.PrepareImage();
  EXPECT_TRUE(test::ImageBytes(burner_).empty());
}

TEST_F(ImageStreamTest, TheClosingAnchorTakesABlockOfItsOwnAfterDataEndingOnABlock) {
  burner_.SetUDFBridge(true);
  burner_.SetJolietFileSystem(false);
  // With this layout the data starts at sector 265, so 23 sectors end at 287 and the data finishes
  // exactly on the 288-sector boundary of nine blocks.
  const Bytes data = test::PatternBytes(23 * 2048, 4);
  burner_.InsertFile("\\", Make("f.bin", data));
  burner_.PrepareImage();
  ASSERT_TRUE(burner_.Image().Layout().AnchorNeedsOwnBlock);
  const Bytes image = test::ImageBytes(burner_);
  // The anchor gets a tenth block of its own, so the image is 10 × 32 = 320 sectors, and sectors
  // 288–318 are padding.
  ASSERT_EQ(image.size(), 320u * 2048);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 265 * 2048));
  for (std::size_t i = 288 * 2048; i < 319 * 2048; ++i) ASSERT_EQ(image[i], 0) << i;
  EXPECT_EQ(image[319 * 2048], 2) << "anchor volume descriptor pointer in the last sector";
  // Bytes 12–13 of the tag hold its own location in little-endian order: 319 splits into 63 and 1.
  EXPECT_EQ(image[319 * 2048 + 12], 319 & 0xFF);
  EXPECT_EQ(image[319 * 2048 + 13], 319 >> 8);
}

// Both the stream and the metadata buffer need a layout; before PrepareImage they come back null
// and empty.
TEST_F(ImageStreamTest, NoStreamBeforePrepareImage) {
  burner_.InsertFile("\\", Make("a.bin", {1}));
  EXPECT_EQ(burner_.OpenImageStream({}), nullptr);
  EXPECT_TRUE(burner_.Image().BuildMetadataBuffer({}).empty());
}

}  // namespace
}  // namespace arkwell::disc
