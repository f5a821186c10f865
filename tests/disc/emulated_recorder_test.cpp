// The emulated recorder answers as an MMC drive: state across sessions and
// restarts, write rules of sequential and overwritable discs, operations that
// take time, and every injectable fault.
#include "disc/emulated/emulated_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bytes/fields.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using test::TTempDir;

// Outcome of one command: transport status, target status, and sense key, ASC and ASCQ from
// fixed-format sense bytes 2, 12 and 13. Data is the buffer as the drive left it.
struct TResult {
  std::uint8_t Status = 0;
  std::uint8_t TargetStatus = 0;
  std::uint8_t Key = 0;
  std::uint8_t Asc = 0;
  std::uint8_t Ascq = 0;
  std::vector<std::uint8_t> Data;
  bool Ok() const { return Status == kStatusCompleted; }
};

// A non-empty out makes a data-out command. Otherwise in > 0 makes a data-in buffer of that size
// filled with 0xEE, so bytes the drive did not write stay visible. Buffer points into r.Data only
// after the move, so it stays valid during Execute.
TResult Send(TEmulatedRecorder& recorder, std::vector<std::uint8_t> cdb,
             std::vector<std::uint8_t> out = {}, std::size_t in = 0) {
  TCommandBlock block;
  std::copy(cdb.begin(), cdb.end(), block.Cdb.begin());
  block.CdbLength = static_cast<std::uint8_t>(cdb.size());
  TResult r;
  if (!out.empty()) {
    r.Data = std::move(out);
    block.Flags |= kFlagDataOut;
  } else if (in > 0) {
    r.Data.assign(in, 0xEE);
    block.Flags |= kFlagDataIn;
  }
  block.Buffer = r.Data.empty() ? nullptr : r.Data.data();
  block.BufferLength = static_cast<std::uint32_t>(r.Data.size());
  recorder.Execute(block);
  r.Status = block.Status;
  r.TargetStatus = block.TargetStatus;
  r.Key = block.Sense[2] & 0x0F;
  r.Asc = block.Sense[12];
  r.Ascq = block.Sense[13];
  return r;
}

// LBA big-endian in bytes 2-5 and sector count in bytes 7-8, the layout WRITE(10) and READ(10)
// share.
std::vector<std::uint8_t> Cdb10(std::uint8_t op, std::uint32_t lba, std::uint16_t count) {
  std::vector<std::uint8_t> cdb(10, 0);
  cdb[0] = op;
  PutBE32(cdb, 2, lba);
  PutBE16(cdb, 7, count);
  return cdb;
}

// WRITE(10) of data.size()/2048 sectors from lba; a partial last sector would not be counted.
TResult WriteSectors(TEmulatedRecorder& r, std::int64_t lba,
                     const std::vector<std::uint8_t>& data) {
  return Send(
      r,
      Cdb10(0x2A, static_cast<std::uint32_t>(lba), static_cast<std::uint16_t>(data.size() / 2048)),
      data);
}

// READ DISC INFORMATION (0x51) with 34 bytes allocated. Byte 2's low two bits are the disc status
// (0 blank, 1 appendable, 2 complete) and bits 2-3 the last session's state.
std::vector<std::uint8_t> DiscInfo(TEmulatedRecorder& r) {
  TResult res = Send(r, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, {}, 34);
  EXPECT_TRUE(res.Ok());
  return res.Data;
}

struct TTrackInfo {
  std::uint32_t Start, NextWritable, Free, Size;
  std::uint8_t Session;
  bool NextWritableValid;
};

// READ TRACK INFORMATION (0x52) by track number. The 48-byte answer gives start at 8, next
// writable at 12, free blocks at 16 and size at 24, the session in byte 3 and next-writable-valid
// in bit 0 of byte 7.
TTrackInfo TrackInfo(TEmulatedRecorder& r, std::uint8_t track) {
  TResult res = Send(r, {0x52, 1, 0, 0, 0, track, 0, 0, 48, 0}, {}, 48);
  EXPECT_TRUE(res.Ok()) << "track " << int(track);
  return {GetBE32(res.Data, 8),  GetBE32(res.Data, 12), GetBE32(res.Data, 16),
          GetBE32(res.Data, 24), res.Data[3],           (res.Data[7] & 1) != 0};
}

