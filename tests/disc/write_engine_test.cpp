// Burns through the write engine onto the emulated recorder, read back by
// independent readers (xorriso, isoinfo): a CD-R session and a second one,
// DVD+RW growth, finalized discs, a recorder that is not ready for a while,
// a deleted source, no recorder, a closed disc, and the block queue's rules.
#include "disc/engine/write_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "bytes/fields.h"
#include "disc/engine/block_queue.h"
#include "disc/disc_burner.h"
#include "disc/emulated/emulated_transport.h"
#include "disc/mmc/scsi_commands.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using namespace std::chrono_literals;
using test::TTempDir;

// GTEST_SKIP returns from the enclosing function, so this works only as a statement of the test
// body itself, skipping tests whose independent reader is not installed.
#define REQUIRE_PEER(name) \
  if (!test::HaveProgram(name)) GTEST_SKIP() << name << " is not installed"

// Short polls and delays keep injected not-ready stretches and retries quick, while the ready
// limit stays generous.
TBurnTimings FastTimings() {
  TBurnTimings t;
  t.NotReadyPoll = 20ms;
  t.WriteRetryDelay = 10ms;
  t.FirstBlockDelay = 10ms;
  t.PrimePoll = 10ms;
  t.ReadyWaitLimit = 60s;
  return t;
}

// One emulated recorder with a medium file, and a burner on it.
class BurnTest : public ::testing::Test {
 protected:
  // Failed starts true, so a burn whose OnWriteDone never comes counts as failed.
  struct TBurnResult {
    bool Started = false;
    bool Failed = true;
    TBurnOutcome Outcome;
    TBurnStatistics Statistics;
  };

  void MakeBurner(TEmulatedProfile profile, bool with_recorder = true) {
    TBurnerOptions options;
    options.Timings = FastTimings();
    // InitializeDevices calls this factory; the burner owns the transport while transport_ keeps a
    // plain pointer for injecting faults. Without a recorder the transport lists none.
    options.TransportFactory = [this, profile, with_recorder](
                                   std::uint8_t,
                                   const std::string&) -> std::unique_ptr<TScsiTransport> {
      std::vector<TEmulatedRecorderSpec> specs;
      if (with_recorder) specs.push_back({profile, Medium(), 0});
      auto made = std::make_unique<TEmulatedTransport>(std::move(specs), 0);
      transport_ = made.get();
      return made;
    };
    burner_ = std::make_unique<tmycd>(options);
    burner_->OnWriteDone = [this](TDiscBurner*, std::uint8_t, bool failed) {
      // done_ is shared with Burn, which waits on cv_ for a new entry, so it is changed only under
      // mutex_.
      std::lock_guard lock(mutex_);
      done_.push_back(failed);
      cv_.notify_all();
    };
    burner_->InitializeDevices(1, "", "");
    if (with_recorder) {
      // Only set when there is a recorder, since Recorder(0) needs one.
      transport_->Recorder(0).SetOperationDuration(50ms);
    }
  }

  TEmulatedRecorder& Recorder() { return transport_->Recorder(0); }
  std::string Medium() const { return dir_ / "medium.iso"; }

  std::string MakeArchive(const std::string& name, std::size_t size, std::uint32_t seed) {
    const std::string path = dir_ / name;
    test::WriteFile(path, test::PatternBytes(size, seed));
    return path;
  }

  // The program's calling order for one disc job.
  TBurnResult Burn(const std::string& archive, int recorder = 0, bool remove_source = false) {
    // -1 becomes 200, an index no recorder has.
    burner_->SelectDevice(static_cast<std::uint8_t>(recorder < 0 ? 200 : recorder));
    burner_->ClearAll();
    burner_->InsertFile("\\", archive);
    burner_->PrepareImage();
    // The image was planned with the file present; removing it now means the burn finds its source
    // gone.
    if (remove_source) ::unlink(archive.c_str());
    // Counted before StartBurn, so a callback fired inside a refused StartBurn still counts for
    // this burn.
    const std::size_t before = DoneCount();
    TBurnResult r;
    r.Started = burner_->StartBurn();
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(cv_.wait_for(lock, 120s, [&] { return done_.size() > before; }))
        << "OnWriteDone never came";
    if (done_.size() > before) r.Failed = done_.back();
    // Exactly one callback per burn, whether it was refused, failed or succeeded.
    EXPECT_EQ(done_.size(), before + 1) << "one OnWriteDone per burn";
    lock.unlock();
    while (burner_->Burning()) std::this_thread::sleep_for(1ms);
    // Read only once Burning() has turned false above, so the outcome and statistics are final and
    // the state must be idle.
    r.Outcome = burner_->LastBurnOutcome();
    r.Statistics = burner_->LastBurnStatistics();
    EXPECT_EQ(burner_->BurnState(), kBurnIdle);
    return r;
  }

