// Independent burning programs write onto the emulated recorder through the
// fake /dev/sr0: it must answer as a drive does, not only as our burner
// expects. Each medium must then hold the ISO image byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "disc/emulated/emulated_transport.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using test::RunProgram;
using test::TProcessResult;
using test::TTempDir;

// Skips the test rather than failing it when the program cannot be found; `name` must be a string
// literal, because it is pasted next to the message literal and joined with it at compile time.
#define REQUIRE_PEER(name) \
  if (!test::HaveProgram(name)) GTEST_SKIP() << name " is not installed"

// Each test gets a fresh temporary directory, an ISO image built from a small tree, and a medium
// file that every peer program in that test writes through the same fake drive.
class PeerBurn : public ::testing::Test {
 protected:
  // xorriso is required even by tests that burn with other programs, because it builds the image
  // that every comparison uses; an ASSERT failure here ends the test before its body runs.
  void SetUp() override {
    REQUIRE_PEER("xorriso");
    std::filesystem::create_directories(dir_ / "tree");
    std::filesystem::create_directories(dir_ / "more");
    test::WriteFile(dir_ / "tree/archive.zip", test::PatternBytes(3 * 1024 * 1024 + 517, 21));
    test::WriteFile(dir_ / "tree/notes.txt", test::PatternBytes(4000, 22));
    // The "stdio:" prefix makes xorriso write the image to a plain file at Iso() rather than to a
    // drive.
    const TProcessResult made = RunProgram({"xorriso", "-outdev", "stdio:" + Iso(), "-joliet", "on",
                                            "-map", dir_ / "tree", "/", "-commit"});
    ASSERT_EQ(made.ExitStatus, 0) << made.Output;
  }

  std::string Iso() const { return dir_ / "image.iso"; }
  std::string Medium() const { return dir_ / "medium.img"; }

  // Runs argv through env, so the preloaded library answers for /dev/sr0; ARKWELL_FAKE_SR joins
  // profile and medium, e.g. "cd-r" gives "cd-r:<dir>/medium.img". Calls in one test share that
  // file, so a later call sees what an earlier one wrote.
  TProcessResult Peer(const std::string& profile, std::vector<std::string> argv) {
    std::vector<std::string> all{"env", std::string("LD_PRELOAD=") + ARKWELL_FAKE_SR_LIBRARY,
                                 "ARKWELL_FAKE_SR=" + profile + ":" + Medium()};
    all.insert(all.end(), argv.begin(), argv.end());
    return RunProgram(all);
  }

  // Pass false when later sessions follow the image on the medium, since the bytes after the image
  // are then data and not zero padding.
  void ExpectMediumHoldsTheIso(bool onlyTheIso = true) {
    const std::vector<std::uint8_t> iso = test::ReadFile(Iso());
    std::vector<std::uint8_t> medium = test::ReadFile(Medium());
    // A short medium must fail here, because the resize below would otherwise pad it with zeros
    // and hide the loss.
    ASSERT_GE(medium.size(), iso.size());
    // Anything after the image is padding the program chose to write: zeros.
    if (onlyTheIso) {
      EXPECT_TRUE(std::all_of(medium.begin() + static_cast<std::ptrdiff_t>(iso.size()),
                              medium.end(), [](std::uint8_t b) { return b == 0; }));
    }
    // Only the first iso.size() bytes are compared, so padding or later sessions do not count.
    medium.resize(iso.size());
    EXPECT_TRUE(medium == iso) << "the medium differs from the ISO image";
  }