// MODE SENSE(10) of page 0x05 with 256 bytes allocated, then only the returned length (field + 2)
// is kept. For MODE SELECT the length field is zeroed, the write type goes in the low nibble of
// page byte 2, page byte 3 gets 0xC0 when multiSession is set plus a fixed 0x04, and page byte 4
// becomes 0x08.
std::vector<std::uint8_t> WriteParametersPage(TEmulatedRecorder& r, std::uint8_t writeType,
                                              bool multiSession) {
  TResult sense = Send(r, {0x5A, 0, 0x05, 0, 0, 0, 0, 0x01, 0, 0}, {}, 256);
  EXPECT_TRUE(sense.Ok());
  const std::size_t length = GetBE16(sense.Data, 0) + 2;
  std::vector<std::uint8_t> list(sense.Data.begin(), sense.Data.begin() + length);
  EXPECT_EQ(list[8], 0x05);
  list[0] = list[1] = 0;
  list[10] = static_cast<std::uint8_t>((list[10] & 0xF0) | writeType);
  list[11] = static_cast<std::uint8_t>((multiSession ? 0xC0 : 0x00) | 0x04);
  list[12] = 0x08;
  return list;
}

void SelectWriteParameters(TEmulatedRecorder& r, std::uint8_t writeType, bool multiSession) {
  std::vector<std::uint8_t> list = WriteParametersPage(r, writeType, multiSession);
  std::vector<std::uint8_t> cdb{0x55, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
  // MODE SELECT(10) with 0x10 in byte 1 and the parameter list length in bytes 7-8.
  PutBE16(cdb, 7, static_cast<std::uint16_t>(list.size()));
  ASSERT_TRUE(Send(r, cdb, list).Ok());
}

// Polls TEST UNIT READY every 20 ms for up to 60 s. Any failure other than ASC 0x04 fails the test
// at once, so only not-ready answers are waited out.
void WaitReady(TEmulatedRecorder& r) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    const TResult res = Send(r, {0, 0, 0, 0, 0, 0});
    if (res.Ok()) return;
    ASSERT_EQ(res.Asc, 0x04);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "drive never became ready";
}

// The third field is 0 here; the speed test sets it to 4096 to pace writes.
TEmulatedRecorderSpec Spec(TEmulatedProfile p, const std::string& path) {
  return TEmulatedRecorderSpec{p, path, 0};
}