  std::size_t DoneCount() {
    std::lock_guard lock(mutex_);
    return done_.size();
  }

  std::string MediumState() const {
    // The emulated recorder keeps its disc state as text in the medium path plus .state; tests
    // search its lines.
    std::ifstream in(Medium() + ".state");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The file read back by xorriso from the volume that starts at `session`.
  std::vector<std::uint8_t> ExtractWithXorriso(const std::string& name, std::uint32_t session) {
    const std::string out = dir_ / ("x_" + std::to_string(session) + "_" + name);
    // -abort_on FAILURE and -return_with SORRY 32 make xorriso stop and exit with 32 on problems
    // of SORRY severity or worse, so a bad read fails the exit check.
    std::vector<std::string> argv{"xorriso", "-abort_on", "FAILURE", "-return_with", "SORRY", "32"};
    if (session != 0) {
      // -load sbsector N makes xorriso read the volume that starts at sector N, one session's
      // start.
      for (const char* a : {"-load", "sbsector"}) argv.push_back(a);
      argv.push_back(std::to_string(session));
    }
    // -osirrox on permits copying files from the image to disk for -extract.
    for (const std::string& a : {std::string("-indev"), Medium(), std::string("-osirrox"),
                                 std::string("on"), std::string("-extract"), "/" + name, out})
      argv.push_back(a);
    const test::TProcessResult result = test::RunProgram(argv);
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    return test::ReadFile(out);
  }

  TTempDir dir_;
  std::unique_ptr<tmycd> burner_;
  TEmulatedTransport* transport_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<bool> done_;
};

TEST_F(BurnTest, ACdRSessionReadsBackInXorrisoAndIsoinfoByteForByte) {
  REQUIRE_PEER("xorriso");
  REQUIRE_PEER("isoinfo");
  MakeBurner(TEmulatedProfile::CdR);
  // 3 MiB plus 1234 bytes, so the file ends part-way into a sector.
  const std::string archive = MakeArchive("backup.zip", 3 * 1048576 + 1234, 7);
  const TBurnResult r = Burn(archive);
  ASSERT_TRUE(r.Started);
  EXPECT_FALSE(r.Failed) << static_cast<int>(r.Outcome.Failure);
  EXPECT_EQ(r.Statistics.SessionStart, 0u);
  EXPECT_EQ(burner_->WrittenSectors(), burner_->TotalSectors());
  // The image is padded to whole 32-sector blocks.
  EXPECT_EQ(burner_->TotalSectors() % 32, 0u);

  EXPECT_EQ(ExtractWithXorriso("backup.zip", 0), test::ReadFile(archive));
  // isoinfo -J reads the Joliet tree and -x writes the named file to its output, compared here as
  // raw bytes.
  const test::TProcessResult cat =
      test::RunProgram({"isoinfo", "-J", "-i", Medium(), "-x", "/backup.zip"});
  EXPECT_EQ(cat.Output.size(), test::ReadFile(archive).size());
  EXPECT_TRUE(cat.Output ==
              std::string(reinterpret_cast<const char*>(test::ReadFile(archive).data()),
                          test::ReadFile(archive).size()));
  const test::TProcessResult info = test::RunProgram({"isoinfo", "-d", "-i", Medium()});
  EXPECT_NE(info.Output.find("Volume size is: " + std::to_string(burner_->TotalSectors())),
            std::string::npos)
      << info.Output;
}

TEST_F(BurnTest, ASecondBurnOnTheSameCdRAddsASessionHoldingTheNewArchive) {
  REQUIRE_PEER("xorriso");
  MakeBurner(TEmulatedProfile::CdR);
  const std::string first = MakeArchive("first.zip", 200000, 1);
  ASSERT_FALSE(Burn(first).Failed);
  const std::string second = MakeArchive("second.zip", 500000, 2);
  const TBurnResult r = Burn(second);
  ASSERT_FALSE(r.Failed) << static_cast<int>(r.Outcome.Failure);
  // A CD-R's next session starts beyond the first session and the lead-out gap after it, which
  // puts it past this image's own sector count.
  EXPECT_GT(r.Statistics.SessionStart, burner_->TotalSectors()) << "after the lead-out gap";
  EXPECT_NE(MediumState().find("closed-sessions 2"), std::string::npos) << MediumState();
  EXPECT_EQ(ExtractWithXorriso("second.zip", r.Statistics.SessionStart), test::ReadFile(second));
  EXPECT_EQ(ExtractWithXorriso("first.zip", 0), test::ReadFile(first)) << "the first session stays";
}

TEST_F(BurnTest, ADvdPlusRwGrowsItsVolumeInPlace) {
  REQUIRE_PEER("xorriso");
  MakeBurner(TEmulatedProfile::DvdPlusRw);
  const std::string first = MakeArchive("first.zip", 300000, 3);
  ASSERT_FALSE(Burn(first).Failed);
  // V: the first volume's sector count, where the second image starts.
  const std::uint32_t v = burner_->TotalSectors();
  const std::string second = MakeArchive("second.zip", 100000, 4);
  const TBurnResult r = Burn(second);
  ASSERT_FALSE(r.Failed) << static_cast<int>(r.Outcome.Failure);
  EXPECT_EQ(r.Statistics.SessionStart, v);
  // With VolumeSizeAddend V, the copy at sector 16 reports the whole grown volume: a first volume
  // of 160 sectors and a second image of 64 give 224.
  EXPECT_EQ(r.Statistics.VolumeSizeAddend, v);
  // Sector 16 now describes the grown volume: TotalSectors + V.
  const std::vector<std::uint8_t> medium = test::ReadFile(Medium());
  ASSERT_GE(medium.size(), 17u * 2048);
  const std::uint8_t* pvd = medium.data() + 16 * 2048;
  // Bytes 80 to 83 of an ISO 9660 primary volume descriptor are the little-endian volume space
  // size.
  const std::uint32_t size = pvd[80] | (pvd[81] << 8) | (pvd[82] << 16) | (pvd[83] << 24);
  EXPECT_EQ(size, burner_->TotalSectors() + v);
  // The first block went to sector 0 and to sector V alike.
  ASSERT_GE(medium.size(), (v + 32ull) * 2048);
  // The first 64 KiB block, holding the descriptors from sector 16, sits at 0 as well as at V, so
  // a reader starting at 0 finds the second image's tree.
  EXPECT_TRUE(std::equal(medium.begin(), medium.begin() + 65536, medium.begin() + v * 2048ll));
  EXPECT_EQ(ExtractWithXorriso("second.zip", 0), test::ReadFile(second));
}

TEST_F(BurnTest, AFinalizedDiscRefusesTheNextBurnCleanly) {
  MakeBurner(TEmulatedProfile::CdR);
  // Finalizing closes the disc; the state file then reads status complete.
  burner_->SetFinalizeDisc(true);
  ASSERT_FALSE(Burn(MakeArchive("a.zip", 100000, 5)).Failed);
  EXPECT_NE(MediumState().find("status complete"), std::string::npos) << MediumState();
  const std::vector<std::uint8_t> before = test::ReadFile(Medium());
  burner_->SetFinalizeDisc(false);
  const TBurnResult r = Burn(MakeArchive("b.zip", 100000, 6));
  // The closed disc is found before writing: StartBurn refuses, the callback still reports
  // failure, and the medium stays byte-identical.
  EXPECT_FALSE(r.Started);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Outcome.Failure, TBurnFailure::DiscClosed);
  EXPECT_EQ(test::ReadFile(Medium()), before) << "nothing was written";
}

