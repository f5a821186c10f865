#include "disc/engine/write_engine.h"

#include <algorithm>
#include <array>

#include "bytes/fields.h"
#include "disc/engine/read_ahead_priority.h"
#include "disc/mmc/recorder_probe.h"
#include "disc/mmc/scsi_commands.h"

namespace arkwell::disc {

namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

constexpr unsigned kNotReadyTries = 5000;
constexpr unsigned kResetTries = 100;
constexpr std::uint32_t kFirstBufferPoll = 3;
constexpr std::uint32_t kBufferPollEvery = 6;

bool OneOf(TDiscType type, std::initializer_list<TDiscType> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Rewritable media whose volume grows in place instead of taking a new session.
bool GrowsInPlace(TDiscType type) { return OneOf(type, {kDiscDvdRam, kDiscDvdPlusRw, kDiscBdRe}); }

// Media a recorder is told the track size of (SET STREAMING) before writing.
bool TakesStreamingSize(TDiscType type) {
  return OneOf(type, {kDiscDvdMinusR, kDiscDvdMinusRwRestricted, kDiscDvdMinusRwSequential,
                      kDiscDvdPlusRw, kDiscDvdPlusR, kDiscDvdPlusRDoubleLayer, kDiscBdRSequential,
                      kDiscBdRRandom, kDiscBdRe, kDiscHdDvdR, kDiscHdDvdRam});
}

// Rewritable DVDs: the first block goes through the cache on its own, and a
// grown volume's descriptors also to sector 0.
bool RewritableDvd(TDiscType type) {
  return OneOf(type,
               {kDiscDvdRam, kDiscDvdMinusRwRestricted, kDiscDvdMinusRwSequential, kDiscDvdPlusRw});
}

// Media written session after session, a track at a time.
bool TakesSessions(TDiscType type) {
  return OneOf(type, {kDiscCdR, kDiscCdRw, kDiscDvdMinusR, kDiscDvdPlusR, kDiscDvdPlusRDoubleLayer,
                      kDiscBdRSequential, kDiscHdDvdR, kDiscDdCdR, kDiscDdCdRw});
}

bool Overwritable(TDiscType type) {
  return OneOf(type,
               {kDiscDvdRam, kDiscDvdMinusRwRestricted, kDiscDvdPlusRw, kDiscBdRe, kDiscBdRRandom});
}

// What a WRITE (10) that failed beyond its retries says about the burn.
TBurnFailure WriteFailureReason(const TSCSIDevice& device) {
  if (device.Asc == kAscNotReady) return TBurnFailure::NotReady;
  if (device.Asc == kAscRecordedEntityNotFound ||
      (device.Asc == kAscIllegalAddress && device.Ascq == 0))
    return TBurnFailure::NotEnoughSpace;
  if (device.Asc == kAscNoMedium) return TBurnFailure::NoDisc;
  return TBurnFailure::WriteError;
}

}  // namespace

TBurnSession::TBurnSession(TSCSIDevice& device, TBurnProgress& progress, TBurnSettings settings)
    : Device(device), Progress(progress), Settings(std::move(settings)) {}

TBurnSession::~TBurnSession() {
  if (WriterThread.joinable()) WriterThread.join();
  if (Queue && ReadAheadThread.joinable()) {
    Queue->Abort();  // only when the writer never started: nobody takes blocks
    ReadAheadThread.join();
  }
}

TBurnOutcome TBurnSession::Outcome() const {
  std::lock_guard lock(OutcomeMutex);
  return BurnOutcome;
}

TBurnStatistics TBurnSession::Statistics() const {
  std::lock_guard lock(OutcomeMutex);
  return BurnStatistics;
}

void TBurnSession::Fail(TBurnFailure failure, std::uint32_t sector) {
  std::lock_guard lock(OutcomeMutex);
  if (BurnOutcome.Failure != TBurnFailure::None) return;  // the first reason is the one to tell
  BurnOutcome.Failure = failure;
  BurnOutcome.Sector = sector;
  BurnOutcome.Asc = Device.Asc;
  BurnOutcome.Ascq = Device.Ascq;
}

void TBurnSession::SleepFor(milliseconds duration) const { std::this_thread::sleep_for(duration); }

void TBurnSession::Stop() {
  if (!WriterRunning || !Queue) return;
  Queue->Abort();
}

bool TBurnSession::WaitUntilReady() {
  const auto deadline = TClock::now() + Settings.Timings.ReadyWaitLimit;
  while (!ReadDiscInformation(Device, 42) && Device.Asc == kAscNotReady) {
    if (TClock::now() >= deadline) return false;
    SleepFor(Settings.Timings.NotReadyPoll);
  }
  return true;
}

bool TBurnSession::WaitUnitReady() {
  const auto deadline = TClock::now() + Settings.Timings.ReadyWaitLimit;
  while (!TestUnitReady(Device) && Device.Asc == kAscNotReady) {
    if (TClock::now() >= deadline) return false;
    SleepFor(Settings.Timings.NotReadyPoll);
  }
  return true;
}

void TBurnSession::FormatDvdMinusRw() {
  if (DiscType == kDiscDvdMinusRwSequential) {
    const std::array<std::uint8_t, 12> quick{0x00, 0xA2, 0x00, 0x08, 0x00, 0x00,
                                             0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
    const std::array<std::uint8_t, 12> full{0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                            0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
    if (!FormatUnit(Device, quick)) FormatUnit(Device, full);
  } else {
    const std::array<std::uint8_t, 12> restricted{0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                                  0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
    FormatUnit(Device, restricted);
  }
}

// StartBurn steps 1 to 6: the disc, the recorder's parameters and where the
// session starts. False when the burn cannot go on (the reason is kept).
bool TBurnSession::PrepareDisc() {
  if (Device.HostAdapter == kNoneSelected || !Device.Transport) {
    Fail(TBurnFailure::NoRecorder);
    return false;
  }
  DiscType = DetectDiscType(Device);
  Device.Speed.Clear();
  SendWriteParameters(Device, {Settings.TestWrite, Settings.BurnProof, DiscType, false});
  bool have_disc_info = ReadDiscInformation(Device, 64);
  // A disc the recorder cannot write, or one already closed, gets nothing:
  // writing would only fail half-way on a write-once disc.
  if (DiscType == kDiscUnknown || DiscType == kDiscCdRom || DiscType == kDiscDvdRom ||
      DiscType == kDiscBdRom || DiscType == kDiscHdDvdRom || DiscType == kDiscDdCdRom) {
    Fail(TBurnFailure::NoDisc);
    return false;
  }
  if (have_disc_info && TakesSessions(DiscType) && UnfinishedSessionHoldsData()) {
    if (!CloseUnfinishedSession()) {
      Fail(TBurnFailure::UnfinishedSession);
      return false;
    }
    have_disc_info = ReadDiscInformation(Device, 64);
  }
  const std::array<std::uint8_t, 64> disc_info = Device.DiscInformation;
  if (have_disc_info && DiscStatus(disc_info) == kDiscStatusComplete && !Overwritable(DiscType)) {
    Fail(TBurnFailure::DiscClosed);
    return false;
  }
  if (DiscType == kDiscDvdMinusRwSequential || DiscType == kDiscDvdMinusRwRestricted) {
    FormatDvdMinusRw();
    if (!WaitUntilReady()) {
      Fail(TBurnFailure::NotReady);
      return false;
    }
  }
  SessionStart = 0;
  VolumeAddend = 0;
  if (GrowsInPlace(DiscType)) {
    SessionStart = VolumeAddend = ExistingVolumeSize(Device);
  } else {
    if (ReadTrackInformation(Device, LastTrackOfLastSession(disc_info))) {
      const TTrackInfo& track = Device.TrackInformation;
      SessionStart = track.NextWritable == 1000 ? 0 : track.NextWritable;
      if (track.FreeBlocks != 0 && track.FreeBlocks < Settings.TotalSectors) {
        Fail(TBurnFailure::NotEnoughSpace);
        return false;
      }
    } else if (ReadTrackInformation(Device, 1)) {
      SessionStart = Device.TrackInformation.TrackStart;
    }
  }
  return true;
}

// The last session is open and holds data: a burn cut off half-way left an
// open track with data in it, or closed tracks in a session it never closed.
// An open session that holds only an empty reserved track has nothing in it.
bool TBurnSession::UnfinishedSessionHoldsData() {
  const std::array<std::uint8_t, 64> info = Device.DiscInformation;
  if (LastSessionState(info) != kSessionIncomplete) return false;
  if (FirstTrackOfLastSession(info) != LastTrackOfLastSession(info)) return true;
  return !ReadTrackInformation(Device, LastTrackOfLastSession(info)) ||
         !Device.TrackInformation.Blank;
}

// Readers look for the volume at the start of the last session, so a burn
// written after the data of an unfinished session would never be found: that
// session is closed first (with room for the next one), and this burn starts
// a session of its own. A simulated burn changes nothing on the disc. False
// when the session is still open afterwards.
bool TBurnSession::CloseUnfinishedSession() {
  if (Settings.TestWrite) return false;
  const std::uint8_t last_track = LastTrackOfLastSession(Device.DiscInformation);
  SendWriteParameters(Device, {false, Settings.BurnProof, DiscType, true});
  if (ReadTrackInformation(Device, last_track) && Device.TrackInformation.NextWritableValid)
    CloseTrackSession(Device, false, kCloseTrack, last_track);
  CloseTrackSession(Device, false, kCloseSession, 0);
  if (!WaitUntilReady() || !ReadDiscInformation(Device, 64)) return false;
  return LastSessionState(Device.DiscInformation) != kSessionIncomplete;
}

bool TBurnSession::Start(const TStreamOpener& open_stream, TBurnDone done) {
  if (!PrepareDisc()) return false;
  TSessionPlacement placement;
  placement.SessionStart = SessionStart;
  placement.VolumeSizeAddend = VolumeAddend;
  if (Settings.UdfBridge) placement.UdfSectorOffset = Device.TrackInformation.TrackStart;
  {
    std::lock_guard lock(OutcomeMutex);
    BurnStatistics.SessionStart = SessionStart;
    BurnStatistics.VolumeSizeAddend = VolumeAddend;
  }
  std::unique_ptr<TImageStream> stream = open_stream(placement);
  if (!stream) {
    Fail(TBurnFailure::NotLaidOut);
    return false;
  }
  OnDone = std::move(done);
  Queue = std::make_unique<TBlockQueue>(Settings.CacheBytes / kBlockBytes, Settings.TotalSectors);
  ReadAheadThread =
      std::thread([this, s = std::move(stream)]() mutable { ReadAhead(std::move(s)); });
  while (!Queue->WaitPrimed(Settings.Timings.PrimePoll)) {
    if (Queue->Aborted()) {
      ReadAheadThread.join();
      Fail(Queue->ErrorCode() != 0 ? TBurnFailure::SourceUnreadable : TBurnFailure::WriteError);
      return false;
    }
  }
  WriterRunning = true;
  WriterThread = std::thread([this] { Write(); });
  return true;
}

void TBurnSession::ReadAhead(std::unique_ptr<TImageStream> stream) {
  const std::size_t max_blocks = Queue->MaxBlocks();
  TReadAheadPriority priority;
  priority.Set(TReadAheadLevel::Lowest);
  for (;;) {
    TBlock block(new std::uint8_t[kBlockBytes]);
    const TImageStream::TResult result = stream->NextBlock({block.get(), kBlockBytes});
    if (result == TImageStream::TResult::Failed) {
      Queue->FailSource();
      break;
    }
    if (result == TImageStream::TResult::End) {
      Queue->FinishQueued();
      break;
    }
    // While the metadata is queued the queue may fill completely.
    const bool metadata = stream->SectorsProduced() <= Settings.MetadataSectors;
    const std::size_t limit = metadata ? max_blocks : max_blocks - 1;
    // A full queue waits at idle priority; then the level follows the fill.
    priority.Set(LevelForFill(Queue->QueuedCount(), max_blocks, limit));
    if (!Queue->Put(std::move(block), limit)) break;
    priority.Set(LevelForFill(Queue->QueuedCount(), max_blocks, limit + 1));
  }
  stream.reset();
  Queue->ReadAheadFinished();
}

bool TBurnSession::WriteFirstBlockAtZero(const TBlock& block) {
  const std::span<const std::uint8_t> data(block.get(), kBlockBytes);
  bool formatted = false;
  unsigned not_ready = 0, reset = 0;
  for (;;) {
    if (Write10(Device, 0, kBlockSectors, data)) return true;
    if (DiscType == kDiscDvdPlusRw && !formatted && Device.Asc == kAscIncompatibleMedium &&
        Device.Ascq == kAscqUnformatted) {
      const std::array<std::uint8_t, 12> format{0x00, 0x82, 0x00, 0x08, 0x00, 0x23,
                                                0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
      FormatUnit(Device, format);
      formatted = true;
      if (!WaitUntilReady()) return false;
      continue;
    }
    if ((Device.Busy || Device.Asc == kAscNotReady) && ++not_ready < kNotReadyTries) {
      SleepFor(Settings.Timings.FirstBlockDelay);
      continue;
    }
    if ((Device.Busy || Device.Asc == kAscNone || Device.Asc == kAscReset) &&
        ++reset < kResetTries) {
      SleepFor(Settings.Timings.FirstBlockDelay);
      if (Device.Asc == kAscReset) SleepFor(milliseconds(1000));
      continue;
    }
    return false;
  }
}

bool TBurnSession::WriteBlock(const TBlock& block, std::uint32_t sector) {
  const std::span<const std::uint8_t> data(block.get(), kBlockBytes);
  for (unsigned tries = 1;; ++tries) {
    if (Write10(Device, sector, kBlockSectors, data)) return true;
    const bool again = Device.Busy || Device.Asc == kAscNotReady || Device.Asc == kAscNone;
    if (!again || tries >= kNotReadyTries) return false;
    {
      std::lock_guard lock(OutcomeMutex);
      ++BurnStatistics.WriteRetries;
    }
    SleepFor(Settings.Timings.WriteRetryDelay);
  }
}

void TBurnSession::Write() {
  Progress.BurnState.store(kBurnWriting, std::memory_order_relaxed);
  Failed = false;
  const TWritePlan plan = PrepareRecorder();
  const std::uint32_t next = WriteBlocks(plan.PollBuffer);
  EndData(next);
  Close(plan.CompleteSessions);
  if (!Failed && !Settings.TestWrite) ReadBackSession();
  Report();
}

// A burn is done when a reader finds it: the files are read back from the
// session the table of contents names last, and compared with their sources.
void TBurnSession::ReadBackSession() {
  if (Settings.ReadBack.empty()) return;
  // A DVD-RAM may still be flushing its cache when the closing steps end.
  if (!WaitUntilReady()) {
    Failed = true;
    Fail(TBurnFailure::NotReady);
    return;
  }
  const std::optional<std::uint32_t> start = LastSessionStart(Device);
  for (const TReadBackFile& file : Settings.ReadBack) {
    const TReadBackReport report =
        start ? ReadBackFile(Device, *start, file) : TReadBackReport{TReadBackResult::NoVolume};
    if (report.Result == TReadBackResult::Same) continue;
    Failed = true;
    if (report.Result == TReadBackResult::NoSource) {
      Fail(TBurnFailure::SourceUnreadable);
    } else if (report.Result == TReadBackResult::Differs) {
      Fail(TBurnFailure::ReadBackDiffers);
      std::lock_guard lock(OutcomeMutex);
      BurnOutcome.DiscCrc = report.DiscCrc;
      BurnOutcome.SourceCrc = report.SourceCrc;
    } else {
      Fail(TBurnFailure::NotReadBack);
    }
    return;
  }
}

// The writer's steps 2 to 7: the recorder's cache, parameters, speed and
// streaming size, and a DVD-R's reserved track.
TBurnSession::TWritePlan TBurnSession::PrepareRecorder() {
  const bool test = Settings.TestWrite, proof = Settings.BurnProof;
  TWritePlan plan;
  SynchronizeCache(Device, false);
  RewindUnit(Device);
  SendWriteParameters(Device, {test, proof, DiscType, false});
  ReadDiscInformation(Device, 64);
  std::array<std::uint8_t, 32> capacity{};
  plan.PollBuffer =
      !(ReadBufferCapacity(Device, capacity) && Device.Asc == kAscRecordedEntityNotFound);
  SendWriteParameters(
      Device, {test, proof, DiscType, DiscType == kDiscDvdPlusR ? !Settings.FinalizeDisc : false});
  SetCdSpeedMaximum(Device);
  const std::array<std::uint8_t, 64> disc_info = Device.DiscInformation;
  if (TakesStreamingSize(DiscType)) SendStreamingSize(LastTrackOfLastSession(disc_info));
  plan.CompleteSessions = SessionCount(disc_info);
  if (LastSessionState(disc_info) == kSessionEmpty && plan.CompleteSessions > 0)
    --plan.CompleteSessions;
  if (DiscType == kDiscDvdMinusR) {
    std::array<std::uint8_t, 22> structure{};
    structure[1] = 20;
    SendDvdStructure(Device, 0x0F, structure);
    ReserveTrack(Device, Settings.TotalSectors);
  }
  return plan;
}

// SET STREAMING over the track about to be written, at the recorder's
// current speeds.
void TBurnSession::SendStreamingSize(std::uint8_t last_track) {
  const std::uint32_t track_size = ReadTrackInformation(Device, last_track)
                                       ? Device.TrackInformation.TrackSize
                                       : Settings.TotalSectors + SessionStart;
  std::array<std::uint8_t, 28> performance{};
  PutBE32(&performance[8], track_size);
  PutBE32(&performance[12], Device.CurrentReadSpeed);
  PutBE32(&performance[16], 1000);
  PutBE32(&performance[20], Device.CurrentWriteSpeed);
  PutBE32(&performance[24], 1000);
  SetStreaming(Device, performance);
}

// Steps 8 to 10: every queued block to the recorder, from the session start
// on. The next sector to write when it ended.
std::uint32_t TBurnSession::WriteBlocks(bool poll_buffer) {
  std::uint32_t next = SessionStart;
  Device.CloseAfterCommand = false;
  Progress.WrittenSectors.store(0, std::memory_order_relaxed);
  TBlock block(new std::uint8_t[kBlockBytes]);
  std::array<std::uint8_t, 32> capacity{};
  std::uint64_t written_blocks = 0, empty_once_writing = 0;
  auto take = [&] {
    for (;;) {
      const int got = Queue->TakeBlock(block);
      if (got != -1) return got > 0;
      if (written_blocks > 0) ++empty_once_writing;
      Queue->WaitForBlock(Settings.Timings.EmptyQueuePoll);
    }
  };
  bool have = take();
  if (have && RewritableDvd(DiscType)) {
    SynchronizeCache(Device, false);
    if (SessionStart != 0 && !WriteFirstBlockAtZero(block)) {
      Failed = true;
      Fail(Device.Asc == kAscNotReady ? TBurnFailure::NotReady : TBurnFailure::WriteError, 0);
    }
    SynchronizeCache(Device, false);
  }
  while (have && !Failed) {
    if (!WriteBlock(block, next)) {
      Failed = true;
      Fail(WriteFailureReason(Device), next);
      break;
    }
    next += kBlockSectors;
    Progress.WrittenSectors.fetch_add(kBlockSectors, std::memory_order_relaxed);
    ++written_blocks;
    if (poll_buffer && (written_blocks == kFirstBufferPoll ||
                        (written_blocks > kFirstBufferPoll &&
                         (written_blocks - kFirstBufferPoll) % kBufferPollEvery == 0)))
      ReadBufferCapacity(Device, capacity);
    have = take();
  }
  std::lock_guard lock(OutcomeMutex);
  BurnStatistics.BlocksWritten = written_blocks;
  BurnStatistics.QueueEmptyOnceWriting = empty_once_writing;
  return next;
}

// The end of the data: a burn stopped before its last block failed; the
// read-ahead is released and the state tells the poll.
void TBurnSession::EndData(std::uint32_t next) {
  if (!Failed && Queue->Aborted() && Queue->RemainingSectors() != 0) {
    Failed = true;  // stopped before the data was complete
    Fail(TBurnFailure::Stopped, next);
  }
  if (Failed) {
    Queue->Abort();
    SleepFor(milliseconds(100));
    Progress.BurnState.store(kBurnFailed, std::memory_order_relaxed);
  } else {
    Progress.BurnState.store(kBurnDataDone, std::memory_order_relaxed);
  }
}

// Step 14: once the read-ahead has ended, the end of the burn goes to the caller.
void TBurnSession::Report() {
  Queue->WaitReadAheadFinished();
  if (ReadAheadThread.joinable()) ReadAheadThread.join();
  if (Queue->ErrorCode() != 0) {
    Failed = true;
    Fail(TBurnFailure::SourceUnreadable);
  }
  Progress.BurnState.store(kBurnIdle, std::memory_order_relaxed);
  WriterRunning = false;
  if (OnDone) OnDone(Failed);
}

void TBurnSession::Close(std::uint32_t n) {
  Device.CloseAfterCommand = true;
  const bool next_session = !Settings.FinalizeDisc;
  const bool test = Settings.TestWrite, proof = Settings.BurnProof;
  bool ready = true;
  switch (DiscType) {
    case kDiscDvdMinusR:
      SynchronizeCache(Device, false);
      CloseTrackSession(Device, false, kCloseTrack, static_cast<std::uint16_t>(n + 1));
      CloseTrackSession(Device, false, kCloseTrack, static_cast<std::uint16_t>(n + 2));
      CloseTrackSession(Device, false, kCloseSession, static_cast<std::uint16_t>(n + 3));
      break;
    case kDiscDvdPlusR:
      SynchronizeCache(Device, false);
      CloseTrackSession(Device, false, kCloseTrack, static_cast<std::uint16_t>(n + 1));
      CloseTrackSession(Device, false, kCloseSession, 255);
      break;
    case kDiscDvdPlusRDoubleLayer:
      SynchronizeCache(Device, false);
      CloseTrackSession(Device, false, kCloseTrack, static_cast<std::uint16_t>(n + 1));
      CloseTrackSession(Device, false, Settings.FinalizeDisc ? kCloseFinalize : kCloseSession, 0);
      break;
    case kDiscDvdMinusRwRestricted:
    case kDiscDvdMinusRwSequential:
      SynchronizeCache(Device, false);
      CloseTrackSession(Device, false, kCloseTrack, 1);
      CloseTrackSession(Device, true, kCloseSession, 0);
      ready = WaitUntilReady();
      break;
    case kDiscDvdPlusRw:
      SynchronizeCache(Device, false);
      CloseTrackSession(Device, false, kCloseDvdPlusRw, 255);
      break;
    default:
      SynchronizeCache(Device, true);
      if (DiscType != kDiscDvdRam) ready = WaitUntilReady() && WaitUnitReady();
      if (DiscType == kDiscCdR || DiscType == kDiscCdRw) {
        SendWriteParameters(Device, {test, proof, DiscType, next_session});
        if (!CloseTrackSession(Device, true, kCloseSession, 0))
          CloseTrackSession(Device, true, kCloseTrack, 0);
      } else {
        if (!CloseTrackSession(Device, false, kCloseTrack, 0))
          CloseTrackSession(Device, true, kCloseTrack, 0);
        SendWriteParameters(Device, {test, proof, DiscType, next_session});
        if (!CloseTrackSession(Device, true, kCloseSession, 0))
          CloseTrackSession(Device, false, kCloseSession, 0);
      }
      break;
  }
  if (DiscType != kDiscDvdRam) ready = WaitUntilReady() && ready;
  AllowRemoval(Device);
  StartStopUnit(Device, false);
  RewindUnit(Device);
  TestUnitReady(Device);
  if (!ready) {
    // The disc may still be closing: the burn cannot be called a success.
    Failed = true;
    Fail(TBurnFailure::NotReady);
  }
}

}  // namespace arkwell::disc
