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

bool Overwritable(TDiscType type) {
  return OneOf(type,
               {kDiscDvdRam, kDiscDvdMinusRwRestricted, kDiscDvdPlusRw, kDiscBdRe, kDiscBdRRandom});
}

// The disc information's disc status (byte 2 bits 1-0): 2 = complete.
constexpr std::uint8_t kDiscComplete = 2;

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
    : device_(device), progress_(progress), settings_(std::move(settings)) {}

TBurnSession::~TBurnSession() {
  if (writer_.joinable()) writer_.join();
  if (queue_ && read_ahead_.joinable()) {
    queue_->Abort();  // only when the writer never started: nobody takes blocks
    read_ahead_.join();
  }
}

TBurnOutcome TBurnSession::Outcome() const {
  std::lock_guard lock(outcome_mutex_);
  return outcome_;
}

TBurnStatistics TBurnSession::Statistics() const {
  std::lock_guard lock(outcome_mutex_);
  return statistics_;
}

void TBurnSession::Fail(TBurnFailure failure, std::uint32_t sector) {
  std::lock_guard lock(outcome_mutex_);
  if (outcome_.Failure != TBurnFailure::None) return;  // the first reason is the one to tell
  outcome_.Failure = failure;
  outcome_.Sector = sector;
  outcome_.Asc = device_.Asc;
  outcome_.Ascq = device_.Ascq;
}

void TBurnSession::SleepFor(milliseconds duration) const { std::this_thread::sleep_for(duration); }

void TBurnSession::Stop() {
  if (!running_ || !queue_) return;
  queue_->Abort();
}

bool TBurnSession::WaitUntilReady() {
  const auto deadline = TClock::now() + settings_.Timings.ReadyWaitLimit;
  while (!ReadDiscInformation(device_, 42) && device_.Asc == kAscNotReady) {
    if (TClock::now() >= deadline) return false;
    SleepFor(settings_.Timings.NotReadyPoll);
  }
  return true;
}

bool TBurnSession::WaitUnitReady() {
  const auto deadline = TClock::now() + settings_.Timings.ReadyWaitLimit;
  while (!TestUnitReady(device_) && device_.Asc == kAscNotReady) {
    if (TClock::now() >= deadline) return false;
    SleepFor(settings_.Timings.NotReadyPoll);
  }
  return true;
}

