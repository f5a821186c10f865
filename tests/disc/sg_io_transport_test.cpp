// The SG_IO transport through its real ioctl path (the fake /dev/sr library
// preloaded into a child program), the system transport's order of real and
// emulated recorders, and the environment variables that name the emulated ones.
#include <gtest/gtest.h>

#include "bytes/fields.h"
#include "disc/transport/recorder_transports.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using test::RunProgram;
using test::TProcessResult;
using test::TTempDir;

// Runs sg_io_check with recorders shown as /dev/sr0, ... and more environment.
TProcessResult RunCheck(const std::string& fakeSr, const std::string& image,
                        std::vector<std::string> environment = {}) {
  // The env program sets these variables for the child only; LD_PRELOAD puts the fake library in
  // the check's process, so the SG_IO requests it sends to /dev/sr0 and up are answered there, and
  // ARKWELL_FAKE_SR gives the recorders as kind:medium-file, the same form the emulated-recorder
  // variable uses.
  std::vector<std::string> argv{"env", std::string("LD_PRELOAD=") + ARKWELL_FAKE_SR_LIBRARY,
                                "ARKWELL_FAKE_SR=" + fakeSr,
                                // sanitized builds: the fake library loads before the runtime
                                "ASAN_OPTIONS=verify_asan_link_order=0"};
  // env treats each leading NAME=VALUE argument as a variable and the first other argument as the
  // program, so the caller's extras must go here, before the check's path and its image argument.
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(ARKWELL_SG_IO_CHECK);
  argv.push_back(image);
  return RunProgram(argv);
}

