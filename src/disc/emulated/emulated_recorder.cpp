// The emulated recorder's command execution: drive conditions first (faults,
// operations in progress), then the command, then the disc's state saved.
#include "disc/emulated/emulated_recorder.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "bytes/fields.h"
#include "disc/emulated/emulated_answers.h"
#include "disc/emulated/emulated_commands.h"
#include "disc/emulated/emulated_drive.h"
#include "disc/emulated/emulated_profiles.h"
#include "disc/mmc/operation_codes.h"

namespace arkwell::disc {

namespace {

// The SCSI CHECK CONDITION status, set together with sense data whenever a command fails.
constexpr std::uint8_t kCheckCondition = 2;

// Commands a drive answers while it is not ready or busy with an operation.
bool AnswersWhileNotReady(std::uint8_t op) {
  // These commands get past both an operation in progress and an injected not-ready condition, so
  // a host can keep polling.
  switch (op) {
    case kOpRequestSense:
    case kOpInquiry:
    case kOpGetConfiguration:
    case kOpGetEventStatusNotification:
    case kOpModeSense10:
    case kOpMechanismStatus:
    case kOpPreventAllowRemoval:
    case kOpReadBufferCapacity:
      return true;
    default:
      return false;
  }
}

// Commands that do not report a pending unit attention.
bool SkipsUnitAttention(std::uint8_t op) {
  // A pending unit attention stays queued through these commands and is reported by the next other
  // command.
  return op == kOpRequestSense || op == kOpInquiry || op == kOpGetEventStatusNotification;
}

}  // namespace

// Mode pages are set up before any medium checks, so they exist even when ProblemText ends up set.
// Under the medium lock, an unreadable state or one recorded for another disc kind becomes
// ProblemText; when no state exists, a blank state for the spec's profile is created and saved.
TEmulatedRecorder::TEmulatedRecorder(TEmulatedRecorderSpec spec)
    : RecorderSpec(std::move(spec)),
      Drive(std::make_unique<TEmulatedDrive>(RecorderSpec.MediumPath)) {
  InitialModePages(*Drive);
  if (!Drive->Medium.Open()) {
    ProblemText = Drive->Medium.Error();
    return;
  }
  const TMediumLock lock = Drive->Medium.Lock();
  bool unreadable = false;
  std::optional<TMediumState> state = Drive->Medium.LoadState(unreadable);
  const TProfileInfo& info = ProfileInfo(RecorderSpec.Profile);
  if (unreadable) {
    ProblemText = "файл состояния " + RecorderSpec.MediumPath + ".state повреждён";
    return;
  }
  if (state) {
    const std::optional<TEmulatedProfile> recorded = ParseEmulatedProfile(state->ProfileName);
    // Either DVD-RW profile accepts a disc recorded as the other, since formatting moves a DVD-RW
    // between sequential and restricted overwrite.
    const bool sameDisc =
        recorded && (*recorded == RecorderSpec.Profile ||
                     ((*recorded == TEmulatedProfile::DvdRwSequential ||
                       *recorded == TEmulatedProfile::DvdRwRestricted) &&
                      (RecorderSpec.Profile == TEmulatedProfile::DvdRwSequential ||
                       RecorderSpec.Profile == TEmulatedProfile::DvdRwRestricted)));
    if (!sameDisc) {
      ProblemText = "носитель " + RecorderSpec.MediumPath + " записан как " + state->ProfileName +
                    ", а не как " + info.Name;
    }
    return;
  }
  TMediumState blank;
  blank.ProfileName = info.Name;
  blank.CurrentProfile = info.Code;
  blank.Capacity = info.Capacity;
  if (IsOverwritable(info.Code)) {
    // DVD-RAM, BD-RE and a restricted-overwrite DVD-RW come formatted; a DVD+RW blank.
    blank.Formatted = info.Code != 0x1A;
    // A disc that starts formatted is reported as complete; one that does not starts blank.
    blank.Status = blank.Formatted ? TDiscStatus::Complete : TDiscStatus::Blank;
  }
  if (!Drive->Medium.SaveState(blank)) {
    ProblemText = "файл состояния " + RecorderSpec.MediumPath + ".state не записывается";
  }
}

TEmulatedRecorder::~TEmulatedRecorder() = default;

std::vector<std::uint8_t> TEmulatedRecorder::Inquiry() const {
  return StandardInquiry(RecorderSpec.Profile);
}

// Runs one command under Mutex. The checks come in a fixed order: injected busy, INQUIRY, a
// pending unit attention, a recorder problem; then, under the medium lock, the stored state, an
// operation in progress, injected not-ready, and the command itself. The sleeps for a long
// operation and for write pacing happen after the medium lock is released.
void TEmulatedRecorder::Execute(TCommandBlock& block) {
  const std::lock_guard guard(Mutex);
  TEmulatedDrive& d = *Drive;
  block.TargetStatus = 0;
  block.Sense.fill(0);
  const std::uint8_t op = block.Cdb[0];
  const TCdb cdb(block.Cdb);

  auto finish = [&](const TSense& s) {
    if (s.Key == 0 && !s.HasProgress) {
      block.Status = kStatusCompleted;
      // A successful command clears the pending sense, except REQUEST SENSE, which leaves
      // LastSense as the command left it.
      if (op != kOpRequestSense) d.LastSense = sense::kNone;
      return;
    }
    block.Status = kStatusError;
    block.TargetStatus = kCheckCondition;
    FillSense(block, s);
    d.LastSense = s;
  };

  // Each injected busy answer uses up one count and returns BUSY with no sense data, leaving
  // LastSense unchanged.
  if (d.BusyCommands > 0) {
    --d.BusyCommands;
    block.Status = kStatusError;
    block.TargetStatus = kTargetStatusBusy;
    return;
  }
  // INQUIRY is checked before the unit attention and the recorder's problem, so it is always
  // answered.
  if (op == kOpInquiry) {
    TAnswer a = AnswerInquiry(RecorderSpec.Profile, cdb);
    if (a.Ok() && block.Buffer != nullptr && (block.Flags & kFlagDataIn) != 0) {
      // Copies no more than the answer, the CDB's allocation length and the buffer allow: a
      // 96-byte answer, allocation 36 and a 255-byte buffer copy 36 bytes.
      const std::size_t n =
          std::min({a.Data.size(), std::size_t{GetBE16(cdb, 3)}, std::size_t{block.BufferLength}});
      std::memcpy(block.Buffer, a.Data.data(), n);
    }
    finish(a.Sense);
    return;
  }
  // A unit attention is reported once and then cleared.
  if (d.UnitAttention && !SkipsUnitAttention(op)) {
    const TSense s = *d.UnitAttention;
    d.UnitAttention.reset();
    finish(s);
    return;
  }
  if (!ProblemText.empty()) {
    if (op == kOpGetConfiguration) {
      // No usable disc: the drive still describes itself, with no current profile.
      TAnswer a = AnswerGetConfiguration(d, false, cdb);
      if (block.Buffer != nullptr && (block.Flags & kFlagDataIn) != 0) {
        const std::size_t n = std::min(
            {a.Data.size(), std::size_t{GetBE16(cdb, 7)}, std::size_t{block.BufferLength}});
        std::memcpy(block.Buffer, a.Data.data(), n);
      }
      finish(sense::kNone);
      return;
    }
    finish(op == kOpRequestSense ? sense::kNone : sense::kNoMedium);
    return;
  }

  std::chrono::milliseconds wait{0};
  TSense result;
  {
    const TMediumLock lock = d.Medium.Lock();
    bool unreadable = false;
    std::optional<TMediumState> state = d.Medium.LoadState(unreadable);
    if (!state) {
      // A state file that is gone after construction reads as no medium; one that does not parse
      // reads as a corrupt format.
      finish(unreadable ? sense::kCorruptFormat : sense::kNoMedium);
      return;
    }
    d.State = std::move(*state);
    // Applied on every command, because other processes may have written to the shared data file
    // since the last one.
    FollowWrittenData(d.State, d.Medium.WrittenSectors());
    bool changed = false;
    const std::int64_t now = WallMs();
    const auto steady = std::chrono::steady_clock::now();
    // Progress scales the elapsed part to 0..65535: start 1000, end 1300 and now 1150 give 150 *
    // 65535 / 300 = 32767. The total is kept at 1 or more so the division cannot be by zero.
    if (d.State.BusyUntilMs > now && !AnswersWhileNotReady(op)) {
      TSense s{kSenseKeyNotReady, kAscNotReady, d.State.BusyAscq};
      const std::int64_t total =
          std::max<std::int64_t>(d.State.BusyUntilMs - d.State.BusyStartMs, 1);
      const std::int64_t done = std::clamp<std::int64_t>(now - d.State.BusyStartMs, 0, total);
      s.HasProgress = true;
      s.Progress = static_cast<std::uint16_t>(done * 65535 / total);
      finish(s);
      return;
    }
    // REQUEST SENSE passes the previous check; storing the progress sense in LastSense lets the
    // command itself report it.
    if (d.State.BusyUntilMs > now && op == kOpRequestSense) {
      // REQUEST SENSE during an operation reports its progress.
      TSense s{kSenseKeyNotReady, kAscNotReady, d.State.BusyAscq};
      const std::int64_t total =
          std::max<std::int64_t>(d.State.BusyUntilMs - d.State.BusyStartMs, 1);
      s.HasProgress = true;
      s.Progress = static_cast<std::uint16_t>(
          std::clamp<std::int64_t>(now - d.State.BusyStartMs, 0, total) * 65535 / total);
      d.LastSense = s;
    }
    // Either injection is enough: the count drops by one per refused command, and the time window
    // ends on its own.
    if ((d.NotReadyCommands > 0 || steady < d.NotReadyUntil) && !AnswersWhileNotReady(op)) {
      if (d.NotReadyCommands > 0) --d.NotReadyCommands;
      finish(sense::kBecomingReady);
      return;
    }
    result = RunCommand(d, RecorderSpec, block, changed, wait);
    // A failed save turns the result into a write error, even when the command itself succeeded.
    if (changed && !d.Medium.SaveState(d.State)) result = sense::kWriteError;
  }
  // The sleep comes after the lock scope has closed, so other processes can reach the state while
  // this command waits.
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
  if (result.Key == 0 && (op == kOpWrite10 || op == kOpWrite12) && RecorderSpec.WriteKiBs != 0) {
    // Pace the writes to the configured speed.
    const auto now = std::chrono::steady_clock::now();
    // The pacing window restarts when it is empty, or when more than 2 s have passed beyond the
    // time the paced bytes should have taken, so a pause does not let a burst of writes through
    // unpaced.
    if (d.PacedBytes == 0 ||
        now - d.PaceStart > std::chrono::seconds(2) +
                                std::chrono::milliseconds(d.PacedBytes * 1000 /
                                                          (RecorderSpec.WriteKiBs * 1024ull))) {
      d.PaceStart = now;
      d.PacedBytes = 0;
    }
    d.PacedBytes += block.BufferLength;
    // Each write is due once the window's bytes have taken their time at WriteKiBs * 1024 bytes
    // per second: at 1024 KiB/s, 2097152 bytes are due 2000000 µs after PaceStart.
    const auto due = d.PaceStart + std::chrono::microseconds(d.PacedBytes * 1000000ull /
                                                             (RecorderSpec.WriteKiBs * 1024ull));
    std::this_thread::sleep_until(due);
  }
  finish(result);
}

// Each injection and setting below takes Mutex, so it never lands in the middle of an Execute.
void TEmulatedRecorder::InjectNotReadyCommands(unsigned commands) {
  const std::lock_guard guard(Mutex);
  Drive->NotReadyCommands = commands;
}

void TEmulatedRecorder::InjectNotReadyFor(std::chrono::milliseconds duration) {
  const std::lock_guard guard(Mutex);
  Drive->NotReadyUntil = std::chrono::steady_clock::now() + duration;
}

void TEmulatedRecorder::InjectBusyCommands(unsigned commands) {
  const std::lock_guard guard(Mutex);
  Drive->BusyCommands = commands;
}

// Replaces any unit attention still pending.
void TEmulatedRecorder::InjectUnitAttention(std::uint8_t asc, std::uint8_t ascq) {
  const std::lock_guard guard(Mutex);
  Drive->UnitAttention = TSense{kSenseKeyUnitAttention, asc, ascq};
}

// The flag is set even when the recorder has a problem; the stored state is rewritten only when
// the loaded state's current profile is 0x1A, the table's DVD+RW.
void TEmulatedRecorder::InjectUnformatted() {
  const std::lock_guard guard(Mutex);
  TEmulatedDrive& d = *Drive;
  d.RejectUnformatted = true;
  if (!ProblemText.empty()) return;
  const TMediumLock lock = d.Medium.Lock();
  bool unreadable = false;
  std::optional<TMediumState> state = d.Medium.LoadState(unreadable);
  if (state && state->CurrentProfile == 0x1A) {
    state->Formatted = false;
    state->Status = TDiscStatus::Blank;
    d.Medium.SaveState(*state);
  }
}

void TEmulatedRecorder::InjectWriteError(std::int64_t sector, unsigned times) {
  const std::lock_guard guard(Mutex);
  Drive->WriteErrorSector = sector;
  Drive->WriteErrorTimes = times;
}

void TEmulatedRecorder::InjectSilentCorruption(std::int64_t sector) {
  const std::lock_guard guard(Mutex);
  Drive->CorruptSector = sector;
}

void TEmulatedRecorder::SetOperationDuration(std::chrono::milliseconds duration) {
  const std::lock_guard guard(Mutex);
  Drive->OperationDuration = duration;
}

void TEmulatedRecorder::SetModeBlockDescriptor(bool on) {
  const std::lock_guard guard(Mutex);
  Drive->BlockDescriptor = on;
}

}  // namespace arkwell::disc
