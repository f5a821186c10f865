// The fastest level deflates on ISA-L, block by block on the workers: every
// independent reader (unzip, 7-Zip, Python's zipfile, bsdtar) takes the
// result, across the blocks' borders, for empty, small, large and
// incompressible files.

#include <random>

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

}  // namespace