void TBurnSession::FormatDvdMinusRw() {
  if (type_ == kDiscDvdMinusRwSequential) {
    const std::array<std::uint8_t, 12> quick{0x00, 0xA2, 0x00, 0x08, 0x00, 0x00,
                                             0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
    const std::array<std::uint8_t, 12> full{0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                            0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
    if (!FormatUnit(device_, quick)) FormatUnit(device_, full);
  } else {
    const std::array<std::uint8_t, 12> restricted{0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                                  0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
    FormatUnit(device_, restricted);
  }
}

// StartBurn steps 1 to 6: the disc, the recorder's parameters and where the
// session starts. False when the burn cannot go on (the reason is kept).
bool TBurnSession::PrepareDisc() {
  if (device_.HostAdapter == kNoneSelected || !device_.Transport) {
    Fail(TBurnFailure::NoRecorder);
    return false;
  }
  type_ = DetectDiscType(device_);
  device_.Speed.Clear();
  SendWriteParameters(device_, {settings_.TestWrite, settings_.BurnProof, type_, false});
  const bool have_disc_info = ReadDiscInformation(device_, 64);
  const std::array<std::uint8_t, 64> disc_info = device_.DiscInformation;
  // A disc the recorder cannot write, or one already closed, gets nothing:
  // writing would only fail half-way on a write-once disc.
  if (type_ == kDiscUnknown || type_ == kDiscCdRom || type_ == kDiscDvdRom || type_ == kDiscBdRom ||
      type_ == kDiscHdDvdRom || type_ == kDiscDdCdRom) {
    Fail(TBurnFailure::NoDisc);
    return false;
  }
  if (have_disc_info && (disc_info[2] & 0x03) == kDiscComplete && !Overwritable(type_)) {
    Fail(TBurnFailure::DiscClosed);
    return false;
  }
  if (type_ == kDiscDvdMinusRwSequential || type_ == kDiscDvdMinusRwRestricted) {
    FormatDvdMinusRw();
    if (!WaitUntilReady()) {
      Fail(TBurnFailure::NotReady);
      return false;
    }
  }
  session_start_ = 0;
  addend_ = 0;
  if (GrowsInPlace(type_)) {
    session_start_ = addend_ = ExistingVolumeSize(device_);
  } else {
    if (ReadTrackInformation(device_, disc_info[6])) {
      const TTrackInfo& track = device_.TrackInformation;
      session_start_ = track.NextWritable == 1000 ? 0 : track.NextWritable;
      if (track.FreeBlocks != 0 && track.FreeBlocks < settings_.TotalSectors) {
        Fail(TBurnFailure::NotEnoughSpace);
        return false;
      }
    } else if (ReadTrackInformation(device_, 1)) {
      session_start_ = device_.TrackInformation.TrackStart;
    }
  }
  return true;
}

bool TBurnSession::Start(const TStreamOpener& open_stream, TBurnDone done) {
  if (!PrepareDisc()) return false;
  TSessionPlacement placement;
  placement.SessionStart = session_start_;
  placement.VolumeSizeAddend = addend_;
  if (settings_.UdfBridge) placement.UdfSectorOffset = device_.TrackInformation.TrackStart;
  {
    std::lock_guard lock(outcome_mutex_);
    statistics_.SessionStart = session_start_;
    statistics_.VolumeSizeAddend = addend_;
  }
  std::unique_ptr<TImageStream> stream = open_stream(placement);
  if (!stream) {
    Fail(TBurnFailure::NotLaidOut);
    return false;
  }
  done_ = std::move(done);
  queue_ =
      std::make_unique<TBlockQueue>(settings_.CacheBytes / kBlockBytes, settings_.TotalSectors);
  read_ahead_ = std::thread([this, s = std::move(stream)]() mutable { ReadAhead(std::move(s)); });
  while (!queue_->WaitPrimed(settings_.Timings.PrimePoll)) {
    if (queue_->Aborted()) {
      read_ahead_.join();
      Fail(queue_->ErrorCode() != 0 ? TBurnFailure::SourceUnreadable : TBurnFailure::WriteError);
      return false;
    }
  }
  running_ = true;
  writer_ = std::thread([this] { Write(); });
  return true;
}

void TBurnSession::ReadAhead(std::unique_ptr<TImageStream> stream) {
  const std::size_t max_blocks = queue_->MaxBlocks();
  TReadAheadPriority priority;
  priority.Set(TReadAheadLevel::Lowest);
  for (;;) {
    TBlock block(new std::uint8_t[kBlockBytes]);
    const TImageStream::TResult result = stream->NextBlock({block.get(), kBlockBytes});
    if (result == TImageStream::TResult::Failed) {
      queue_->FailSource();
      break;
    }
    if (result == TImageStream::TResult::End) {
      queue_->FinishQueued();
      break;
    }
    // While the metadata is queued the queue may fill completely.
    const bool metadata = stream->SectorsProduced() <= settings_.MetadataSectors;
    const std::size_t limit = metadata ? max_blocks : max_blocks - 1;
    // A full queue waits at idle priority; then the level follows the fill.
    priority.Set(LevelForFill(queue_->QueuedCount(), max_blocks, limit));
    if (!queue_->Put(std::move(block), limit)) break;
    priority.Set(LevelForFill(queue_->QueuedCount(), max_blocks, limit + 1));
  }
  stream.reset();
  queue_->ReadAheadFinished();
}

bool TBurnSession::WriteFirstBlockAtZero(const TBlock& block) {
  const std::span<const std::uint8_t> data(block.get(), kBlockBytes);
  bool formatted = false;
  unsigned not_ready = 0, reset = 0;
  for (;;) {
    if (Write10(device_, 0, kBlockSectors, data)) return true;
    if (type_ == kDiscDvdPlusRw && !formatted && device_.Asc == kAscIncompatibleMedium &&
        device_.Ascq == kAscqUnformatted) {
      const std::array<std::uint8_t, 12> format{0x00, 0x82, 0x00, 0x08, 0x00, 0x23,
                                                0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
      FormatUnit(device_, format);
      formatted = true;
      if (!WaitUntilReady()) return false;
      continue;
    }
    if ((device_.Busy || device_.Asc == kAscNotReady) && ++not_ready < kNotReadyTries) {
      SleepFor(settings_.Timings.FirstBlockDelay);
      continue;
    }
    if ((device_.Busy || device_.Asc == kAscNone || device_.Asc == kAscReset) &&
        ++reset < kResetTries) {
      SleepFor(settings_.Timings.FirstBlockDelay);
      if (device_.Asc == kAscReset) SleepFor(milliseconds(1000));
      continue;
    }
    return false;
  }
}

bool TBurnSession::WriteBlock(const TBlock& block, std::uint32_t sector) {
  const std::span<const std::uint8_t> data(block.get(), kBlockBytes);
  for (unsigned tries = 1;; ++tries) {
    if (Write10(device_, sector, kBlockSectors, data)) return true;
    const bool again = device_.Busy || device_.Asc == kAscNotReady || device_.Asc == kAscNone;
    if (!again || tries >= kNotReadyTries) return false;
    {
      std::lock_guard lock(outcome_mutex_);
      ++statistics_.WriteRetries;
    }
    SleepFor(settings_.Timings.WriteRetryDelay);
  }
}

void TBurnSession::Write() {
  progress_.BurnState.store(kBurnWriting, std::memory_order_relaxed);
  failed_ = false;
  const TWritePlan plan = PrepareRecorder();
  const std::uint32_t next = WriteBlocks(plan.PollBuffer);
  EndData(next);
  Close(plan.CompleteSessions);
  Report();
}

// The writer's steps 2 to 7: the recorder's cache, parameters, speed and
// streaming size, and a DVD-R's reserved track.
TBurnSession::TWritePlan TBurnSession::PrepareRecorder() {
  const bool test = settings_.TestWrite, proof = settings_.BurnProof;
  TWritePlan plan;
  SynchronizeCache(device_, false);
  RewindUnit(device_);
  SendWriteParameters(device_, {test, proof, type_, false});
  ReadDiscInformation(device_, 64);
  std::array<std::uint8_t, 32> capacity{};
  plan.PollBuffer =
      !(ReadBufferCapacity(device_, capacity) && device_.Asc == kAscRecordedEntityNotFound);
  SendWriteParameters(
      device_, {test, proof, type_, type_ == kDiscDvdPlusR ? !settings_.FinalizeDisc : false});
  SetCdSpeedMaximum(device_);
  const std::array<std::uint8_t, 64> disc_info = device_.DiscInformation;
  if (TakesStreamingSize(type_)) SendStreamingSize(disc_info[6]);
  plan.CompleteSessions = disc_info[4];
  if (((disc_info[2] >> 2) & 0x03) == 0 && plan.CompleteSessions > 0) --plan.CompleteSessions;
  if (type_ == kDiscDvdMinusR) {
    std::array<std::uint8_t, 22> structure{};
    structure[1] = 20;
    SendDvdStructure(device_, 0x0F, structure);
    ReserveTrack(device_, settings_.TotalSectors);
  }
  return plan;
}

// SET STREAMING over the track about to be written, at the recorder's
// current speeds.
void TBurnSession::SendStreamingSize(std::uint8_t last_track) {
  const std::uint32_t track_size = ReadTrackInformation(device_, last_track)
                                       ? device_.TrackInformation.TrackSize
                                       : settings_.TotalSectors + session_start_;
  std::array<std::uint8_t, 28> performance{};
  PutBE32(&performance[8], track_size);
  PutBE32(&performance[12], device_.CurrentReadSpeed);
  PutBE32(&performance[16], 1000);
  PutBE32(&performance[20], device_.CurrentWriteSpeed);
  PutBE32(&performance[24], 1000);
  SetStreaming(device_, performance);
}

// Steps 8 to 10: every queued block to the recorder, from the session start
// on. The next sector to write when it ended.
std::uint32_t TBurnSession::WriteBlocks(bool poll_buffer) {
  std::uint32_t next = session_start_;
  device_.CloseAfterCommand = false;
  progress_.WrittenSectors.store(0, std::memory_order_relaxed);
  TBlock block(new std::uint8_t[kBlockBytes]);
  std::array<std::uint8_t, 32> capacity{};
  std::uint64_t written_blocks = 0, empty_once_writing = 0;
  auto take = [&] {
    for (;;) {
      const int got = queue_->TakeBlock(block);
      if (got != -1) return got > 0;
      if (written_blocks > 0) ++empty_once_writing;
      queue_->WaitForBlock(settings_.Timings.EmptyQueuePoll);
    }
  };
  bool have = take();
  if (have && RewritableDvd(type_)) {
    SynchronizeCache(device_, false);
    if (session_start_ != 0 && !WriteFirstBlockAtZero(block)) {
      failed_ = true;
      Fail(device_.Asc == kAscNotReady ? TBurnFailure::NotReady : TBurnFailure::WriteError, 0);
    }
    SynchronizeCache(device_, false);
  }
  while (have && !failed_) {
    if (!WriteBlock(block, next)) {
      failed_ = true;
      Fail(WriteFailureReason(device_), next);
      break;
    }
    next += kBlockSectors;
    progress_.WrittenSectors.fetch_add(kBlockSectors, std::memory_order_relaxed);
    ++written_blocks;
    if (poll_buffer && (written_blocks == kFirstBufferPoll ||
                        (written_blocks > kFirstBufferPoll &&
                         (written_blocks - kFirstBufferPoll) % kBufferPollEvery == 0)))
      ReadBufferCapacity(device_, capacity);
    have = take();
  }
  std::lock_guard lock(outcome_mutex_);
  statistics_.BlocksWritten = written_blocks;
  statistics_.QueueEmptyOnceWriting = empty_once_writing;
  return next;
}

// The end of the data: a burn stopped before its last block failed; the
// read-ahead is released and the state tells the poll.
void TBurnSession::EndData(std::uint32_t next) {
  if (!failed_ && queue_->Aborted() && queue_->RemainingSectors() != 0) {
    failed_ = true;  // stopped before the data was complete
    Fail(TBurnFailure::Stopped, next);
  }
  if (failed_) {
    queue_->Abort();
    SleepFor(milliseconds(100));
    progress_.BurnState.store(kBurnFailed, std::memory_order_relaxed);
  } else {
    progress_.BurnState.store(kBurnDataDone, std::memory_order_relaxed);
  }
}

// Step 14: once the read-ahead has ended, the end of the burn goes to the caller.
void TBurnSession::Report() {
  queue_->WaitReadAheadFinished();
  if (read_ahead_.joinable()) read_ahead_.join();
  if (queue_->ErrorCode() != 0) {
    failed_ = true;
    Fail(TBurnFailure::SourceUnreadable);
  }
  progress_.BurnState.store(kBurnIdle, std::memory_order_relaxed);
  running_ = false;
  if (done_) done_(failed_);
}

void TBurnSession::Close(std::uint32_t n) {
  device_.CloseAfterCommand = true;
  const bool next_session = !settings_.FinalizeDisc;
  const bool test = settings_.TestWrite, proof = settings_.BurnProof;
  bool ready = true;
  switch (type_) {
    case kDiscDvdMinusR:
      SynchronizeCache(device_, false);
      CloseTrackSession(device_, false, kCloseTrack, static_cast<std::uint16_t>(n + 1));
      CloseTrackSession(device_, false, kCloseTrack, static_cast<std::uint16_t>(n + 2));
      CloseTrackSession(device_, false, kCloseSession, static_cast<std::uint16_t>(n + 3));
      break;
    case kDiscDvdPlusR:
      SynchronizeCache(device_, false);
      CloseTrackSession(device_, false, kCloseTrack, static_cast<std::uint16_t>(n + 1));
      CloseTrackSession(device_, false, kCloseSession, 255);
      break;
    case kDiscDvdPlusRDoubleLayer:
      SynchronizeCache(device_, false);
      CloseTrackSession(device_, false, kCloseTrack, static_cast<std::uint16_t>(n + 1));
      CloseTrackSession(device_, false, settings_.FinalizeDisc ? kCloseFinalize : kCloseSession, 0);
      break;
    case kDiscDvdMinusRwRestricted:
    case kDiscDvdMinusRwSequential:
      SynchronizeCache(device_, false);
      CloseTrackSession(device_, false, kCloseTrack, 1);
      CloseTrackSession(device_, true, kCloseSession, 0);
      ready = WaitUntilReady();
      break;
    case kDiscDvdPlusRw:
      SynchronizeCache(device_, false);
      CloseTrackSession(device_, false, kCloseDvdPlusRw, 255);
      break;
    default:
      SynchronizeCache(device_, true);
      if (type_ != kDiscDvdRam) ready = WaitUntilReady() && WaitUnitReady();
      if (type_ == kDiscCdR || type_ == kDiscCdRw) {
        SendWriteParameters(device_, {test, proof, type_, next_session});
        if (!CloseTrackSession(device_, true, kCloseSession, 0))
          CloseTrackSession(device_, true, kCloseTrack, 0);
      } else {
        if (!CloseTrackSession(device_, false, kCloseTrack, 0))
          CloseTrackSession(device_, true, kCloseTrack, 0);
        SendWriteParameters(device_, {test, proof, type_, next_session});
        if (!CloseTrackSession(device_, true, kCloseSession, 0))
          CloseTrackSession(device_, false, kCloseSession, 0);
      }
      break;
  }
  if (type_ != kDiscDvdRam) ready = WaitUntilReady() && ready;
  AllowRemoval(device_);
  StartStopUnit(device_, false);
  RewindUnit(device_);
  TestUnitReady(device_);
  if (!ready) {
    // The disc may still be closing: the burn cannot be called a success.
    failed_ = true;
    Fail(TBurnFailure::NotReady);
  }
}

}  // namespace arkwell::disc
