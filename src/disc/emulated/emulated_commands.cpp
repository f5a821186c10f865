// The emulated recorder's commands that change the drive or the disc: writes,
// closing, formatting, blanking, cue sheets, mode and speed selections.
#include "disc/emulated/emulated_commands.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "bytes/fields.h"
#include "disc/emulated/emulated_answers.h"
#include "disc/emulated/emulated_profiles.h"
#include "disc/mmc/operation_codes.h"

namespace arkwell::disc {

// Milliseconds since the epoch from the realtime clock: whole seconds times 1000 plus the
// nanoseconds cut down to whole milliseconds, so 5 s and 2,999,999 ns give 5002. StartOperation
// stores this value in the medium state as the start of the busy window.
std::int64_t WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Builds fixed-format sense data (response code 0x70): the key goes in byte 2, the ASC and ASCQ in
// bytes 12 and 13, and the additional length of 10 makes 18 bytes in all. The buffer is cleared
// first so that no byte from an earlier sense survives.
void FillSense(TCommandBlock& block, const TSense& s) {
  block.Sense.fill(0);
  block.Sense[0] = 0x70;
  block.Sense[2] = s.Key;
  block.Sense[7] = 10;
  block.Sense[12] = s.Asc;
  block.Sense[13] = s.Ascq;
  // Progress is a big-endian 16-bit count in bytes 16 and 17. For example, a Progress of 0x8000 is
  // stored as 0x80, 0x00.
  if (s.HasProgress) {
    block.Sense[15] = 0x80;  // sense-key specific valid: progress indication
    block.Sense[16] = static_cast<std::uint8_t>(s.Progress >> 8);
    block.Sense[17] = static_cast<std::uint8_t>(s.Progress);
  }
}

// A write extends the medium file and nothing else, so that writing costs
// no state update: the open track's next writable address and the written
// end of an overwritable disc follow from the file's size. Only writes at
// those addresses make the file longer; closing and formatting store them.
void FollowWrittenData(TMediumState& s, std::int64_t written) {
  // RecordedEnd and FormattedEnd only ever grow here. Because FormattedEnd grows on profile 0x13,
  // a write that starts exactly at the old end passes Write's no-gap check the next time. For
  // example, FormattedEnd 1024 and a file of 1040 sectors give 1040.
  if (IsOverwritable(s.CurrentProfile)) {
    s.RecordedEnd = std::max(s.RecordedEnd, written);
    if (s.CurrentProfile == 0x13) s.FormattedEnd = std::max(s.FormattedEnd, written);
  } else if (!s.Tracks.empty() && !s.Tracks.back().Closed) {
    TEmulatedTrack& open = s.Tracks.back();
    const std::int64_t limit = open.ReservedEnd != 0 ? open.ReservedEnd : s.Capacity;
    if (written > open.End) open.End = std::min(written, limit);
  }
}

namespace {

// Rounds up to the next multiple of 16: 17 becomes 32, while 32 and 0 stay as they are.
std::int64_t RoundUp16(std::int64_t sector) { return (sector + 15) / 16 * 16; }

// Executes one command against the loaded state; the caller saves it.
class TCommand {
 public:
  // State aliases drive.State, so every change lands in the drive the caller later saves. Changed
  // and Wait gather what happens during one command and are handed out only when Run ends;
  // RunCommand builds a new instance for each call.
  TCommand(TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCommandBlock& block)
      : Drive(drive), State(drive.State), Spec(spec), Block(block), Cdb(block.Cdb) {}

  // The sense of the outcome; sets `changed` when the disc's state changed and
  // `wait` to the time a non-immediate operation takes.
  TSense Run(bool& changed, std::chrono::milliseconds& wait);

 private:
  TSense DataIn(const TAnswer& answer, std::size_t allocation);
  // This is empty when there is no buffer or the block is not flagged data-out. Callers then see a
  // size of 0 and fail their length checks.
  std::span<const std::uint8_t> DataOut() const {
    if (Block.Buffer == nullptr || (Block.Flags & kFlagDataOut) == 0) return {};
    return {Block.Buffer, Block.BufferLength};
  }
  // Records the busy window, from now to now plus OperationDuration, together with the ASCQ to
  // report meanwhile. It sets Changed so that the window is saved along with the state.
  void StartOperation(std::uint8_t ascq) {
    State.BusyStartMs = WallMs();
    State.BusyUntilMs = State.BusyStartMs + Drive.OperationDuration.count();
    State.BusyAscq = ascq;
    Changed = true;
  }
  // An immediate command returns at once and leaves a busy window behind. Otherwise nothing is
  // recorded in the state, and the caller is handed the duration to wait through Wait.
  void LongOperation(bool immediate, std::uint8_t ascq) {
    if (immediate) {
      StartOperation(ascq);
    } else {
      Wait = Drive.OperationDuration;
    }
  }

