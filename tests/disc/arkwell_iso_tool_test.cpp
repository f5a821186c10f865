// arkwell-iso as a user runs it: the exit statuses and what it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "disc/disc_burner.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using test::RunProgram;
using test::TProcessResult;
using test::TTempDir;

// Runs the tool as a separate process and creates its input files inside a temporary folder that
// is deleted, with everything in it, when each test ends.
class ToolTest : public ::testing::Test {
 protected:
  // Puts the tool's path in front as argv[0]; RunProgram returns stdout and stderr merged, plus
  // the exit status.
  TProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), test::IsoTool());
    return RunProgram(args);
  }
  // Parent folders are created first so names like "sub/DUP.ZIP" work; contents come from
  // PatternBytes with seed 1, so two files of equal size have equal bytes.
  std::string Make(const std::string& name, std::size_t size) {
    const std::string path = dir_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteFile(path, test::PatternBytes(size, 1));
    return path;
  }

  TTempDir dir_;
};

// Every list is malformed: no arguments, an output without files, an unknown option, an option
// missing its value, a missing boot-image value, and a 32-character volume ID, one more than the
// 31 the burner keeps.
TEST_F(ToolTest, UsageErrorsExitWithTwoAndWriteNothing) {
  const std::string out = dir_ / "out.iso";
  const std::string file = Make("a.zip", 10);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {out},
      {"--bogus", out, file},
      {"--volume-id"},
      {out, file, "--boot-image"},
      {"--volume-id", std::string(32, 'v'), out, file},
  };
  for (const auto& args : cases) {
    const TProcessResult r = Run(args);
    EXPECT_EQ(r.ExitStatus, 2) << r.Output;
    EXPECT_NE(r.Output.find("usage: arkwell-iso [--no-joliet] [--iso1999] [--udf] [--volume-id ID] "
                            "[--boot-image FILE] OUT.iso FILE..."),
              std::string::npos)
        << r.Output;
  }
  // Checked once after all cases: none of the failed runs may have created the output image.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ToolTest, FilesThatCannotGoIntoTheImageExitWithOneAndKeepAnOldImage) {
  const std::string out = dir_ / "out.iso";
  test::WriteFile(out, {'o', 'l', 'd'});
  const std::string bad_boot = Make("boot.img", 2000);
  // An input that is missing, a folder, a name clashing only in letter case, a 218-character name,
  // or a 2000-byte boot image (not one of the accepted boot sizes).
  const std::vector<std::vector<std::string>> cases = {
      {out, dir_ / "missing.zip"},
      {out, dir_.Path()},
      {out, Make("dup.zip", 5), Make("sub/DUP.ZIP", 5)},
      {out, Make(std::string(214, 'n') + ".zip", 1)},
      {"--boot-image", bad_boot, out, Make("b.zip", 1)},
  };
  for (const auto& args : cases) {
    const TProcessResult r = Run(args);
    EXPECT_EQ(r.ExitStatus, 1) << r.Output;
    // A failed run must leave the existing three-byte image exactly as it was.
    EXPECT_EQ(test::ReadFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << r.Output;
  }
  // Also exit 1 when the output's folder does not exist; the loop then checks that no "out.iso."
  // temporary file remains in the test folder.
  const TProcessResult r = Run({dir_ / "no-such-folder/out.iso", Make("c.zip", 1)});
  EXPECT_EQ(r.ExitStatus, 1) << r.Output;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().filename().string().find("out.iso."), std::string::npos)
        << "no temporary file is left behind";
}

TEST_F(ToolTest, TheImageIsTheOneTheLibraryStreamsForTheSameFiles) {
  const std::string first = Make("MyTask.zip", 200000);
  const std::string second = Make("notes.txt", 7);
  const std::string out = dir_ / "out.iso";
  // Both lay the image out at the same moment, so the folders' times agree.
  constexpr std::time_t kLaidOutAt = 1797418800;
  ::setenv("SOURCE_DATE_EPOCH", std::to_string(kLaidOutAt).c_str(), 1);
  // SOURCE_DATE_EPOCH is set only for this run, so the tool's timestamps match the fixed clock
  // given to the in-process burner below.
  const TProcessResult r = Run({"--volume-id", "Backup", out, first, second});
  ::unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(r.ExitStatus, 0) << r.Output;

  // Builds the same image in process, with the same volume ID, file order and time, and compares
  // it byte for byte with the tool's file.
  TBurnerOptions options;
  options.Clock = [] { return timespec{kLaidOutAt, 0}; };
  tmycd burner(options);
  burner.SetVolumeID("Backup");
  burner.InsertFile("\\", first);
  burner.InsertFile("\\", second);
  burner.PrepareImage();
  EXPECT_EQ(test::ReadFile(out), test::ImageBytes(burner));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // umask(022) sets a new mask and returns the previous one; the file must have mode 0666 minus
  // that previous mask, e.g. 0644 under a 022 mask.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(::umask(022)));
}

}  // namespace
}  // namespace arkwell::disc