TEST(EmulatedRecorder, MultiSessionCdRecordsSessionsAfterTheGapAndSurvivesRestart) {
  TTempDir dir;
  const std::string medium = dir / "cd.img";
  const std::vector<std::uint8_t> first = test::PatternBytes(40 * 2048, 1);
  const std::vector<std::uint8_t> second = test::PatternBytes(64 * 2048, 2);
  std::uint32_t secondStart = 0;
  {
    TEmulatedRecorder r(Spec(TEmulatedProfile::CdR, medium));
    ASSERT_EQ(r.Problem(), "");
    std::vector<std::uint8_t> info = DiscInfo(r);
    EXPECT_EQ(info[2] & 0x03, 0) << "blank";
    TTrackInfo t = TrackInfo(r, 1);
    EXPECT_EQ(t.Start, 0u);
    EXPECT_EQ(t.NextWritable, 0u);
    EXPECT_EQ(t.Free, 359849u);
    SelectWriteParameters(r, 1, true);
    ASSERT_TRUE(
        WriteSectors(r, 0, std::vector<std::uint8_t>(first.begin(), first.begin() + 20 * 2048))
            .Ok());
    // The next writable sector is 20, so 25 would leave a gap on sequential media: refused with
    // key 5, ASC/ASCQ 0x21/0x02, and nothing is written.
    const TResult gap = WriteSectors(r, 25, std::vector<std::uint8_t>(2048));
    EXPECT_EQ(std::make_tuple(gap.Key, gap.Asc, gap.Ascq), std::make_tuple(5, 0x21, 0x02));
    ASSERT_TRUE(
        WriteSectors(r, 20, std::vector<std::uint8_t>(first.begin() + 20 * 2048, first.end()))
            .Ok());
    info = DiscInfo(r);
    EXPECT_EQ(info[2] & 0x0F, 0x05) << "incomplete session, incomplete disc";
    // CLOSE TRACK/SESSION (0x5B): byte 2 = 1 closes the track named in byte 5, then byte 2 = 2
    // closes the session. Byte 1 = 0 makes each finish before returning.
    ASSERT_TRUE(Send(r, {0x5B, 0, 1, 0, 0, 1, 0, 0, 0, 0}).Ok());
    ASSERT_TRUE(Send(r, {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}).Ok());
    info = DiscInfo(r);
    EXPECT_EQ(info[2] & 0x0F, 0x01) << "appendable, last session empty";
    EXPECT_EQ(info[4], 2);
    EXPECT_EQ(info[6], 2);
    t = TrackInfo(r, 2);
    // 40 written sectors plus a 6750 + 4500 + 150 = 11400-sector gap puts the second track at
    // 11440.
    EXPECT_EQ(t.Start, 40u + 6750 + 4500 + 150);
    EXPECT_EQ(t.Session, 2);
    secondStart = t.NextWritable;
  }
  {
    // A new drive object (another process, a restart) sees the same disc.
    TEmulatedRecorder r(Spec(TEmulatedProfile::CdR, medium));
    ASSERT_EQ(TrackInfo(r, 2).NextWritable, secondStart);
    SelectWriteParameters(r, 1, false);
    ASSERT_TRUE(WriteSectors(r, secondStart, second).Ok());
    // Byte 1 = 1 makes the close return at once while the drive stays busy, hence WaitReady. The
    // write parameters now say no multi-session, so the disc ends complete.
    ASSERT_TRUE(Send(r, {0x5B, 1, 2, 0, 0, 0, 0, 0, 0, 0}).Ok());
    WaitReady(r);
    EXPECT_EQ(DiscInfo(r)[2] & 0x0F, 0x0E) << "complete session, complete disc";
    // A sector 6900 beyond the end of the closed second track is refused with key 5, ASC 0x21.
    const TResult closed =
        WriteSectors(r, secondStart + 64 + 6900, std::vector<std::uint8_t>(2048));
    EXPECT_EQ(closed.Key, 5);
    EXPECT_EQ(closed.Asc, 0x21);
    // Session information: the last session starts at the second track.
    const TResult toc = Send(r, {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, {}, 12);
    ASSERT_TRUE(toc.Ok());
    // Byte 3 is the last session's number and bytes 8-11 the start of its first track.
    EXPECT_EQ(toc.Data[3], 2);
    EXPECT_EQ(GetBE32(toc.Data, 8), secondStart);
  }
  const std::vector<std::uint8_t> bytes = test::ReadFile(medium);
  // The medium file runs to the end of the second track, so the 11400-sector gap counts in its
  // length: (secondStart + 64) * 2048 bytes.
  ASSERT_EQ(bytes.size(), (secondStart + 64) * 2048u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin() + secondStart * 2048));
}