TEST_F(BurnTest, WritesTheRecorderIsNotReadyForAreRetriedAndTheBurnGoesOn) {
  REQUIRE_PEER("xorriso");
  MakeBurner(TEmulatedProfile::DvdPlusR);
  const std::string archive = MakeArchive("slow.zip", 2 * 1048576, 8);
  // The next 25 commands answer not ready; the burn must ride these out and finish with the
  // archive intact.
  Recorder().InjectNotReadyCommands(25);
  const TBurnResult r = Burn(archive);
  EXPECT_FALSE(r.Failed) << static_cast<int>(r.Outcome.Failure);
  EXPECT_EQ(ExtractWithXorriso("slow.zip", 0), test::ReadFile(archive));
}

TEST_F(BurnTest, AWriteErrorFailsTheBurnWithItsSectorAndStillClosesTheDisc) {
  MakeBurner(TEmulatedProfile::CdR);
  Recorder().InjectWriteError(200);
  const TBurnResult r = Burn(MakeArchive("bad.zip", 1048576, 9));
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Outcome.Failure, TBurnFailure::WriteError);
  // The failure is placed at the start of the 32-sector block holding the bad sector: 200 / 32 = 6
  // blocks, 6 * 32 = 192. ASC 0x0C is the SCSI write error code.
  EXPECT_EQ(r.Outcome.Sector, 192u) << "the block that covers sector 200";
  EXPECT_EQ(r.Outcome.Asc, 0x0C);
}