  // Burns `archive` with our own burner onto the emulated medium; the session's
  // first sector, or -1 when the burn failed.
  std::int64_t BurnWithOurBurner(TEmulatedProfile profile, const std::string& archive) {
    TBurnerOptions options;
    options.Timings.NotReadyPoll = std::chrono::milliseconds(20);
    options.Timings.PrimePoll = std::chrono::milliseconds(10);
    // The factory ignores its arguments, and each call builds a new emulated transport over the
    // same medium file, so a second burn appends to what the first one left.
    options.TransportFactory = [&](std::uint8_t, const std::string&) {
      return MakeEmulatedTransport({{profile, Medium(), 0}});
    };
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false, failed = true;
    tmycd burner(options);
    // The callback may run on the burner's thread, so the flags are set under the mutex and
    // waiters are woken.
    burner.OnWriteDone = [&](TDiscBurner*, std::uint8_t, bool f) {
      std::lock_guard lock(mutex);
      done = true;
      failed = f;
      cv.notify_all();
    };
    // The steps must come in this order: find and select the device, empty the file list, add the
    // archive, build the image, then start writing.
    burner.InitializeDevices(1, "", "");
    burner.SelectDevice(0);
    burner.ClearAll();
    burner.InsertFile("\\", archive);
    burner.PrepareImage();
    burner.StartBurn();
    {
      std::unique_lock lock(mutex);
      // The predicate also covers a callback that fired before this wait began.
      cv.wait(lock, [&] { return done; });
    }
    while (burner.Burning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return failed ? -1 : burner.LastBurnStatistics().SessionStart;
  }

  TTempDir dir_;
};

TEST_F(PeerBurn, CdrskinTrackAtOnceOnCdR) {
  REQUIRE_PEER("cdrskin");
  const TProcessResult burn = Peer("cd-r", {"cdrskin", "-v", "dev=/dev/sr0", "-tao", Iso()});
  ASSERT_EQ(burn.ExitStatus, 0) << burn.Output;
  ExpectMediumHoldsTheIso();
  const TProcessResult toc = Peer("cd-r", {"cdrskin", "dev=/dev/sr0", "-toc"});
  ASSERT_EQ(toc.ExitStatus, 0) << toc.Output;
  // The spacing must match the output exactly; this checks that track 1 starts at sector 0.
  EXPECT_NE(toc.Output.find("track:   1 lba:         0"), std::string::npos) << toc.Output;
  // Closed without multi-session: a second burn finds no room.
  const TProcessResult again = Peer("cd-r", {"cdrskin", "dev=/dev/sr0", "-tao", Iso()});
  // Without -multi the first burn closes the disc, so a second track-at-once burn must be refused.
  EXPECT_NE(again.ExitStatus, 0) << again.Output;
}

TEST_F(PeerBurn, CdrskinSessionAtOnceWithCueSheetFromSectorMinus150) {
  REQUIRE_PEER("cdrskin");
  const TProcessResult burn = Peer("cd-r", {"cdrskin", "-v", "dev=/dev/sr0", "-sao", Iso()});
  ASSERT_EQ(burn.ExitStatus, 0) << burn.Output;
  ExpectMediumHoldsTheIso();
  const TProcessResult info = Peer("cd-r", {"cdrskin", "dev=/dev/sr0", "-minfo"});
  // "complete" in the -minfo output shows that session-at-once left the disc closed.
  EXPECT_NE(info.Output.find("complete"), std::string::npos) << info.Output;
}

TEST_F(PeerBurn, CdrskinAndXorrisoAddSessionsToACdR) {
  REQUIRE_PEER("cdrskin");
  // -multi leaves the disc open so that another session can be appended.
  ASSERT_EQ(Peer("cd-r", {"cdrskin", "dev=/dev/sr0", "-multi", "-tao", Iso()}).ExitStatus, 0);
  test::WriteFile(dir_ / "more/second.bin", test::PatternBytes(700000, 23));
  // -dev both reads the existing sessions and writes, so xorriso appends a second session that
  // holds /more.
  const TProcessResult add =
      Peer("cd-r", {"xorriso", "-dev", "/dev/sr0", "-map", dir_ / "more", "/more", "-commit"});
  ASSERT_EQ(add.ExitStatus, 0) << add.Output;
  const TProcessResult toc =
      Peer("cd-r", {"xorriso", "-indev", "/dev/sr0", "-toc", "-ls", "/more"});
  ASSERT_EQ(toc.ExitStatus, 0) << toc.Output;
  EXPECT_NE(toc.Output.find("Media summary: 2 sessions"), std::string::npos) << toc.Output;
  // The second session starts after the first one's lead-out and the next lead-in.
  EXPECT_NE(toc.Output.find("ISO session  :   2 ,     "), std::string::npos) << toc.Output;
  EXPECT_NE(toc.Output.find("'second.bin'"), std::string::npos) << toc.Output;
  // false, because the second session follows the image and its bytes are not zero.
  ExpectMediumHoldsTheIso(false);
}

TEST_F(PeerBurn, CdrskinFormatsAndBurnsADvdPlusRw) {
  REQUIRE_PEER("cdrskin");
  const TProcessResult burn = Peer("dvd+rw", {"cdrskin", "-v", "dev=/dev/sr0", Iso()});
  ASSERT_EQ(burn.ExitStatus, 0) << burn.Output;
  // cdrskin's own output must mention formatting for this DVD+RW.
  EXPECT_NE(burn.Output.find("formatting"), std::string::npos) << burn.Output;
  ExpectMediumHoldsTheIso();
}

TEST_F(PeerBurn, GrowisofsBurnsADvdPlusRw) {
  REQUIRE_PEER("growisofs");
  const TProcessResult burn = Peer("dvd+rw", {"growisofs", "-Z", "/dev/sr0=" + Iso()});
  ASSERT_EQ(burn.ExitStatus, 0) << burn.Output;
  EXPECT_NE(burn.Output.find("pre-formatting blank DVD+RW"), std::string::npos) << burn.Output;
  // Any occurrence of "failed" in growisofs's output fails the test, even when the exit status is
  // 0.
  EXPECT_EQ(burn.Output.find("failed"), std::string::npos) << burn.Output;
  ExpectMediumHoldsTheIso();
}

// Two burns of ours on one CD-R, read by xorriso as a drive: the table of
// contents shows both sessions and the last one holds the second archive.
TEST_F(PeerBurn, XorrisoSeesBothSessionsOurBurnerAddedToACdR) {
  test::WriteFile(dir_ / "first.zip", test::PatternBytes(300000, 31));
  test::WriteFile(dir_ / "second.zip", test::PatternBytes(1200000, 32));
  // The first burn on a blank CD-R must start its session at sector 0.
  ASSERT_EQ(BurnWithOurBurner(TEmulatedProfile::CdR, dir_ / "first.zip"), 0);
  const std::int64_t second = BurnWithOurBurner(TEmulatedProfile::CdR, dir_ / "second.zip");
  ASSERT_GT(second, 0);

  const TProcessResult toc = Peer("cd-r", {"xorriso", "-indev", "/dev/sr0", "-toc"});
  ASSERT_EQ(toc.ExitStatus, 0) << toc.Output;
  EXPECT_NE(toc.Output.find("Media summary: 2 sessions"), std::string::npos) << toc.Output;
  // The regex allows any run of spaces, but the start sector must equal the value our burner
  // reported for the second session.
  const std::regex session2("ISO session +: +2 , +" + std::to_string(second) + " ,");
  EXPECT_TRUE(std::regex_search(toc.Output, session2))
      << "session 2 starts at " << second << "\n"
      << toc.Output;
  const std::string out = dir_ / "second.out";
  // -osirrox on lets xorriso copy files from the image to disk; the extracted file must match the
  // second archive byte for byte.
  const TProcessResult extract = Peer(
      "cd-r", {"xorriso", "-indev", "/dev/sr0", "-osirrox", "on", "-extract", "/second.zip", out});
  ASSERT_EQ(extract.ExitStatus, 0) << extract.Output;
  EXPECT_TRUE(test::ReadFile(out) == test::ReadFile(dir_ / "second.zip"));
}

}  // namespace
}  // namespace arkwell::disc