// Drive operations take 400 ms here. InjectUnformatted makes writes fail with ASC/ASCQ 0x30/0x05
// until FORMAT UNIT has run.
TEST(EmulatedRecorder, DvdPlusRwFormatsInTimeAndTakesWritesAnywhere) {
  TTempDir dir;
  const std::string medium = dir / "dvd.img";
  TEmulatedRecorder r(Spec(TEmulatedProfile::DvdPlusRw, medium));
  r.SetOperationDuration(std::chrono::milliseconds(400));
  EXPECT_EQ(DiscInfo(r)[2] & 0x03, 0) << "an unformatted DVD+RW reads as blank";
  r.InjectUnformatted();
  const TResult refused = WriteSectors(r, 0, std::vector<std::uint8_t>(32 * 2048));
  EXPECT_EQ(std::make_tuple(refused.Asc, refused.Ascq), std::make_tuple(0x30, 0x05));

  // FORMAT UNIT parameter list: a 4-byte header with 0x82 in byte 1, whose immediate bit lets the
  // command return while formatting goes on, then one 8-byte descriptor.
  const std::vector<std::uint8_t> list{0, 0x82, 0, 8, 0x00, 0x23, 0x05, 0x40, 0x98, 0, 0, 0};
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Send(r, {0x04, 0x11, 0, 0, 0, 0}, list).Ok());
  const TResult busy = Send(r, {0, 0, 0, 0, 0, 0});
  // Right after the immediate FORMAT UNIT, TEST UNIT READY reports not ready with format in
  // progress (2/0x04/0x04).
  EXPECT_EQ(std::make_tuple(busy.Key, busy.Asc, busy.Ascq), std::make_tuple(2, 0x04, 0x04));
  WaitReady(r);
  // 350 ms of the 400 ms operation must have passed, leaving margin for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(350));

  const std::vector<std::uint8_t> data = test::PatternBytes(32 * 2048, 7);
  // Writes at 1000 and then at 0 both succeed, because an overwritable disc takes writes in any
  // order.
  ASSERT_TRUE(WriteSectors(r, 1000, data).Ok());
  ASSERT_TRUE(WriteSectors(r, 0, data).Ok());
  const TResult read = Send(r, Cdb10(0x28, 1000, 32), {}, 32 * 2048);
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(read.Data, data);
  EXPECT_EQ(DiscInfo(r)[2] & 0x03, 2) << "formatted: complete";
  // Starting 16 sectors before the end, a 32-sector write would cross it and is refused as out of
  // range (5/0x21/0x00).
  const TResult beyond = WriteSectors(r, 2295104 - 16, data);
  EXPECT_EQ(std::make_tuple(beyond.Key, beyond.Asc, beyond.Ascq), std::make_tuple(5, 0x21, 0));
}

// For each profile, the name must round-trip through ParseEmulatedProfile and EmulatedProfileName.
// GET CONFIGURATION (0x46) must put the profile code in bytes 6-7, next writable plus free on
// track 1 must equal the capacity, and INQUIRY byte 0 must be 5.
TEST(EmulatedRecorder, EveryProfileReportsItsProfileAndCapacity) {
  struct TCase {
    TEmulatedProfile Profile;
    const char* Name;
    std::uint16_t Code;
    std::uint32_t Capacity;
  };
  const TCase cases[] = {
      {TEmulatedProfile::CdR, "cd-r", 0x09, 359849},
      {TEmulatedProfile::CdRw, "cd-rw", 0x0A, 359849},
      {TEmulatedProfile::DvdR, "dvd-r", 0x11, 2298496},
      {TEmulatedProfile::DvdRwSequential, "dvd-rw", 0x14, 2298496},
      {TEmulatedProfile::DvdRwRestricted, "dvd-rw-ro", 0x13, 2298496},
      {TEmulatedProfile::DvdPlusR, "dvd+r", 0x1B, 2295104},
      {TEmulatedProfile::DvdPlusRDl, "dvd+r-dl", 0x2B, 4173824},
      {TEmulatedProfile::DvdPlusRw, "dvd+rw", 0x1A, 2295104},
      {TEmulatedProfile::DvdRam, "dvd-ram", 0x12, 2236704},
      {TEmulatedProfile::BdR, "bd-r", 0x41, 12219392},
      {TEmulatedProfile::BdRe, "bd-re", 0x43, 12219392},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ParseEmulatedProfile(c.Name), c.Profile);
    EXPECT_STREQ(EmulatedProfileName(c.Profile), c.Name);
    TEmulatedRecorder r(Spec(c.Profile, dir / (std::string(c.Name) + ".img")));
    const TResult config = Send(r, {0x46, 2, 0, 0, 0, 0, 0, 0, 114, 0}, {}, 114);
    ASSERT_TRUE(config.Ok());
    EXPECT_EQ(GetBE16(config.Data, 6), c.Code);
    const TTrackInfo t = TrackInfo(r, 1);
    EXPECT_EQ(t.NextWritable + t.Free, c.Capacity);
    const TResult inquiry = Send(r, {0x12, 0, 0, 0, 64, 0}, {}, 64);
    ASSERT_TRUE(inquiry.Ok());
    EXPECT_EQ(inquiry.Data[0], 0x05);
  }
  EXPECT_FALSE(ParseEmulatedProfile("dvd-rom").has_value());
}

