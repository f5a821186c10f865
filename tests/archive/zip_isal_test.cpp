// The fastest level deflates on ISA-L, block by block on the workers: every
// independent reader (unzip, 7-Zip, Python's zipfile, bsdtar) takes the
// result, across the blocks' borders, for empty, small, large and
// incompressible files; a small file's bytes do not depend on where in
// memory its stream lay.

#include <sys/mman.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>

#include "archive/write/deflate_workers.h"
#include "archive/write/isal_stream_home.h"
#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZAStorePathMode;

namespace {

class ZipIsalTest : public ZipTestFolder {};

TEST_F(ZipIsalTest, FastestLevelIsReadByEveryPeer) {
  std::mt19937 rng(5);
  std::string text;
  static const char* const kWords[] = {"backup ", "archive ", "the ", "of ", "folder ", "2026 ", "\n"};
  while (text.size() < 5 * 524288 + 333) text += kWords[rng() % 7];
  std::string noise(700000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  const std::pair<const char*, std::string> files[] = {
      {"empty.txt", ""}, {"one.txt", "x"}, {"text.txt", text}, {"noise.bin", noise}, {"runs.bin", std::string(1 << 20, 'z')}};
  for (const auto& [name, data] : files) WriteFile(P(std::string("src/") + name), data);
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    const std::string archive = P("fast" + std::to_string(threads) + ".zip");
    Tmyclass zip;
    zip.SetFileName(archive);
    zip.SetThreads(threads);
    zip.OpenArchive();
    zip.SetCompressionLevel(TZACompressionLevel::clFastest);
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.AddFiles(P("src/*"), kBackupSearchAttr);
    zip.CloseArchive();
    ExpectReadersAccept(archive);
    for (const auto& [name, data] : files) {
      const CommandResult r = RunCommand("bsdtar -xOf " + Quote(archive) + " " + name + " 2>/dev/null");
      EXPECT_EQ(r.Status, 0) << name;
      EXPECT_TRUE(r.Output == data) << name << ": bsdtar gives back the file";
    }
  }
  EXPECT_TRUE(ReadFile(P("fast1.zip")) == ReadFile(P("fast2.zip"))) << "the same bytes from one and two threads";
}

// A whole file through the workers' compression, as the writer hands it over.
std::string CompressWhole(const std::string& data,
                          std::unique_ptr<arkwell::archive::TZABlockScratch> scratch = nullptr) {
  using namespace arkwell::archive;
  TZABlockJob job;
  job.Level = 1;  // the fastest level
  job.Last = true;
  ReserveBlockInput(job, data.size());
  std::memcpy(job.Input.get(), data.data(), data.size());
  job.InputSize = data.size();
  job.Scratch = std::move(scratch);
  CompressBlock(job);
  EXPECT_FALSE(job.Failed);
  return std::string(reinterpret_cast<const char*>(job.Output.get()), job.OutputSize);
}

// Deflates with ISA-L's level 2 as the writer does, with the stream at `z`.
std::string IsalLevel2At(isal_zstream* z, const std::string& data) {
  std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL2_SMALL, 0);
  std::vector<uint8_t> out(data.size() * 2 + 1024);
  isal_deflate_stateless_init(z);
  z->level = 2;
  z->level_buf = levelBuffer.data();
  z->level_buf_size = static_cast<uint32_t>(levelBuffer.size());
  z->gzip_flag = IGZIP_DEFLATE;
  z->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
  z->avail_in = static_cast<uint32_t>(data.size());
  z->flush = NO_FLUSH;
  z->end_of_stream = 1;
  z->next_out = out.data();
  z->avail_out = static_cast<uint32_t>(out.size());
  EXPECT_EQ(isal_deflate_stateless(z), COMP_OK);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size() - z->avail_out);
}

std::string RawInflate(const std::string& packed, size_t size) {
  std::string out(size + 1, '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// ISA-L's levels 1 and 2 hash the third byte of a new stream from the
// stream structure's address, and a file's matches may follow: the same
// small file came out a byte longer or shorter from one run to the next.
// The writer keeps its streams where that hash is always the same.
TEST(IsalStreamHomeTest, AWholeFileComesOutTheSameWhereverItsStreamLies) {
  using namespace arkwell::archive;
  TZAIsalStreamHome first;
  TZAIsalStreamHome second;
  if (!first.Stream() || !second.Stream()) GTEST_SKIP() << "streams cannot be placed here; level 3 is used instead";
  EXPECT_NE(first.Stream(), second.Stream());
  EXPECT_EQ(IsalHomeHashOf(first.Stream()), kIsalHomeHash);
  EXPECT_EQ(IsalHomeHashOf(second.Stream()), kIsalHomeHash);

  const std::string data =
      "BACKUP_FOLDER\n-------------\n\n.. since:: 2.1\n\nThe folder a BACKUP task writes to, set with the "
      "BACKUP_FOLDER key\n(e.g. ``/media/disk``).\n\nThis key applies to BACKUP tasks with a folder destination "
      "only.\n";
  const std::string atFirst = IsalLevel2At(first.Stream(), data);
  EXPECT_EQ(IsalLevel2At(second.Stream(), data), atFirst);
  EXPECT_EQ(RawInflate(atFirst, data.size()), data);
  // The writer's own path gives the same bytes from every scratch.
  EXPECT_EQ(CompressWhole(data), atFirst);
  EXPECT_EQ(CompressWhole(data, std::make_unique<TZABlockScratch>()), atFirst);

  // Elsewhere in memory, one place in a few hundred gives other bytes (still
  // correct ones): what the homes keep away.
  const size_t size = (sizeof(isal_zstream) + 4095) / 4096 * 4096;
  void* probe = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  ::munmap(probe, size);
  const uintptr_t below = (reinterpret_cast<uintptr_t>(probe) >> 16) - 16384;
  std::string other;
  for (uintptr_t window = below; window < below + 8192 && other.empty(); ++window) {
    void* where = reinterpret_cast<void*>(window << 16);
    void* mapped = ::mmap(where, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped == MAP_FAILED) continue;
    if (mapped == where) {
      const std::string there = IsalLevel2At(static_cast<isal_zstream*>(mapped), data);
      if (there != atFirst) other = there;
    }
    ::munmap(mapped, size);
  }
  if (other.empty()) GTEST_SKIP() << "this ISA-L no longer hashes the stream's address";
  EXPECT_EQ(RawInflate(other, data.size()), data);
}

}  // namespace
