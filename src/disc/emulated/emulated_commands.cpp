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

std::int64_t WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void FillSense(TCommandBlock& block, const TSense& s) {
  block.Sense.fill(0);
  block.Sense[0] = 0x70;
  block.Sense[2] = s.Key;
  block.Sense[7] = 10;
  block.Sense[12] = s.Asc;
  block.Sense[13] = s.Ascq;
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

std::int64_t RoundUp16(std::int64_t sector) { return (sector + 15) / 16 * 16; }

// Executes one command against the loaded state; the caller saves it.
class TCommand {
 public:
  TCommand(TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCommandBlock& block)
      : d_(drive), s_(drive.State), spec_(spec), b_(block), cdb_(block.Cdb) {}

  // The sense of the outcome; sets `changed` when the disc's state changed and
  // `wait` to the time a non-immediate operation takes.
  TSense Run(bool& changed, std::chrono::milliseconds& wait);

 private:
  TSense DataIn(const TAnswer& answer, std::size_t allocation);
  std::span<const std::uint8_t> DataOut() const {
    if (b_.Buffer == nullptr || (b_.Flags & kFlagDataOut) == 0) return {};
    return {b_.Buffer, b_.BufferLength};
  }
  void StartOperation(std::uint8_t ascq) {
    s_.BusyStartMs = WallMs();
    s_.BusyUntilMs = s_.BusyStartMs + d_.OperationDuration.count();
    s_.BusyAscq = ascq;
    changed_ = true;
  }
  void LongOperation(bool immediate, std::uint8_t ascq) {
    if (immediate) {
      StartOperation(ascq);
    } else {
      wait_ = d_.OperationDuration;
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

  bool Overwritable() const { return IsOverwritable(s_.CurrentProfile); }
  bool Cd() const { return FamilyOf(s_.CurrentProfile) == TMediaFamily::Cd; }
  std::uint8_t WriteType() const { return d_.WriteParameters[2] & 0x0F; }
  bool NextSessionAllowed() const { return (d_.WriteParameters[3] & 0xC0) == 0xC0; }

  TEmulatedDrive& d_;
  TMediumState& s_;
  const TEmulatedRecorderSpec& spec_;
  TCommandBlock& b_;
  std::span<const std::uint8_t, 16> cdb_;
  bool changed_ = false;
  std::chrono::milliseconds wait_{0};
};

TSense TCommand::DataIn(const TAnswer& answer, std::size_t allocation) {
  if (!answer.Ok()) return answer.Sense;
  if (b_.Buffer != nullptr && (b_.Flags & kFlagDataIn) != 0) {
    const std::size_t n = std::min({answer.Data.size(), allocation, std::size_t{b_.BufferLength}});
    std::memcpy(b_.Buffer, answer.Data.data(), n);
  }
  return sense::kNone;
}

TSense TCommand::Run(bool& changed, std::chrono::milliseconds& wait) {
  const std::uint8_t op = cdb_[0];
  TSense result = sense::kNone;
  switch (op) {
    case kOpTestUnitReady:
      break;
    case kOpRequestSense: {
      std::array<std::uint8_t, 18> data{};
      TCommandBlock fake;
      FillSense(fake, d_.LastSense);
      std::copy_n(fake.Sense.begin(), data.size(), data.begin());
      TAnswer a;
      a.Data.assign(data.begin(), data.end());
      result = DataIn(a, cdb_[4]);
      d_.LastSense = sense::kNone;
      break;
    }
    case kOpFormatUnit:
      result = FormatUnit();
      break;
    case kOpInquiry:
      result = DataIn(AnswerInquiry(spec_.Profile, cdb_), GetBE16(cdb_, 3));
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
      result = DataIn(AnswerFormatCapacities(d_), GetBE16(cdb_, 7));
      break;
    case kOpReadCapacity:
      result = DataIn(AnswerReadCapacity(d_), 8);
      break;
    case kOpRead10:
      result = Read(static_cast<std::int32_t>(GetBE32(cdb_, 2)), GetBE16(cdb_, 7));
      break;
    case kOpRead12:
      result = Read(static_cast<std::int32_t>(GetBE32(cdb_, 2)), GetBE32(cdb_, 6));
      break;
    case kOpWrite10:
      result = Write(static_cast<std::int32_t>(GetBE32(cdb_, 2)), GetBE16(cdb_, 7));
      break;
    case kOpWrite12:
      result = Write(static_cast<std::int32_t>(GetBE32(cdb_, 2)), GetBE32(cdb_, 6));
      break;
    case kOpSynchronizeCache:
      result = SynchronizeCache();
      break;
    case kOpReadToc:
      result = DataIn(AnswerReadToc(d_, cdb_), GetBE16(cdb_, 7));
      break;
    case kOpGetConfiguration:
      result = DataIn(AnswerGetConfiguration(d_, true, cdb_), GetBE16(cdb_, 7));
      break;
    case kOpGetEventStatusNotification:
      result = DataIn(AnswerEventStatus(cdb_), GetBE16(cdb_, 7));
      break;
    case kOpReadDiscInformation:
      result = DataIn(AnswerDiscInformation(d_, cdb_), GetBE16(cdb_, 7));
      break;
    case kOpReadTrackInformation:
      result = DataIn(AnswerTrackInformation(d_, cdb_), GetBE16(cdb_, 7));
      break;
    case kOpReserveTrack:
      result = ReserveTrack();
      break;
    case kOpModeSelect10:
      result = ModeSelect();
      break;
    case kOpModeSense10:
      result = DataIn(AnswerModeSense(d_, spec_, cdb_), GetBE16(cdb_, 7));
      break;
    case kOpCloseTrackSession:
      result = CloseTrackSession();
      break;
    case kOpReadBufferCapacity:
      result = DataIn(AnswerBufferCapacity(cdb_), GetBE16(cdb_, 7));
      break;
    case kOpSendCueSheet:
      result = SendCueSheet();
      break;
    case kOpBlank:
      result = Blank();
      break;
    case kOpGetPerformance:
      result = DataIn(AnswerPerformance(d_, spec_, cdb_), b_.BufferLength);
      break;
    case kOpReadDvdStructure:
      result = DataIn(AnswerDvdStructure(d_, cdb_), GetBE16(cdb_, 8));
      break;
    case kOpSetStreaming:
      result = SetStreaming();
      break;
    case kOpSetCdSpeed: {  // kB/s; FFFFh asks for the fastest
      const std::uint16_t read = GetBE16(cdb_, 2);
      const std::uint16_t write = GetBE16(cdb_, 4);
      d_.ReadSpeedKBs = std::min(read, MaxReadSpeed(s_.CurrentProfile));
      d_.WriteSpeedKBs = std::min(write, MaxWriteSpeed(s_.CurrentProfile, spec_.WriteKiBs));
      break;
    }
    case kOpMechanismStatus:
      result = DataIn(AnswerMechanismStatus(), GetBE16(cdb_, 8));
      break;
    default:
      result = sense::kInvalidOpcode;
      break;
  }
  changed = changed || changed_;
  wait = wait_;
  return result;
}

TSense TCommand::Read(std::int64_t lba, std::int64_t count) {
  if (count == 0) return sense::kNone;
  if (lba < 0 || lba + count > s_.Capacity) return sense::kLbaOutOfRange;
  if (!Overwritable()) {
    // A write-once disc has nothing to read past its last written sector.
    std::int64_t end = 0;
    for (const TEmulatedTrack& t : s_.Tracks) end = std::max(end, t.End);
    if (lba + count > end) return sense::kLbaOutOfRange;
  }
  if (b_.Buffer == nullptr || b_.BufferLength < count * kEmulatedSectorSize) {
    return sense::kInvalidField;
  }
  if (!d_.Medium.Read(lba, {b_.Buffer, static_cast<std::size_t>(count * kEmulatedSectorSize)})) {
    return sense::kMediumError;
  }
  return sense::kNone;
}

TSense TCommand::Write(std::int64_t lba, std::int64_t count) {
  if (count == 0) return sense::kNone;
  const std::span<const std::uint8_t> data = DataOut();
  if (data.size() != static_cast<std::size_t>(count * kEmulatedSectorSize)) {
    // Another block size (raw CD sectors) than the 2048 bytes this drive records.
    return data.size() % static_cast<std::size_t>(count) == 0 ? sense::kIllegalModeForTrack
                                                              : sense::kInvalidField;
  }
  if (d_.WriteErrorSector && *d_.WriteErrorSector >= lba && *d_.WriteErrorSector < lba + count) {
    if (d_.WriteErrorTimes != 1) {
      if (d_.WriteErrorTimes > 1) --d_.WriteErrorTimes;
    } else {
      d_.WriteErrorSector.reset();
    }
    return sense::kWriteError;
  }
  if (lba + count > s_.Capacity) return sense::kLbaOutOfRange;
  std::int64_t first = lba;
  std::int64_t skip = 0;
  if (Overwritable()) {
    if (lba < 0) return sense::kLbaOutOfRange;
    if (s_.CurrentProfile == 0x1A && !s_.Formatted) {
      if (d_.RejectUnformatted) return sense::kIncompatibleFormat;
      s_.Formatted = true;  // a write starts the background format
      changed_ = true;
    }
    // Restricted overwrite: whole 16-sector blocks, no gap after the formatted
    // area. The written end itself follows from the file's size (see Execute).
    if (s_.CurrentProfile == 0x13 &&
        (lba % 16 != 0 || count % 16 != 0 || (!s_.Formatted && lba > s_.FormattedEnd))) {
      return sense::kInvalidWriteAddress;
    }
  } else if (s_.Status == TDiscStatus::Complete) {
    return sense::kInvalidWriteAddress;
  } else if (d_.Cue) {
    TCuePlan& cue = *d_.Cue;
    if (lba != cue.Next) return sense::kInvalidWriteAddress;
    if (lba + count > cue.LeadOut) return sense::kEndOfUserArea;
    cue.Next += count;
    if (lba < 0) {
      // The pregap before sector 0 lies in the lead-in area the file does not hold.
      skip = std::min<std::int64_t>(-lba, count);
      first = lba + skip;
    }
  } else {
    if (Cd() && WriteType() == 2)
      return sense::kSequenceError;  // session at once wants a cue sheet
    if (!s_.Tracks.empty() && !s_.Tracks.back().Closed) {
      TEmulatedTrack& open = s_.Tracks.back();
      if (lba != open.End) return sense::kInvalidWriteAddress;
      if (open.ReservedEnd != 0 && lba + count > open.ReservedEnd) return sense::kEndOfUserArea;
    } else {
      if (lba != s_.NextTrackStart) return sense::kInvalidWriteAddress;
      TEmulatedTrack track;
      track.Session = OpenSessionNumber(s_);
      track.Start = lba;
      track.End = lba;
      s_.Tracks.push_back(track);
      s_.Status = TDiscStatus::Appendable;
      changed_ = true;
    }
  }
  if (skip < count &&
      !d_.Medium.Write(first, data.subspan(static_cast<std::size_t>(skip * kEmulatedSectorSize)))) {
    return sense::kWriteError;
  }
  return sense::kNone;
}

TSense TCommand::SynchronizeCache() {
  const bool immediate = (cdb_[1] & 0x02) != 0;
  if (d_.Cue && d_.Cue->Next >= d_.Cue->LeadOut) {
    // Session at once: the drive writes the lead-in and lead-out now.
    FinishCue();
    LongOperation(immediate, kAscqLongWriteInProgress);
  } else if (immediate) {
    StartOperation(kAscqLongWriteInProgress);
  }
  return sense::kNone;
}

void TCommand::FinishCue() {
  const TCuePlan cue = *d_.Cue;
  d_.Cue.reset();
  const std::uint32_t session = OpenSessionNumber(s_);
  for (std::size_t i = 0; i < cue.TrackStarts.size(); ++i) {
    TEmulatedTrack t;
    t.Session = session;
    t.Start = cue.TrackStarts[i];
    t.End = i + 1 < cue.TrackStarts.size() ? cue.TrackStarts[i + 1] : cue.LeadOut;
    t.Closed = true;
    s_.Tracks.push_back(t);
  }
  s_.ClosedSessions = session;
  s_.Status = NextSessionAllowed() ? TDiscStatus::Appendable : TDiscStatus::Complete;
  s_.NextTrackStart = cue.LeadOut + SessionGap(s_);
  if (s_.NextTrackStart >= s_.Capacity) s_.Status = TDiscStatus::Complete;
  changed_ = true;
}

TSense TCommand::CloseTrack(TEmulatedTrack& track) {
  if (track.ReservedEnd != 0) track.End = track.ReservedEnd;
  if (!Cd()) track.End = RoundUp16(track.End);  // whole ECC blocks
  track.Closed = true;
  s_.NextTrackStart = track.End + (Cd() ? 150 : 0);
  changed_ = true;
  return sense::kNone;
}

TSense TCommand::CloseSession(bool finalize) {
  if (!s_.Tracks.empty() && !s_.Tracks.back().Closed) CloseTrack(s_.Tracks.back());
  const std::uint32_t open = OpenSessionNumber(s_);
  const bool hasTracks = !s_.Tracks.empty() && s_.Tracks.back().Session == open;
  if (!hasTracks) {
    if (finalize && s_.ClosedSessions > 0) {
      s_.Status = TDiscStatus::Complete;
      changed_ = true;
    }
    return sense::kNone;  // an empty session: nothing to close
  }
  s_.ClosedSessions = open;
  const std::uint16_t p = s_.CurrentProfile;
  // CD and DVD-R read the multi-session field of the write parameters; a BD-R
  // and DVD+R DL session stays open for more unless the host finalizes.
  bool appendable = NextSessionAllowed();
  if (p == 0x41 || p == 0x2B) appendable = true;
  if (finalize) appendable = false;
  s_.NextTrackStart = s_.Tracks.back().End + SessionGap(s_);
  if (!Cd()) s_.NextTrackStart = RoundUp16(s_.NextTrackStart);
  s_.Status = appendable && s_.NextTrackStart < s_.Capacity ? TDiscStatus::Appendable
                                                            : TDiscStatus::Complete;
  changed_ = true;
  return sense::kNone;
}

TSense TCommand::CloseTrackSession() {
  const bool immediate = (cdb_[1] & 0x01) != 0;
  const std::uint8_t function = cdb_[2] & 0x07;
  const std::uint16_t number = GetBE16(cdb_, 4);
  TSense result = sense::kNone;
  if (Overwritable()) {
    // Closing stops a background format (DVD+RW: function 0 stops it at once,
    // 2 and 3 complete it) or ends the written area.
    if (function > 3) return sense::kInvalidField;
    if (s_.CurrentProfile == 0x1A && s_.RecordedEnd > 0) s_.Formatted = true;
    changed_ = true;
  } else if (s_.Status == TDiscStatus::Complete && function != 1) {
    return sense::kSequenceError;
  } else if (function == 1) {
    if (number >= 1 && number <= s_.Tracks.size()) {
      TEmulatedTrack& track = s_.Tracks[number - 1];
      if (!track.Closed) result = CloseTrack(track);
    } else if (number != s_.Tracks.size() + 1) {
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

TSense TCommand::ReserveTrack() {
  if (Overwritable()) return sense::kIncompatibleMedium;
  if (s_.Status == TDiscStatus::Complete || (!s_.Tracks.empty() && !s_.Tracks.back().Closed)) {
    return sense::kSequenceError;
  }
  const std::int64_t size = GetBE32(cdb_, 5);
  if (size == 0 || s_.NextTrackStart + size > s_.Capacity) return sense::kInvalidField;
  TEmulatedTrack track;
  track.Session = OpenSessionNumber(s_);
  track.Start = s_.NextTrackStart;
  track.End = track.Start;
  track.ReservedEnd = track.Start + size;
  s_.Tracks.push_back(track);
  s_.Status = TDiscStatus::Appendable;
  changed_ = true;
  return sense::kNone;
}

TSense TCommand::FormatUnit() {
  const bool withData = (cdb_[1] & 0x10) != 0;
  const std::uint16_t p = s_.CurrentProfile;
  const bool formattable = p == 0x12 || p == 0x13 || p == 0x14 || p == 0x1A || p == 0x43;
  if (!formattable) return sense::kIncompatibleMedium;
  bool immediate = false;
  std::uint8_t type = 0x00;
  std::int64_t blocks = s_.Capacity;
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
      s_.Formatted = true;
      break;
    case 0x14:
    case 0x13:
      // FormattedEnd is the end of the written (grown) area, which the disc
      // reports as its next writable address. Formatted: the whole disc is
      // formatted and takes writes anywhere; a quick format formats only the
      // given blocks, and writes may grow that area but leave no gap.
      if (type == 0x00 || type == 0x10) {
        d_.Medium.Erase();
        s_.FormattedEnd = 0;
        s_.Formatted = true;
      } else if (type == 0x15) {
        d_.Medium.Erase();
        s_.FormattedEnd = std::min<std::int64_t>(blocks, s_.Capacity);
        s_.Formatted = false;
      } else if (type == 0x13 && p == 0x13) {
        break;  // grow the last session: the written area stays
      } else {
        return sense::kInvalidParameter;
      }
      s_.RecordedEnd = 0;
      if (p == 0x14) {
        s_.Tracks.clear();
        s_.ClosedSessions = 0;
        s_.NextTrackStart = 0;
        s_.Status = TDiscStatus::Complete;
        s_.CurrentProfile = 0x13;
      }
      break;
    case 0x12:
      if (type != 0x00 && type != 0x01) return sense::kInvalidParameter;
      s_.Formatted = true;
      break;
    case 0x43:
      if (type != 0x00 && type != 0x30 && type != 0x31) return sense::kInvalidParameter;
      s_.Formatted = true;
      break;
    default:
      return sense::kIncompatibleMedium;
  }
  d_.RejectUnformatted = false;
  changed_ = true;
  LongOperation(immediate, kAscqFormatInProgress);
  return sense::kNone;
}

TSense TCommand::Blank() {
  const std::uint16_t p = s_.CurrentProfile;
  if (p != 0x0A && p != 0x13 && p != 0x14) return sense::kIncompatibleMedium;
  const std::uint8_t type = cdb_[1] & 0x07;
  if (type > 1) return sense::kInvalidField;  // whole disc or minimal only
  d_.Medium.Erase();
  s_.Tracks.clear();
  s_.ClosedSessions = 0;
  s_.NextTrackStart = 0;
  s_.RecordedEnd = 0;
  s_.FormattedEnd = 0;
  s_.Formatted = false;
  s_.Status = TDiscStatus::Blank;
  if (p == 0x13) s_.CurrentProfile = 0x14;
  d_.Cue.reset();
  changed_ = true;
  LongOperation((cdb_[1] & 0x10) != 0, kAscqOperationInProgress);
  return sense::kNone;
}

TSense TCommand::SendCueSheet() {
  if (!Cd() || Overwritable()) return sense::kIncompatibleMedium;
  if (WriteType() != 2 || s_.Status == TDiscStatus::Complete ||
      (!s_.Tracks.empty() && !s_.Tracks.back().Closed)) {
    return sense::kSequenceError;
  }
  const std::span<const std::uint8_t> sheet = DataOut();
  const std::uint32_t length = static_cast<std::uint32_t>(cdb_[6]) << 16 |
                               static_cast<std::uint32_t>(cdb_[7]) << 8 | cdb_[8];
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
      if (!haveStart) {
        cue.Start = lba;
        haveStart = true;
      }
      if (index == 1) cue.TrackStarts.push_back(lba);
    }
  }
  if (!haveStart || !haveLeadOut || cue.TrackStarts.empty()) return sense::kInvalidParameter;
  // The first track's data must begin where this session's first track does.
  if (cue.TrackStarts.front() != s_.NextTrackStart || cue.Start > cue.TrackStarts.front() ||
      cue.LeadOut <= cue.TrackStarts.back()) {
    return sense::kInvalidParameter;
  }
  if (cue.LeadOut > s_.Capacity) return sense::kLbaOutOfRange;
  cue.Next = cue.Start;
  d_.Cue = cue;
  return sense::kNone;
}

TSense TCommand::ModeSelect() {
  const std::span<const std::uint8_t> list = DataOut();
  const std::uint16_t length = GetBE16(cdb_, 7);
  if (list.size() < length || length < 8) return sense::kParameterLength;
  std::size_t at = 8 + GetBE16(list, 6);
  while (at + 2 <= length) {
    const std::uint8_t code = list[at] & 0x3F;
    const std::size_t pageLength = std::size_t{list[at + 1]} + 2;
    if (at + pageLength > length) return sense::kParameterLength;
    const std::span<const std::uint8_t> page = list.subspan(at, pageLength);
    if (code == 0x05) {
      if (pageLength < 16) return sense::kInvalidParameter;
      const std::uint8_t writeType = page[2] & 0x0F;
      const std::uint8_t blockType = page[4] & 0x0F;
      if (writeType > 4 || (blockType != 8 && blockType != 10 && blockType > 3)) {
        return sense::kInvalidParameter;
      }
      const std::size_t n = std::min(pageLength, kWriteParametersLength);
      for (std::size_t i = 2; i < n; ++i) d_.WriteParameters[i] = page[i];
    } else if (code == 0x01) {
      const std::size_t n = std::min(pageLength, kErrorRecoveryLength);
      for (std::size_t i = 2; i < n; ++i) d_.ErrorRecovery[i] = page[i];
    } else if (code != 0x2A) {
      return sense::kInvalidParameter;
    }
    at += pageLength;
  }
  return sense::kNone;
}

TSense TCommand::SetStreaming() {
  const std::uint8_t type = cdb_[8];
  const std::uint16_t length = GetBE16(cdb_, 9);
  const std::span<const std::uint8_t> list = DataOut();
  if (type != 0x00) return type == 0x05 ? sense::kNone : sense::kInvalidField;
  if (length < 28 || list.size() < 28) return sense::kParameterLength;
  const std::uint32_t writeSize = GetBE32(list, 20);
  const std::uint32_t writeTime = GetBE32(list, 24);
  if (writeTime != 0) {
    const std::uint64_t kbs = std::uint64_t{writeSize} * 1000 / writeTime;
    d_.WriteSpeedKBs = static_cast<std::uint16_t>(
        std::min<std::uint64_t>(kbs, MaxWriteSpeed(s_.CurrentProfile, spec_.WriteKiBs)));
  }
  return sense::kNone;
}

}  // namespace

TSense RunCommand(TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCommandBlock& block,
                  bool& changed, std::chrono::milliseconds& wait) {
  TCommand command(drive, spec, block);
  return command.Run(changed, wait);
}

}  // namespace arkwell::disc