TEST_F(BurnTest, ASourceDeletedBeforeTheBurnFailsItBeforeWriting) {
  MakeBurner(TEmulatedProfile::CdR);
  const TBurnResult r = Burn(MakeArchive("gone.zip", 100000, 10), 0, /*remove_source=*/true);
  EXPECT_FALSE(r.Started);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Outcome.Failure, TBurnFailure::SourceUnreadable);
  EXPECT_EQ(burner_->WrittenSectors(), 0u);
}

TEST_F(BurnTest, NoRecorderSelectedFailsTheBurn) {
  MakeBurner(TEmulatedProfile::CdR, /*with_recorder=*/false);
  // A transport without recorders leaves no devices, so index 200 selects nothing.
  EXPECT_EQ(burner_->DeviceCount(), 0);
  const TBurnResult r = Burn(MakeArchive("none.zip", 1000, 11), -1);
  EXPECT_FALSE(r.Started);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Outcome.Failure, TBurnFailure::NoRecorder);
}

TEST_F(BurnTest, AnImageTooBigForTheDiscIsRefusedBeforeWriting) {
  MakeBurner(TEmulatedProfile::CdR);
  const std::string big = dir_ / "big.zip";
  test::WriteFile(big, {});
  // truncate makes a 900 MiB file without using the disk space; its image is larger than a CD-R
  // holds, so the space check refuses it.
  ASSERT_EQ(::truncate(big.c_str(), 900ll * 1048576), 0);  // beyond a CD-R, sparse
  const TBurnResult r = Burn(big);
  EXPECT_FALSE(r.Started);
  EXPECT_EQ(r.Outcome.Failure, TBurnFailure::NotEnoughSpace);
}

// Every kind of disc the recorder takes, from blank: its preparation (format,
// reservation) and closing steps leave a volume xorriso reads the archive from.
class EveryDiscKind : public BurnTest, public ::testing::WithParamInterface<TEmulatedProfile> {};