  TSense Write(std::int64_t lba, std::int64_t count);
  TSense Read(std::int64_t lba, std::int64_t count);
  TSense SynchronizeCache();
  TSense CloseTrackSession();
  TSense CloseSession(bool finalize);
  TSense CloseTrack(TEmulatedTrack& track);
  TSense ReserveTrack();
  TSense FormatUnit();
  TSense Blank();
  TSense SendCueSheet();
  TSense ModeSelect();
  TSense SetStreaming();
  void FinishCue();

  bool Overwritable() const { return IsOverwritable(State.CurrentProfile); }
  bool Cd() const { return FamilyOf(State.CurrentProfile) == TMediaFamily::Cd; }
  // The write type is the low nibble of byte 2 of the write parameters. SendCueSheet and the CD
  // branch of Write treat 2 as session at once. A next session is allowed only when both top bits
  // of byte 3 are set.
  std::uint8_t WriteType() const { return Drive.WriteParameters[2] & 0x0F; }
  bool NextSessionAllowed() const { return (Drive.WriteParameters[3] & 0xC0) == 0xC0; }

  TEmulatedDrive& Drive;
  TMediumState& State;
  const TEmulatedRecorderSpec& Spec;
  TCommandBlock& Block;
  std::span<const std::uint8_t, 16> Cdb;
  bool Changed = false;
  std::chrono::milliseconds Wait{0};
};

// An answer's failure sense is passed on unchanged. Otherwise the copy is the smallest of the
// answer size, the allocation length and the buffer length; for example, a 36-byte answer,
// allocation 255 and a 96-byte buffer copy 36 bytes. Without a data-in buffer, nothing is copied
// and the command still succeeds.
TSense TCommand::DataIn(const TAnswer& answer, std::size_t allocation) {
  if (!answer.Ok()) return answer.Sense;
  if (Block.Buffer != nullptr && (Block.Flags & kFlagDataIn) != 0) {
    const std::size_t n =
        std::min({answer.Data.size(), allocation, std::size_t{Block.BufferLength}});
    std::memcpy(Block.Buffer, answer.Data.data(), n);
  }
  return sense::kNone;
}

// Dispatches on the opcode. Each data-in case reads its allocation length from the CDB field that
// opcode uses. `changed` is ORed so a caller can gather it across several commands, while `wait`
// is always overwritten.
TSense TCommand::Run(bool& changed, std::chrono::milliseconds& wait) {
  const std::uint8_t op = Cdb[0];
  TSense result = sense::kNone;
  switch (op) {
    case kOpTestUnitReady:
      break;
    // The last sense is rendered through a scratch block, and its 18 bytes are truncated to the
    // allocation in byte 4. LastSense is then cleared, so a second request reports no sense.
    case kOpRequestSense: {
      std::array<std::uint8_t, 18> data{};
      TCommandBlock fake;
      FillSense(fake, Drive.LastSense);
      std::copy_n(fake.Sense.begin(), data.size(), data.begin());
      TAnswer a;
      a.Data.assign(data.begin(), data.end());
      result = DataIn(a, Cdb[4]);
      Drive.LastSense = sense::kNone;
      break;
    }
    case kOpFormatUnit:
      result = FormatUnit();
      break;
    case kOpInquiry:
      result = DataIn(AnswerInquiry(Spec.Profile, Cdb), GetBE16(Cdb, 3));
      break;
    case kOpStartStopUnit:  // the tray of a file never opens
    case kOpPreventAllowRemoval:
    case kOpSeek10:
    case kOpSendOpcInformation:
    case kOpSendEvent:
    case kOpSetReadAhead:
    case kOpSendDvdStructure:
      break;
    case kOpReadFormatCapacities:
      result = DataIn(AnswerFormatCapacities(Drive), GetBE16(Cdb, 7));
      break;
    // READ CAPACITY has no allocation field here; its answer is cut to 8 bytes.
    case kOpReadCapacity:
      result = DataIn(AnswerReadCapacity(Drive), 8);
      break;
    // The LBA is cast to a signed 32-bit value, so addresses from 0x80000000 upward become
    // negative. Write's cue path needs this for pregap sectors before sector 0, and Read rejects
    // them.
    case kOpRead10:
      result = Read(static_cast<std::int32_t>(GetBE32(Cdb, 2)), GetBE16(Cdb, 7));
      break;
    case kOpRead12:
      result = Read(static_cast<std::int32_t>(GetBE32(Cdb, 2)), GetBE32(Cdb, 6));
      break;
    case kOpWrite10:
      result = Write(static_cast<std::int32_t>(GetBE32(Cdb, 2)), GetBE16(Cdb, 7));
      break;
    case kOpWrite12:
      result = Write(static_cast<std::int32_t>(GetBE32(Cdb, 2)), GetBE32(Cdb, 6));
      break;
    case kOpSynchronizeCache:
      result = SynchronizeCache();
      break;
    case kOpReadToc:
      result = DataIn(AnswerReadToc(Drive, Cdb), GetBE16(Cdb, 7));
      break;
    case kOpGetConfiguration:
      result = DataIn(AnswerGetConfiguration(Drive, true, Cdb), GetBE16(Cdb, 7));
      break;
    case kOpGetEventStatusNotification:
      result = DataIn(AnswerEventStatus(Cdb), GetBE16(Cdb, 7));
      break;
    case kOpReadDiscInformation:
      result = DataIn(AnswerDiscInformation(Drive, Cdb), GetBE16(Cdb, 7));
      break;
    case kOpReadTrackInformation:
      result = DataIn(AnswerTrackInformation(Drive, Cdb), GetBE16(Cdb, 7));
      break;
    case kOpReserveTrack:
      result = ReserveTrack();
      break;
    case kOpModeSelect10:
      result = ModeSelect();
      break;
    case kOpModeSense10:
      result = DataIn(AnswerModeSense(Drive, Spec, Cdb), GetBE16(Cdb, 7));
      break;
    case kOpCloseTrackSession:
      result = CloseTrackSession();
      break;
    case kOpReadBufferCapacity:
      result = DataIn(AnswerBufferCapacity(Cdb), GetBE16(Cdb, 7));
      break;
    case kOpSendCueSheet:
      result = SendCueSheet();
      break;
    case kOpBlank:
      result = Blank();
      break;
    // GET PERFORMANCE is truncated only by the buffer length, not by a CDB field.
    case kOpGetPerformance:
      result = DataIn(AnswerPerformance(Drive, Spec, Cdb), Block.BufferLength);
      break;
    case kOpReadDvdStructure:
      result = DataIn(AnswerDvdStructure(Drive, Cdb), GetBE16(Cdb, 8));
      break;
    case kOpSetStreaming:
      result = SetStreaming();
      break;
    // Each speed is clamped to the profile's maximum, so FFFFh ends up as exactly that maximum.
    // The command never fails.
    case kOpSetCdSpeed: {  // kB/s; FFFFh asks for the fastest
      const std::uint16_t read = GetBE16(Cdb, 2);
      const std::uint16_t write = GetBE16(Cdb, 4);
      Drive.ReadSpeedKBs = std::min(read, MaxReadSpeed(State.CurrentProfile));
      Drive.WriteSpeedKBs = std::min(write, MaxWriteSpeed(State.CurrentProfile, Spec.WriteKiBs));
      break;
    }
    case kOpMechanismStatus:
      result = DataIn(AnswerMechanismStatus(), GetBE16(Cdb, 8));
      break;
    default:
      result = sense::kInvalidOpcode;
      break;
  }
  changed = changed || Changed;
  wait = Wait;
  return result;
}

// A zero count succeeds without touching the buffer. The range is checked against the capacity
// first; on write-once media it is also checked against the largest track End, open track
// included. For example, tracks ending at 1000 reject a 20-sector read at 990. The buffer must
// hold count × kEmulatedSectorSize bytes.
TSense TCommand::Read(std::int64_t lba, std::int64_t count) {
  if (count == 0) return sense::kNone;
  if (lba < 0 || lba + count > State.Capacity) return sense::kLbaOutOfRange;
  if (!Overwritable()) {
    // A write-once disc has nothing to read past its last written sector.
    std::int64_t end = 0;
    for (const TEmulatedTrack& t : State.Tracks) end = std::max(end, t.End);
    if (lba + count > end) return sense::kLbaOutOfRange;
  }
  if (Block.Buffer == nullptr || Block.BufferLength < count * kEmulatedSectorSize) {
    return sense::kInvalidField;
  }
  if (!Drive.Medium.Read(lba,
                         {Block.Buffer, static_cast<std::size_t>(count * kEmulatedSectorSize)})) {
    return sense::kMediumError;
  }
  return sense::kNone;
}

// Checks run in this order: transfer size, injected write error, capacity, the rules of the media
// kind, the file write, and finally the injected corruption.
TSense TCommand::Write(std::int64_t lba, std::int64_t count) {
  if (count == 0) return sense::kNone;
  const std::span<const std::uint8_t> data = DataOut();
  // Example: a count of 3 with 4000 bytes gives 4000 % 3 = 1, which is an invalid field. Two
  // 2352-byte sectors in 4704 bytes divide evenly, which is an illegal mode.
  if (data.size() != static_cast<std::size_t>(count * kEmulatedSectorSize)) {
    // Another block size (raw CD sectors) than the 2048 bytes this drive records.
    return data.size() % static_cast<std::size_t>(count) == 0 ? sense::kIllegalModeForTrack
                                                              : sense::kInvalidField;
  }
  // The injected error fires before any other check, so it also hits writes that are out of range.
  // A WriteErrorTimes of 3 fails three covering writes: the count goes 3→2, then 2→1, then at 1
  // the sector is cleared. A count of 0 changes nothing, so that write fails every time.
  if (Drive.WriteErrorSector && *Drive.WriteErrorSector >= lba &&
      *Drive.WriteErrorSector < lba + count) {
    if (Drive.WriteErrorTimes != 1) {
      if (Drive.WriteErrorTimes > 1) --Drive.WriteErrorTimes;
    } else {
      Drive.WriteErrorSector.reset();
    }
    return sense::kWriteError;
  }
  // Negative LBAs pass this check; only the overwritable branch rejects them, and the cue branch
  // takes them as pregap.
  if (lba + count > State.Capacity) return sense::kLbaOutOfRange;
  std::int64_t first = lba;
  std::int64_t skip = 0;
  if (Overwritable()) {
    if (lba < 0) return sense::kLbaOutOfRange;
    if (State.CurrentProfile == 0x1A && !State.Formatted) {
      if (Drive.RejectUnformatted) return sense::kIncompatibleFormat;
      State.Formatted = true;  // a write starts the background format
      Changed = true;
    }
    // Restricted overwrite: whole 16-sector blocks, no gap after the formatted
    // area. The written end itself follows from the file's size (see Execute).
    if (State.CurrentProfile == 0x13 &&
        (lba % 16 != 0 || count % 16 != 0 || (!State.Formatted && lba > State.FormattedEnd))) {
      return sense::kInvalidWriteAddress;
    }
  } else if (State.Status == TDiscStatus::Complete) {
    return sense::kInvalidWriteAddress;
  } else if (Drive.Cue) {
    TCuePlan& cue = *Drive.Cue;
    if (lba != cue.Next) return sense::kInvalidWriteAddress;
    if (lba + count > cue.LeadOut) return sense::kEndOfUserArea;
    cue.Next += count;
    if (lba < 0) {
      // The pregap before sector 0 lies in the lead-in area the file does not hold.
      skip = std::min<std::int64_t>(-lba, count);
      first = lba + skip;
    }
  } else {
    // Without a cue, data either continues the open track at its End or starts a new track at
    // NextTrackStart. A new track begins with Start = End = lba; the file's growth then moves its
    // End through FollowWrittenData.
    if (Cd() && WriteType() == 2)
      return sense::kSequenceError;  // session at once wants a cue sheet
    if (!State.Tracks.empty() && !State.Tracks.back().Closed) {
      TEmulatedTrack& open = State.Tracks.back();
      if (lba != open.End) return sense::kInvalidWriteAddress;
      if (open.ReservedEnd != 0 && lba + count > open.ReservedEnd) return sense::kEndOfUserArea;
    } else {
      if (lba != State.NextTrackStart) return sense::kInvalidWriteAddress;
      TEmulatedTrack track;
      track.Session = OpenSessionNumber(State);
      track.Start = lba;
      track.End = lba;
      State.Tracks.push_back(track);
      State.Status = TDiscStatus::Appendable;
      Changed = true;
    }
  }
  // The data is offset by the skipped pregap sectors, so the file receives only sectors from 0
  // upward.
  if (skip < count && !Drive.Medium.Write(first, data.subspan(static_cast<std::size_t>(
                                                     skip * kEmulatedSectorSize)))) {
    return sense::kWriteError;
  }
  // The sector must lie inside the part just written to the file. Its offset in the data is
  // measured from lba, because the data starts there; the first byte of that sector is then
  // rewritten inverted.
  if (Drive.CorruptSector && *Drive.CorruptSector >= first && *Drive.CorruptSector < lba + count) {
    const std::size_t at = static_cast<std::size_t>((*Drive.CorruptSector - lba) * kEmulatedSectorSize);
    const std::uint8_t bad[1] = {static_cast<std::uint8_t>(~data[at])};
    if (!Drive.Medium.Write(*Drive.CorruptSector, bad)) return sense::kWriteError;
  }
  return sense::kNone;
}

// The Immed bit is bit 1 of byte 1. A cue plan is finished only once its data reaches the
// lead-out. A plain non-immediate sync neither waits nor leaves a busy window.
TSense TCommand::SynchronizeCache() {
  const bool immediate = (Cdb[1] & 0x02) != 0;
  if (Drive.Cue && Drive.Cue->Next >= Drive.Cue->LeadOut) {
    // Session at once: the drive writes the lead-in and lead-out now.
    FinishCue();
    LongOperation(immediate, kAscqLongWriteInProgress);
  } else if (immediate) {
    StartOperation(kAscqLongWriteInProgress);
  }
  return sense::kNone;
}

// The plan is copied before it is reset. Each index-1 start becomes a closed track that runs to
// the next start or to the lead-out: starts {0, 5000} with lead-out 9000 give [0, 5000) and [5000,
// 9000). The session is closed, and the next track starts after the lead-out and SessionGap.
void TCommand::FinishCue() {
  const TCuePlan cue = *Drive.Cue;
  Drive.Cue.reset();
  const std::uint32_t session = OpenSessionNumber(State);
  for (std::size_t i = 0; i < cue.TrackStarts.size(); ++i) {
    TEmulatedTrack t;
    t.Session = session;
    t.Start = cue.TrackStarts[i];
    t.End = i + 1 < cue.TrackStarts.size() ? cue.TrackStarts[i + 1] : cue.LeadOut;
    t.Closed = true;
    State.Tracks.push_back(t);
  }
  State.ClosedSessions = session;
  State.Status = NextSessionAllowed() ? TDiscStatus::Appendable : TDiscStatus::Complete;
  State.NextTrackStart = cue.LeadOut + SessionGap(State);
  if (State.NextTrackStart >= State.Capacity) State.Status = TDiscStatus::Complete;
  Changed = true;
}

// A reserved end wins over the written end. Example: End 1000 on a DVD rounds to 1008, which
// becomes the next start. A CD keeps End 1000, and its next start is 1150.
TSense TCommand::CloseTrack(TEmulatedTrack& track) {
  if (track.ReservedEnd != 0) track.End = track.ReservedEnd;
  if (!Cd()) track.End = RoundUp16(track.End);  // whole ECC blocks
  track.Closed = true;
  State.NextTrackStart = track.End + (Cd() ? 150 : 0);
  Changed = true;
  return sense::kNone;
}

// Any open track is closed first. When the open session holds no track, finalizing only marks the
// disc Complete if at least one session is already closed; otherwise the call does nothing.
TSense TCommand::CloseSession(bool finalize) {
  if (!State.Tracks.empty() && !State.Tracks.back().Closed) CloseTrack(State.Tracks.back());
  const std::uint32_t open = OpenSessionNumber(State);
  const bool hasTracks = !State.Tracks.empty() && State.Tracks.back().Session == open;
  if (!hasTracks) {
    if (finalize && State.ClosedSessions > 0) {
      State.Status = TDiscStatus::Complete;
      Changed = true;
    }
    return sense::kNone;  // an empty session: nothing to close
  }
  State.ClosedSessions = open;
  const std::uint16_t p = State.CurrentProfile;
  // CD and DVD-R read the multi-session field of the write parameters; a BD-R
  // and DVD+R DL session stays open for more unless the host finalizes.
  bool appendable = NextSessionAllowed();
  if (p == 0x41 || p == 0x2B) appendable = true;
  if (finalize) appendable = false;
  // On non-CD media the next start is rounded up to whole 16-sector blocks. A start at or past the
  // capacity makes the disc Complete even when more sessions are allowed.
  State.NextTrackStart = State.Tracks.back().End + SessionGap(State);
  if (!Cd()) State.NextTrackStart = RoundUp16(State.NextTrackStart);
  State.Status = appendable && State.NextTrackStart < State.Capacity ? TDiscStatus::Appendable
                                                                     : TDiscStatus::Complete;
  Changed = true;
  return sense::kNone;
}

// Immed is bit 0 of byte 1, the function is bits 0–2 of byte 2, and the track number is in bytes
// 4–5. Every accepted path, no-ops included, ends with LongOperation. On a Complete write-once
// disc only function 1 is allowed through.
TSense TCommand::CloseTrackSession() {
  const bool immediate = (Cdb[1] & 0x01) != 0;
  const std::uint8_t function = Cdb[2] & 0x07;
  const std::uint16_t number = GetBE16(Cdb, 4);
  TSense result = sense::kNone;
  if (Overwritable()) {
    // Closing stops a background format (DVD+RW: function 0 stops it at once,
    // 2 and 3 complete it) or ends the written area.
    if (function > 3) return sense::kInvalidField;
    if (State.CurrentProfile == 0x1A && State.RecordedEnd > 0) State.Formatted = true;
    Changed = true;
  } else if (State.Status == TDiscStatus::Complete && function != 1) {
    return sense::kSequenceError;
  } else if (function == 1) {
    // Closing a track that is already closed succeeds without change. Number count+1 names the
    // invisible track, and any other number fails.
    if (number >= 1 && number <= State.Tracks.size()) {
      TEmulatedTrack& track = State.Tracks[number - 1];
      if (!track.Closed) result = CloseTrack(track);
    } else if (number != State.Tracks.size() + 1) {
      return sense::kInvalidField;  // the invisible track closes as a no-op
    }
  } else if (function == 2) {
    result = CloseSession(false);
  } else if (function == 5 || function == 6) {
    result = CloseSession(true);
  } else {
    return sense::kInvalidField;
  }
  LongOperation(immediate, kAscqLongWriteInProgress);
  return result;
}

// The size in bytes 5–8 counts sectors. Example: NextTrackStart 1000 and size 500 give a track
// reserved over [1000, 1500). NextTrackStart does not move; writes must go to the new track's End,
// and closing it sets End to 1500.
TSense TCommand::ReserveTrack() {
  if (Overwritable()) return sense::kIncompatibleMedium;
  if (State.Status == TDiscStatus::Complete ||
      (!State.Tracks.empty() && !State.Tracks.back().Closed)) {
    return sense::kSequenceError;
  }
  const std::int64_t size = GetBE32(Cdb, 5);
  if (size == 0 || State.NextTrackStart + size > State.Capacity) return sense::kInvalidField;
  TEmulatedTrack track;
  track.Session = OpenSessionNumber(State);
  track.Start = State.NextTrackStart;
  track.End = track.Start;
  track.ReservedEnd = track.Start + size;
  State.Tracks.push_back(track);
  State.Status = TDiscStatus::Appendable;
  Changed = true;
  return sense::kNone;
}

// Without a parameter list (the FmtData bit, byte 1 bit 4), the whole capacity is formatted with
// the default type, never as immediate. A list needs at least 12 bytes, with a descriptor length
// of at least 8 in bytes 2–3. It supplies Immed (byte 1 bit 1), the block count (bytes 4–7) and
// the type (the top six bits of byte 8).
TSense TCommand::FormatUnit() {
  const bool withData = (Cdb[1] & 0x10) != 0;
  const std::uint16_t p = State.CurrentProfile;
  const bool formattable = p == 0x12 || p == 0x13 || p == 0x14 || p == 0x1A || p == 0x43;
  if (!formattable) return sense::kIncompatibleMedium;
  bool immediate = false;
  std::uint8_t type = 0x00;
  std::int64_t blocks = State.Capacity;
  if (p == 0x1A) type = 0x26;
  if (withData) {
    const std::span<const std::uint8_t> list = DataOut();
    if (list.size() < 12 || GetBE16(list, 2) < 8) return sense::kParameterLength;
    immediate = (list[1] & 0x02) != 0;
    blocks = GetBE32(list, 4);
    type = list[8] >> 2;
  }
  switch (p) {
    case 0x1A:
      if (type != 0x26) return sense::kInvalidParameter;
      State.Formatted = true;
      break;
    case 0x14:
    case 0x13:
      // FormattedEnd is the end of the written (grown) area, which the disc
      // reports as its next writable address. Formatted: the whole disc is
      // formatted and takes writes anywhere; a quick format formats only the
      // given blocks, and writes may grow that area but leave no gap.
      if (type == 0x00 || type == 0x10) {
        Drive.Medium.Erase();
        State.FormattedEnd = 0;
        State.Formatted = true;
      } else if (type == 0x15) {
        Drive.Medium.Erase();
        State.FormattedEnd = std::min<std::int64_t>(blocks, State.Capacity);
        State.Formatted = false;
      } else if (type == 0x13 && p == 0x13) {
        // This type keeps the data: it skips the erase and, through the break, the RecordedEnd
        // reset below.
        break;  // grow the last session: the written area stays
      } else {
        return sense::kInvalidParameter;
      }
      State.RecordedEnd = 0;
      // Formatting profile 0x14 drops all its tracks and sessions and turns it into profile 0x13,
      // the reverse of what Blank does.
      if (p == 0x14) {
        State.Tracks.clear();
        State.ClosedSessions = 0;
        State.NextTrackStart = 0;
        State.Status = TDiscStatus::Complete;
        State.CurrentProfile = 0x13;
      }
      break;
    case 0x12:
      if (type != 0x00 && type != 0x01) return sense::kInvalidParameter;
      State.Formatted = true;
      break;
    case 0x43:
      if (type != 0x00 && type != 0x30 && type != 0x31) return sense::kInvalidParameter;
      State.Formatted = true;
      break;
    default:
      return sense::kIncompatibleMedium;
  }
  // Every successful format clears RejectUnformatted, which would otherwise make Write refuse an
  // unformatted profile 0x1A disc.
  Drive.RejectUnformatted = false;
  Changed = true;
  LongOperation(immediate, kAscqFormatInProgress);
  return sense::kNone;
}

// Blank types 0 and 1 both erase the whole file and reset all track, session and format state. Any
// cue plan is dropped as well. Immed is bit 4 of byte 1.
TSense TCommand::Blank() {
  const std::uint16_t p = State.CurrentProfile;
  if (p != 0x0A && p != 0x13 && p != 0x14) return sense::kIncompatibleMedium;
  const std::uint8_t type = Cdb[1] & 0x07;
  if (type > 1) return sense::kInvalidField;  // whole disc or minimal only
  Drive.Medium.Erase();
  State.Tracks.clear();
  State.ClosedSessions = 0;
  State.NextTrackStart = 0;
  State.RecordedEnd = 0;
  State.FormattedEnd = 0;
  State.Formatted = false;
  State.Status = TDiscStatus::Blank;
  if (p == 0x13) State.CurrentProfile = 0x14;
  Drive.Cue.reset();
  Changed = true;
  LongOperation((Cdb[1] & 0x10) != 0, kAscqOperationInProgress);
  return sense::kNone;
}

// The 24-bit length comes from bytes 6–8, and each entry is 8 bytes. The MSF time in bytes 5–7
// becomes an LBA minus 150: 00:02:00 gives 0 and 00:00:00 gives −150. Track 0xAA marks the
// lead-out, and a later lead-out entry overrides an earlier one.
TSense TCommand::SendCueSheet() {
  if (!Cd() || Overwritable()) return sense::kIncompatibleMedium;
  if (WriteType() != 2 || State.Status == TDiscStatus::Complete ||
      (!State.Tracks.empty() && !State.Tracks.back().Closed)) {
    return sense::kSequenceError;
  }
  const std::span<const std::uint8_t> sheet = DataOut();
  const std::uint32_t length =
      static_cast<std::uint32_t>(Cdb[6]) << 16 | static_cast<std::uint32_t>(Cdb[7]) << 8 | Cdb[8];
  if (length == 0 || length % 8 != 0 || sheet.size() < length) return sense::kParameterLength;
  TCuePlan cue;
  bool haveStart = false;
  bool haveLeadOut = false;
  for (std::size_t at = 0; at + 8 <= length; at += 8) {
    const std::uint8_t number = sheet[at + 1];
    const std::uint8_t index = sheet[at + 2];
    const std::int64_t lba =
        (static_cast<std::int64_t>(sheet[at + 5]) * 60 + sheet[at + 6]) * 75 + sheet[at + 7] - 150;
    if (number == 0xAA) {
      cue.LeadOut = lba;
      haveLeadOut = true;
    } else if (number >= 1 && number <= 99) {
      // Start is the first entry of any track, such as an index-0 pregap. Only index-1 entries
      // become track starts.
      if (!haveStart) {
        cue.Start = lba;
        haveStart = true;
      }
      if (index == 1) cue.TrackStarts.push_back(lba);
    }
  }
  if (!haveStart || !haveLeadOut || cue.TrackStarts.empty()) return sense::kInvalidParameter;
  // The first track's data must begin where this session's first track does.
  if (cue.TrackStarts.front() != State.NextTrackStart || cue.Start > cue.TrackStarts.front() ||
      cue.LeadOut <= cue.TrackStarts.back()) {
    return sense::kInvalidParameter;
  }
  if (cue.LeadOut > State.Capacity) return sense::kLbaOutOfRange;
  // Writing must begin at Start, so any pregap is written before the first track's data. A new
  // plan replaces any earlier one.
  cue.Next = cue.Start;
  Drive.Cue = cue;
  return sense::kNone;
}

// The list length is in CDB bytes 7–8. The 8-byte header and its block descriptors, whose length
// is in bytes 6–7, are skipped. Each page takes its length byte plus 2 bytes. A length of exactly
// 8 with no descriptors succeeds and changes nothing.
TSense TCommand::ModeSelect() {
  const std::span<const std::uint8_t> list = DataOut();
  const std::uint16_t length = GetBE16(Cdb, 7);
  if (list.size() < length || length < 8) return sense::kParameterLength;
  std::size_t at = 8 + GetBE16(list, 6);
  while (at + 2 <= length) {
    const std::uint8_t code = list[at] & 0x3F;
    const std::size_t pageLength = std::size_t{list[at + 1]} + 2;
    if (at + pageLength > length) return sense::kParameterLength;
    const std::span<const std::uint8_t> page = list.subspan(at, pageLength);
    // The write parameters page must have at least 16 bytes, a write type of at most 4, and a
    // block type of 0–3, 8 or 10. Bytes from 2 up to the stored length are copied, so the stored
    // page code and length bytes stay as they were.
    if (code == 0x05) {
      if (pageLength < 16) return sense::kInvalidParameter;
      const std::uint8_t writeType = page[2] & 0x0F;
      const std::uint8_t blockType = page[4] & 0x0F;
      if (writeType > 4 || (blockType != 8 && blockType != 10 && blockType > 3)) {
        return sense::kInvalidParameter;
      }
      const std::size_t n = std::min(pageLength, kWriteParametersLength);
      for (std::size_t i = 2; i < n; ++i) Drive.WriteParameters[i] = page[i];
    } else if (code == 0x01) {
      const std::size_t n = std::min(pageLength, kErrorRecoveryLength);
      for (std::size_t i = 2; i < n; ++i) Drive.ErrorRecovery[i] = page[i];
    } else if (code != 0x2A) {
      return sense::kInvalidParameter;
    }
    at += pageLength;
  }
  return sense::kNone;
}

// Type 0x05 succeeds as a no-op, and every type other than 0 fails. The 28-byte descriptor gives
// the write size in bytes 20–23 and the time in bytes 24–27, so the rate is size × 1000 / time.
// For example, 22160 over 1000 gives 22160, which is then clamped to the profile's maximum; a time
// of 0 leaves the speed unchanged.
TSense TCommand::SetStreaming() {
  const std::uint8_t type = Cdb[8];
  const std::uint16_t length = GetBE16(Cdb, 9);
  const std::span<const std::uint8_t> list = DataOut();
  if (type != 0x00) return type == 0x05 ? sense::kNone : sense::kInvalidField;
  if (length < 28 || list.size() < 28) return sense::kParameterLength;
  const std::uint32_t writeSize = GetBE32(list, 20);
  const std::uint32_t writeTime = GetBE32(list, 24);
  if (writeTime != 0) {
    const std::uint64_t kbs = std::uint64_t{writeSize} * 1000 / writeTime;
    Drive.WriteSpeedKBs = static_cast<std::uint16_t>(
        std::min<std::uint64_t>(kbs, MaxWriteSpeed(State.CurrentProfile, Spec.WriteKiBs)));
  }
  return sense::kNone;
}

}  // namespace

// Each call runs one command on a new TCommand; the changes it makes to the drive and its medium
// state stay in `drive`.
TSense RunCommand(TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCommandBlock& block,
                  bool& changed, std::chrono::milliseconds& wait) {
  TCommand command(drive, spec, block);
  return command.Run(changed, wait);
}

}  // namespace arkwell::disc