// Each profile writes 48 sectors as 32 plus 16, syncs the cache (0x35), then closes track and
// session. Sequential media turn appendable with a second track of session 2 at NextStart;
// overwritable ones report status 2 or 3 and take an overwrite at sector 0.
TEST(EmulatedRecorder, EveryProfileTakesASessionAndShowsWhereTheNextOneGoes) {
  struct TCase {
    TEmulatedProfile Profile;
    std::uint8_t StatusAfter;  // disc status after the session: 1 appendable, 2, 3
    std::uint32_t NextStart;   // the next session's first sector (sequential media)
  };
  const TCase cases[] = {
      {TEmulatedProfile::CdR, 1, 48 + 6750 + 4500 + 150},
      {TEmulatedProfile::CdRw, 1, 48 + 6750 + 4500 + 150},
      {TEmulatedProfile::DvdR, 1, 48},
      {TEmulatedProfile::DvdRwSequential, 1, 48},
      {TEmulatedProfile::DvdPlusR, 1, 48},
      {TEmulatedProfile::DvdPlusRDl, 1, 48},
      {TEmulatedProfile::BdR, 1, 48},
      {TEmulatedProfile::DvdRwRestricted, 2, 0},
      {TEmulatedProfile::DvdPlusRw, 2, 0},
      {TEmulatedProfile::DvdRam, 3, 0},
      {TEmulatedProfile::BdRe, 3, 0},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    const std::string name = EmulatedProfileName(c.Profile);
    SCOPED_TRACE(name);
    TEmulatedRecorder r(Spec(c.Profile, dir / (name + ".img")));
    r.SetOperationDuration(std::chrono::milliseconds(0));
    // Profiles whose name starts with "cd" use write type 1, all others 0; every profile is set
    // for multi-session.
    SelectWriteParameters(r, name.rfind("cd", 0) == 0 ? 1 : 0, true);
    const std::uint32_t start = TrackInfo(r, 1).NextWritable;
    ASSERT_EQ(start, 0u);
    const std::vector<std::uint8_t> data = test::PatternBytes(48 * 2048, 31);
    ASSERT_TRUE(
        WriteSectors(r, 0, std::vector<std::uint8_t>(data.begin(), data.begin() + 32 * 2048)).Ok());
    ASSERT_TRUE(
        WriteSectors(r, 32, std::vector<std::uint8_t>(data.begin() + 32 * 2048, data.end())).Ok());
    ASSERT_TRUE(Send(r, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Ok());
    ASSERT_TRUE(Send(r, {0x5B, 0, 1, 0, 0, 1, 0, 0, 0, 0}).Ok());
    ASSERT_TRUE(Send(r, {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}).Ok());
    const std::vector<std::uint8_t> info = DiscInfo(r);
    EXPECT_EQ(info[2] & 0x03, c.StatusAfter);
    const TResult read = Send(r, Cdb10(0x28, 0, 32), {}, 32 * 2048);
    ASSERT_TRUE(read.Ok());
    EXPECT_TRUE(std::equal(read.Data.begin(), read.Data.end(), data.begin()));
    if (c.NextStart != 0) {
      // Byte 6 of the disc information is the last track number, here the new empty track of
      // session 2.
      const TTrackInfo next = TrackInfo(r, info[6]);
      EXPECT_EQ(next.Start, c.NextStart);
      EXPECT_EQ(next.Session, 2);
      // Sector 40 lies inside the closed first track, so the write is refused with ASC 0x21.
      EXPECT_EQ(WriteSectors(r, 40, std::vector<std::uint8_t>(2048)).Asc, 0x21) << "closed track";
      EXPECT_TRUE(WriteSectors(r, c.NextStart, std::vector<std::uint8_t>(2048)).Ok());
    } else {
      EXPECT_TRUE(WriteSectors(r, 0, std::vector<std::uint8_t>(32 * 2048)).Ok()) << "overwrite";
    }
  }
}

// This FORMAT UNIT list turns sequential DVD-RW (profile 0x14) into restricted overwrite (0x13)
// with 0x03E8 = 1000 formatted sectors. Writes must then cover whole 16-sector blocks and must not
// leave a gap. BLANK (0xA1) makes the disc sequential and blank again.
TEST(EmulatedRecorder, QuickFormattedDvdRwBecomesRestrictedOverwrite) {
  TTempDir dir;
  TEmulatedRecorder r(Spec(TEmulatedProfile::DvdRwSequential, dir / "rw.img"));
  r.SetOperationDuration(std::chrono::milliseconds(0));
  const std::vector<std::uint8_t> quick{0, 0xA2, 0, 8, 0, 0, 0x03, 0xE8, 0x54, 0, 0, 0x10};
  ASSERT_TRUE(Send(r, {0x04, 0x11, 0, 0, 0, 0}, quick).Ok());
  WaitReady(r);
  const TResult config = Send(r, {0x46, 2, 0, 0, 0, 0, 0, 0, 8, 0}, {}, 8);
  EXPECT_EQ(GetBE16(config.Data, 6), 0x13);
  EXPECT_EQ(TrackInfo(r, 1).NextWritable, 1000u) << "the quick-formatted area";
  EXPECT_TRUE(WriteSectors(r, 0, std::vector<std::uint8_t>(32 * 2048)).Ok());
  EXPECT_EQ(WriteSectors(r, 8, std::vector<std::uint8_t>(16 * 2048)).Asc, 0x21)
      << "not a whole block";
  EXPECT_EQ(WriteSectors(r, 2048, std::vector<std::uint8_t>(16 * 2048)).Asc, 0x21) << "a gap";
  const TResult blank = Send(r, {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(blank.Ok());
  EXPECT_EQ(GetBE16(Send(r, {0x46, 2, 0, 0, 0, 0, 0, 0, 8, 0}, {}, 8).Data, 6), 0x14)
      << "sequential again";
  EXPECT_EQ(DiscInfo(r)[2] & 0x03, 0);
}

// Each fault lasts a set number of commands, once, or a time span; afterwards the same command
// succeeds unchanged.
TEST(EmulatedRecorder, InjectedFaultsAnswerAsADriveDoes) {
  TTempDir dir;
  TEmulatedRecorder r(Spec(TEmulatedProfile::BdRe, dir / "bd.img"));
  const std::vector<std::uint8_t> block(32 * 2048, 0x5A);

  // The next two commands report becoming ready (2/0x04/0x01) and the third write succeeds.
  r.InjectNotReadyCommands(2);
  for (int i = 0; i < 2; ++i) {
    const TResult res = WriteSectors(r, 0, block);
    EXPECT_EQ(std::make_tuple(res.Key, res.Asc, res.Ascq), std::make_tuple(2, 0x04, 0x01));
  }
  EXPECT_TRUE(WriteSectors(r, 0, block).Ok());

  // Busy shows in the target status beside a transport error, not in the sense bytes.
  r.InjectBusyCommands(1);
  const TResult busy = WriteSectors(r, 0, block);
  EXPECT_EQ(busy.Status, kStatusError);
  EXPECT_EQ(busy.TargetStatus, kTargetStatusBusy);
  EXPECT_TRUE(WriteSectors(r, 0, block).Ok());

  // The unit attention (key 6, ASC 0x29) reaches only the next command; the one after is fine.
  r.InjectUnitAttention(0x29, 0x00);
  const TResult attention = Send(r, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(std::make_tuple(attention.Key, attention.Asc), std::make_tuple(6, 0x29));
  EXPECT_TRUE(Send(r, {0, 0, 0, 0, 0, 0}).Ok());

  // The fault sits at sector 100, which the 32-sector write from 96 covers, so it fails with a
  // medium error (3/0x0C). The identical retry then succeeds.
  r.InjectWriteError(100, 1);
  const TResult failed = WriteSectors(r, 96, block);
  EXPECT_EQ(std::make_tuple(failed.Key, failed.Asc), std::make_tuple(3, 0x0C));
  EXPECT_TRUE(WriteSectors(r, 96, block).Ok());
  // REQUEST SENSE (0x03) with 18 bytes allocated.
  const TResult sense = Send(r, {0x03, 0, 0, 0, 18, 0}, {}, 18);
  EXPECT_EQ(sense.Data[12], 0) << "REQUEST SENSE after a good command reports nothing";

  // Not ready for 300 ms of wall time rather than for a number of commands.
  r.InjectNotReadyFor(std::chrono::milliseconds(300));
  EXPECT_EQ(Send(r, {0, 0, 0, 0, 0, 0}).Asc, 0x04);
  WaitReady(r);
}

// RESERVE TRACK (0x53) limits the track to 64 sectors, so sector 64 fails with ASC 0x63. An
// immediate session close then keeps the drive busy for 500 ms. During that time REQUEST SENSE
// gives 0x04/0x08 with the 0x80 progress bit in byte 15, and other commands fail not ready.
TEST(EmulatedRecorder, ImmediateCloseKeepsTheDriveBusyWithProgress) {
  TTempDir dir;
  TEmulatedRecorder r(Spec(TEmulatedProfile::DvdR, dir / "dvd-r.img"));
  r.SetOperationDuration(std::chrono::milliseconds(500));
  ASSERT_TRUE(Send(r, {0x53, 0, 0, 0, 0, 0, 0, 0, 64, 0}).Ok());  // reserve 64 sectors
  ASSERT_TRUE(WriteSectors(r, 0, std::vector<std::uint8_t>(64 * 2048, 1)).Ok());
  EXPECT_EQ(WriteSectors(r, 64, std::vector<std::uint8_t>(2048)).Asc, 0x63)
      << "past the reservation";
  ASSERT_TRUE(Send(r, {0x5B, 1, 2, 0, 0, 0, 0, 0, 0, 0}).Ok());
  const TResult sense = Send(r, {0x03, 0, 0, 0, 18, 0}, {}, 18);
  ASSERT_TRUE(sense.Ok());
  EXPECT_EQ(sense.Data[12], 0x04);
  EXPECT_EQ(sense.Data[13], 0x08);
  EXPECT_EQ(sense.Data[15] & 0x80, 0x80) << "progress indication";
  EXPECT_EQ(Send(r, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, {}, 34).Asc, 0x04);
  WaitReady(r);
  const std::vector<std::uint8_t> info = DiscInfo(r);
  EXPECT_EQ(info[2] & 0x03, 2) << "DVD-R closed without multi-session";
}

}  // namespace
}  // namespace arkwell::disc

namespace arkwell::disc {
namespace {

// A limit of 4096 in the spec's third field shows in capability page 2Ah as 4096 * 1024 / 1000 =
// 4194 kB/s. 64 writes of 32 sectors are 4 MiB, which at 4096 * 1024 bytes per second take about
// one second, so at least 950 ms must pass.
TEST(EmulatedRecorder, AWriteSpeedLimitPacesWritesAndShowsInTheCapabilities) {
  TTempDir dir;
  TEmulatedRecorder r({TEmulatedProfile::BdRe, dir / "slow.img", 4096});
  const TResult page = Send(r, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 64, 0}, {}, 64);
  ASSERT_TRUE(page.Ok());
  EXPECT_EQ(GetBE16(page.Data, 8 + 20), 4096 * 1024 / 1000) << "current write speed, kB/s";
  const std::vector<std::uint8_t> block(32 * 2048, 3);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(WriteSectors(r, i * 32, block).Ok());  // 4 MiB
  // A lower bound only: a busy machine can make it slower, never faster.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
}

}  // namespace
}  // namespace arkwell::disc