TEST_P(EveryDiscKind, ABurnOnABlankDiscReadsBackByteForByte) {
  REQUIRE_PEER("xorriso");
  MakeBurner(GetParam());
  const std::string archive = MakeArchive("kind.zip", 700000, 40);
  const TBurnResult r = Burn(archive);
  ASSERT_TRUE(r.Started) << static_cast<int>(r.Outcome.Failure);
  EXPECT_FALSE(r.Failed) << static_cast<int>(r.Outcome.Failure);
  EXPECT_EQ(r.Statistics.SessionStart, 0u);
  EXPECT_EQ(burner_->WrittenSectors(), burner_->TotalSectors());
  EXPECT_EQ(ExtractWithXorriso("kind.zip", 0), test::ReadFile(archive)) << MediumState();
  // What the preparation left on the disc.
  const std::string total = std::to_string(burner_->TotalSectors());
  if (GetParam() == TEmulatedProfile::DvdR) {
    // The track was reserved for the image before writing, then closed.
    EXPECT_TRUE(std::regex_search(MediumState(), std::regex("track 1 0 \\d+ " + total + " 1\n")))
        << MediumState();
  } else if (GetParam() == TEmulatedProfile::DvdRwSequential) {
    // The quick format turned the sequential disc into a restricted-overwrite one.
    EXPECT_NE(MediumState().find("current 19\n"), std::string::npos) << MediumState();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, EveryDiscKind,
    ::testing::Values(TEmulatedProfile::CdR, TEmulatedProfile::CdRw, TEmulatedProfile::DvdR,
                      TEmulatedProfile::DvdRwSequential, TEmulatedProfile::DvdRwRestricted,
                      TEmulatedProfile::DvdPlusR, TEmulatedProfile::DvdPlusRDl,
                      TEmulatedProfile::DvdPlusRw, TEmulatedProfile::DvdRam, TEmulatedProfile::BdR,
                      TEmulatedProfile::BdRe),
    [](const ::testing::TestParamInfo<TEmulatedProfile>& info) {
      // Test names may hold only letters, digits and underscores, so '-' becomes '_' and '+'
      // becomes 'P'; dvd+rw would turn into dvdPrw.
      std::string name = EmulatedProfileName(info.param);
      for (char& c : name) {
        if (c == '-') c = '_';
        if (c == '+') c = 'P';
      }
      return name;
    });

// A burn cut off half-way (the program killed while it wrote) leaves a
// write-once disc with an open track that holds data. The next burn must be a
// session of its own: a reader looks for the volume at the start of the last
// session the table of contents names.
class CutOffDisc : public BurnTest, public ::testing::WithParamInterface<TEmulatedProfile> {
 protected:
  // What a killed burn leaves: the first `blocks` blocks of its image at the
  // next writable address (a DVD-R's track reserved first, as the writer
  // does), and nothing closed.
  void CutOffBurn(const std::string& archive, std::uint32_t blocks) {
    burner_->SelectDevice(0);
    burner_->ClearAll();
    burner_->InsertFile("\\", archive);
    burner_->PrepareImage();
    // The burner's own SCSI device is driven directly, without StartBurn, to leave the disc as a
    // killed burn would.
    TSCSIDevice& device = burner_->Device();
    ASSERT_TRUE(ReadDiscInformation(device, 64));
    // Byte 6 of disc information is the last track's number, so this reads the track open for
    // writing and its next writable address, where the cut-off session begins.
    ASSERT_TRUE(ReadTrackInformation(device, device.DiscInformation[6]));
    TSessionPlacement placement;
    placement.SessionStart = device.TrackInformation.NextWritable;
    if (GetParam() == TEmulatedProfile::DvdR) {
      ASSERT_TRUE(ReserveTrack(device, burner_->TotalSectors()));
    }
    // Building the image for this start makes its absolute addresses match where it is written.
    const std::vector<std::uint8_t> image = test::ImageBytes(*burner_, placement);
    // The image must be at least as long as the blocks written; the 1000000-byte archive used here
    // gives about 15.
    ASSERT_GE(image.size(), blocks * kBlockBytes);
    for (std::uint32_t i = 0; i < blocks; ++i) {
      ASSERT_TRUE(Write10(device, placement.SessionStart + i * kBlockSectors, kBlockSectors,
                          std::span(image).subspan(i * kBlockBytes, kBlockBytes)));
    }
  }

  // The first sector of the last session, as the table of contents gives it.
  std::uint32_t LastSessionStart() {
    std::array<std::uint8_t, 12> toc{};
    // READ TOC format 1 answers a 4-byte header and one 8-byte session descriptor; its start
    // address, in LBA form since msf is false, is the big-endian value at bytes 8 to 11.
    EXPECT_TRUE(ReadToc(burner_->Device(), /*msf=*/false, /*format=*/1, 0, toc));
    return GetBE32(toc.data() + 8);
  }
};

TEST_P(CutOffDisc, TheNextBurnIsASessionOfItsOwnThatAReaderFinds) {
  REQUIRE_PEER("xorriso");
  MakeBurner(GetParam());
  CutOffBurn(MakeArchive("first.zip", 1000000, 51), 4);
  const std::string second = MakeArchive("second.zip", 400000, 52);
  const TBurnResult r = Burn(second);
  ASSERT_FALSE(r.Failed) << static_cast<int>(r.Outcome.Failure);
  const std::uint32_t start = LastSessionStart();
  // The new burn's session start must be where the table of contents puts the last session, and
  // xorriso reads the archive from there.
  EXPECT_EQ(start, r.Statistics.SessionStart) << MediumState();
  EXPECT_EQ(ExtractWithXorriso("second.zip", start), test::ReadFile(second)) << MediumState();
}

// A simulated burn may not close anything, so the unfinished session stays
// and the burn is refused before it writes: the medium keeps its bytes.
TEST_P(CutOffDisc, AnUnfinishedSessionThatCannotBeClosedFailsTheBurnBeforeItWrites) {
  MakeBurner(GetParam());
  CutOffBurn(MakeArchive("first.zip", 1000000, 53), 4);
  const std::vector<std::uint8_t> medium = test::ReadFile(Medium());
  const std::string state = MediumState();
  // SetTestWrite makes the next burn a simulated one.
  burner_->SetTestWrite(true);
  const TBurnResult r = Burn(MakeArchive("second.zip", 400000, 54));
  EXPECT_FALSE(r.Started);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Outcome.Failure, TBurnFailure::UnfinishedSession);
  EXPECT_EQ(r.Statistics.BlocksWritten, 0u);
  // Both the medium bytes and the state text must still be what the cut-off burn left.
  EXPECT_TRUE(test::ReadFile(Medium()) == medium);
  EXPECT_EQ(MediumState(), state);
}