TEST(SgIoTransport, BurnsThroughTheIoctlPathOntoTheEmulatedRecorder) {
  TTempDir dir;
  // 100 sectors of 2048 bytes: not a whole number of 64 KiB blocks, so the rounding checked below
  // shows.
  const std::vector<std::uint8_t> image = test::PatternBytes(100 * 2048, 11);
  test::WriteFile(dir / "image", image);
  const TProcessResult run = RunCheck("cd-r:" + (dir / "cd.img"), dir / "image");
  ASSERT_EQ(run.ExitStatus, 0) << run.Output;
  EXPECT_NE(run.Output.find("exclusive: busy"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("recorders: 1\n"), std::string::npos) << run.Output;
  // The leading number is the recorder's place in the list: 0 for the first, 1 for the next, as
  // the ordering test shows; vendor, model and revision follow with their fixed-width padding.
  EXPECT_NE(run.Output.find("name: 0:0:0,?: ARKWELL  EMU CD-R         1.0  \n"), std::string::npos)
      << run.Output;
  // 0009 is the MMC profile number of CD-R, the kind ARKWELL_FAKE_SR asked for.
  EXPECT_NE(run.Output.find("profile: 0009"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("burned"), std::string::npos) << run.Output;
  std::vector<std::uint8_t> medium = test::ReadFile(dir / "cd.img");
  // Writes go in 32-sector blocks of 64 KiB: 100 sectors take four blocks, 128 sectors, and the 28
  // sectors past the image are cut off before comparing.
  ASSERT_EQ(medium.size(), 128u * 2048) << "written in whole 64 KiB blocks";
  medium.resize(image.size());
  EXPECT_EQ(medium, image);
}

TEST(SgIoTransport, RealRecordersComeFirstThenTheEmulatedOnes) {
  TTempDir dir;
  test::WriteFile(dir / "image", test::PatternBytes(32 * 2048, 12));
  // One recorder through the fake library and one emulated recorder named by
  // ARKWELL_EMULATED_RECORDERS; the second variable is parsed into the emulated spec's WriteKiBs,
  // as the parsing test shows.
  const TProcessResult run = RunCheck("dvd+rw:" + (dir / "real.img"), dir / "image",
                                      {"ARKWELL_EMULATED_RECORDERS=bd-re:" + (dir / "emulated.img"),
                                       "ARKWELL_EMULATED_WRITE_KIBS=100000"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Output;
  const std::size_t real = run.Output.find("name: 0:0:0,?: ARKWELL  EMU DVD+RW");
  const std::size_t emulated = run.Output.find("name: 1:0:0,?: ARKWELL  EMU BD-RE");
  ASSERT_NE(real, std::string::npos) << run.Output;
  ASSERT_NE(emulated, std::string::npos) << run.Output;
  // The recorder behind /dev/sr0 is listed at 0 and the emulated one after it at 1.
  EXPECT_LT(real, emulated);
  // 001a is the MMC profile of DVD+RW, the first recorder's kind; together with the image landing
  // in real.img, this shows the check burned on the first recorder listed.
  EXPECT_NE(run.Output.find("profile: 001a"), std::string::npos) << "burned on the first one";
  EXPECT_EQ(test::ReadFile(dir / "real.img"), test::PatternBytes(32 * 2048, 12));
}

TEST(SgIoTransport, ARecorderThatCannotBeOpenedIsReportedNotHidden) {
  TTempDir dir;
  test::WriteFile(dir / "image", test::PatternBytes(2048, 13));
  const TProcessResult run =
      RunCheck("cd-r:" + (dir / "cd.img"), dir / "image", {"ARKWELL_FAKE_SR_DENY=1"});
  EXPECT_NE(run.ExitStatus, 0);
  // The refused open appears as a problem line starting with " -> " and naming /dev/sr0, while the
  // count of usable recorders drops to 0 and the check exits with failure.
  EXPECT_NE(run.Output.find("problem: -> Привод /dev/sr0 недоступен: нет прав на устройство"),
            std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("recorders: 0"), std::string::npos) << run.Output;
}

TEST(EmulatedRecorderVariables, ParsedEntryByEntry) {
  struct TCase {
    const char* Recorders;
    const char* WriteKiBs;
    std::size_t Recorded;
    std::size_t Problems;
    std::uint32_t Speed;
  };
  // Each row: recorder variable, speed variable, expected recorders, expected problems, expected
  // speed. Unset or empty recorders give none; a trailing ';' is skipped; only the first ':'
  // splits kind from path; an unknown kind such as dvd-rom, a missing or empty path and a medium
  // path used twice each cost that entry one problem while the other entries stay; a speed that is
  // not a positive number is one problem and leaves the speed 0, while an empty one is just 0 with
  // no problem.
  const TCase cases[] = {
      {nullptr, nullptr, 0, 0, 0},
      {"", "100", 0, 0, 0},
      {"cd-r:/tmp/a.img", nullptr, 1, 0, 0},
      {"cd-r:/tmp/a.img;dvd+rw:/tmp/b.img;", "2048", 2, 0, 2048},
      {"bd-re:/tmp/with:colon.img", "", 1, 0, 0},
      {"dvd-rom:/tmp/a.img;cd-r:/tmp/b.img", nullptr, 1, 1, 0},
      {"cd-r", nullptr, 0, 1, 0},
      {"cd-r:", nullptr, 0, 1, 0},
      {"cd-r:/tmp/a.img;cd-rw:/tmp/a.img", nullptr, 1, 1, 0},
      {"cd-r:/tmp/a.img", "fast", 1, 1, 0},
      {"cd-r:/tmp/a.img", "0", 1, 1, 0},
      {"cd-r:/tmp/a.img", "-5", 1, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Recorders ? c.Recorders : "(unset)") + " / " +
                 (c.WriteKiBs ? c.WriteKiBs : "(unset)"));
    std::vector<std::string> problems;
    const std::vector<TEmulatedRecorderSpec> specs =
        ParseEmulatedRecorders(c.Recorders, c.WriteKiBs, problems);
    EXPECT_EQ(specs.size(), c.Recorded);
    EXPECT_EQ(problems.size(), c.Problems);
    // rfind with position 0 can only match at the start, so this requires every problem line to
    // begin with " -> ".
    for (const std::string& p : problems) EXPECT_EQ(p.rfind(" -> ", 0), 0u) << p;
    for (const TEmulatedRecorderSpec& s : specs) EXPECT_EQ(s.WriteKiBs, c.Speed);
  }
  std::vector<std::string> problems;
  // dvd-rw-ro names the restricted-overwrite DVD-RW kind, and the second path keeps its own colon.
  const auto specs =
      ParseEmulatedRecorders("dvd-rw-ro:/m/x.img;bd-re:/tmp/with:colon.img", "", problems);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].Profile, TEmulatedProfile::DvdRwRestricted);
  EXPECT_EQ(specs[0].MediumPath, "/m/x.img");
  EXPECT_EQ(specs[1].MediumPath, "/tmp/with:colon.img");
}

TEST(EmulatedRecorderVariables, AMediumOfAnotherKindIsReportedAndAnswersNoDisc) {
  // The scoped CD-R recorder made next leaves disc.img recorded as cd-r once it is destroyed.
  TTempDir dir;
  { TEmulatedRecorder cd({TEmulatedProfile::CdR, dir / "disc.img", 0}); }
  std::vector<std::string> problems;
  // No transport from the fake library, one emulated DVD+RW on that same file: the kind mismatch
  // is one problem, yet the recorder is still listed.
  std::unique_ptr<TScsiTransport> transport =
      CombineTransports(nullptr, {{TEmulatedProfile::DvdPlusRw, dir / "disc.img", 0}}, problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("записан как cd-r"), std::string::npos) << problems[0];
  const std::vector<TDiscoveredRecorder> found = transport->FindRecorders();
  ASSERT_EQ(found.size(), 1u);
  TCommandBlock block;
  block.HostAdapter = found[0].HostAdapter;
  block.Target = found[0].Target;
  block.CdbLength = 6;
  transport->Execute(block);  // TEST UNIT READY
  EXPECT_EQ(block.Status, kStatusError);
  // Byte 12 of fixed-format sense data is the additional sense code; 0x3A is medium not present,
  // which the recorder answers in place of the mismatched disc.
  EXPECT_EQ(block.Sense[12], 0x3A) << "medium not present";
  // No recorder sits at target 7, so the same command fails at the transport.
  block.Target = 7;
  transport->Execute(block);
  EXPECT_EQ(block.Status, kStatusError) << "no recorder at that address";
}

}  // namespace
}  // namespace arkwell::disc