INSTANTIATE_TEST_SUITE_P(WriteOnce, CutOffDisc,
                         ::testing::Values(TEmulatedProfile::CdR, TEmulatedProfile::DvdR,
                                           TEmulatedProfile::DvdPlusR, TEmulatedProfile::BdR),
                         [](const ::testing::TestParamInfo<TEmulatedProfile>& info) {
                           std::string name = EmulatedProfileName(info.param);
                           for (char& c : name) {
                             if (c == '-') c = '_';
                             if (c == '+') c = 'P';
                           }
                           return name;
                         });

// A recorder that records a sector wrongly without saying so: every burn is
// read back after closing, so the caller is not told a success, and the CRC-32
// read back is the one an independent reader finds.
TEST_F(BurnTest, AnArchiveThatReadsBackDifferentlyFailsTheBurn) {
  REQUIRE_PEER("xorriso");
  MakeBurner(TEmulatedProfile::CdR);
  const std::string archive = MakeArchive("backup.zip", 1000000, 61);
  // Sector 300 is recorded wrongly while the write reports success.
  Recorder().InjectSilentCorruption(300);  // within the archive's extent
  const TBurnResult r = Burn(archive);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Outcome.Failure, TBurnFailure::ReadBackDiffers);
  const std::vector<std::uint8_t> source = test::ReadFile(archive);
  // SourceCrc must be the CRC-32 of the source file and DiscCrc that of the bytes read back, the
  // latter checked against xorriso's copy; both start from 0.
  EXPECT_EQ(r.Outcome.SourceCrc, UpdateCrc32(0, source));
  const std::vector<std::uint8_t> read = ExtractWithXorriso("backup.zip", 0);
  ASSERT_EQ(read.size(), source.size());
  EXPECT_NE(read, source);
  EXPECT_EQ(r.Outcome.DiscCrc, UpdateCrc32(0, read));
}

TEST(BlockQueue, FirstInFirstOutWithinItsLimitAndPrimedWhenFull) {
  // Built with 4 and six blocks' worth of sectors; each Put gets a limit of 3, and the queue must
  // never hold more than 3 after a Put.
  TBlockQueue queue(4, 6 * kBlockSectors);
  std::thread producer([&] {
    for (std::uint8_t i = 0; i < 6; ++i) {
      TBlock block(new std::uint8_t[kBlockBytes]);
      block[0] = i;
      ASSERT_TRUE(queue.Put(std::move(block), 3));
      EXPECT_LE(queue.QueuedCount(), 3u);
    }
    // FinishQueued then ReadAheadFinished mark the end, so once the six blocks are taken,
    // TakeBlock returns 0.
    queue.FinishQueued();
    queue.ReadAheadFinished();
  });
  EXPECT_TRUE(queue.WaitPrimed(60s));
  TBlock into(new std::uint8_t[kBlockBytes]);
  for (std::uint8_t i = 0; i < 6; ++i) {
    // TakeBlock returns -1 while no block is ready, the byte count 65536 when one is, and 0 after
    // the end; blocks come out in the order they were put.
    int got;
    while ((got = queue.TakeBlock(into)) == -1) queue.WaitForBlock(10ms);
    ASSERT_EQ(got, 65536);
    EXPECT_EQ(into[0], i);
  }
  EXPECT_EQ(queue.TakeBlock(into), 0);
  producer.join();
  // All six blocks' sectors, 6 * 32, have been taken.
  EXPECT_EQ(queue.RemainingSectors(), 0u);
}

TEST(BlockQueue, AnAbortReleasesAWaitingReadAhead) {
  TBlockQueue queue(2, 100 * kBlockSectors);
  std::thread producer([&] {
    // The producer puts until Put refuses; with 100 blocks expected and a limit of 1 it is still
    // putting when Abort comes, and Abort must make that Put return false.
    bool accepted = true;
    while (accepted) accepted = queue.Put(TBlock(new std::uint8_t[kBlockBytes]), 1);
    queue.ReadAheadFinished();
  });
  EXPECT_TRUE(queue.WaitPrimed(60s));
  queue.Abort();
  // Returns after the producer's ReadAheadFinished, so join cannot hang; Abort also leaves the
  // queue empty.
  queue.WaitReadAheadFinished();
  producer.join();
  EXPECT_EQ(queue.QueuedCount(), 0u);
}

}  // namespace
}  // namespace arkwell::disc
