// Inside the emulated recorder: the drive's volatile state, the sense it
// answers with and the builders of its data-in answers. Not for other users.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/emulated/emulated_medium.h"
#include "disc/emulated/emulated_recorder.h"
#include "disc/mmc/operation_codes.h"
#include "disc/mmc/sense_codes.h"

namespace arkwell::disc {

enum class TMediaFamily { Cd, Dvd, Bd };

struct TProfileInfo {
  TEmulatedProfile Profile;
  const char* Name;
  std::uint16_t Code;  // MMC profile of the blank disc
  std::int64_t Capacity;
};

const TProfileInfo& ProfileInfo(TEmulatedProfile profile);
TMediaFamily FamilyOf(std::uint16_t code);
// DVD-RAM, DVD-RW restricted overwrite, DVD+RW, BD-RE: written anywhere.
bool IsOverwritable(std::uint16_t code);
bool IsErasable(std::uint16_t code);

// Fixed-format sense: key, ASC, ASCQ and, for operations in progress, the
// progress indicator (0..65535).
struct TSense {
  constexpr TSense() = default;
  constexpr TSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
      : Key(key), Asc(asc), Ascq(ascq) {}
  std::uint8_t Key = 0;
  std::uint8_t Asc = 0;
  std::uint8_t Ascq = 0;
  bool HasProgress = false;
  std::uint16_t Progress = 0;
};

namespace sense {
inline constexpr TSense kNone{};
inline constexpr TSense kBecomingReady{kSenseKeyNotReady, kAscNotReady, kAscqBecomingReady};
inline constexpr TSense kNoMedium{kSenseKeyNotReady, kAscNoMedium, 0x00};
inline constexpr TSense kWriteError{kSenseKeyMediumError, kAscWriteError, 0x00};
inline constexpr TSense kCorruptFormat{kSenseKeyMediumError, kAscCorruptFormat, 0x00};
inline constexpr TSense kParameterLength{kSenseKeyIllegalRequest, kAscParameterListLength, 0x00};
inline constexpr TSense kInvalidOpcode{kSenseKeyIllegalRequest, kAscInvalidOperation, 0x00};
inline constexpr TSense kLbaOutOfRange{kSenseKeyIllegalRequest, kAscIllegalAddress, 0x00};
inline constexpr TSense kInvalidWriteAddress{kSenseKeyIllegalRequest, kAscIllegalAddress,
                                             kAscqInvalidWriteAddress};
inline constexpr TSense kInvalidField{kSenseKeyIllegalRequest, kAscInvalidFieldInCdb, 0x00};
inline constexpr TSense kInvalidParameter{kSenseKeyIllegalRequest, kAscInvalidFieldInParameters,
                                          0x00};
inline constexpr TSense kSequenceError{kSenseKeyIllegalRequest, kAscCommandSequenceError, 0x00};
inline constexpr TSense kIncompatibleMedium{kSenseKeyIllegalRequest, kAscIncompatibleMedium, 0x00};
inline constexpr TSense kIncompatibleFormat{kSenseKeyIllegalRequest, kAscIncompatibleMedium,
                                            kAscqUnformatted};
inline constexpr TSense kSavingNotSupported{kSenseKeyIllegalRequest, kAscSavingNotSupported, 0x00};
inline constexpr TSense kEndOfUserArea{kSenseKeyIllegalRequest, kAscEndOfUserArea, 0x00};
inline constexpr TSense kIllegalModeForTrack{kSenseKeyIllegalRequest, kAscIllegalModeForTrack,
                                             0x00};
inline constexpr TSense kMediumError{kSenseKeyMediumError, kAscUnrecoveredReadError, 0x00};
}  // namespace sense

inline constexpr std::size_t kWriteParametersLength = 0x32 + 2;
inline constexpr std::size_t kErrorRecoveryLength = 0x0A + 2;

// A session at once plan from SEND CUE SHEET.
struct TCuePlan {
  std::int64_t Start = 0;    // first sector the host sends (the first pregap)
  std::int64_t LeadOut = 0;  // first sector after the session's data
  std::vector<std::int64_t> TrackStarts;
  std::int64_t Next = 0;
};

struct TEmulatedDrive {
  explicit TEmulatedDrive(const std::string& path) : Medium(path) {}

  TEmulatedMedium Medium;
  TMediumState State;
  std::array<std::uint8_t, kWriteParametersLength> WriteParameters{};
  std::array<std::uint8_t, kErrorRecoveryLength> ErrorRecovery{};
  std::optional<TCuePlan> Cue;
  TSense LastSense;  // what REQUEST SENSE reports next
  std::uint16_t ReadSpeedKBs = 0;
  std::uint16_t WriteSpeedKBs = 0;

  // Injected faults.
  unsigned NotReadyCommands = 0;
  std::chrono::steady_clock::time_point NotReadyUntil{};
  unsigned BusyCommands = 0;
  std::optional<TSense> UnitAttention;
  bool RejectUnformatted = false;
  std::optional<std::int64_t> WriteErrorSector;
  unsigned WriteErrorTimes = 0;
  std::chrono::milliseconds OperationDuration{300};
  bool BlockDescriptor = false;

  // Write speed limit bookkeeping.
  std::chrono::steady_clock::time_point PaceStart{};
  std::uint64_t PacedBytes = 0;
};

// The drive's fastest speeds for the current medium, kB/s (1000 bytes).
std::uint16_t MaxReadSpeed(std::uint16_t code);
std::uint16_t MaxWriteSpeed(std::uint16_t code, std::uint32_t writeKiBs);

void InitialModePages(TEmulatedDrive& drive);
std::vector<std::uint8_t> StandardInquiry(TEmulatedProfile profile);

// Data-in answers. Each returns the full answer (the caller truncates it to
// the allocation length) or fails with a sense.
struct TAnswer {
  std::vector<std::uint8_t> Data;
  TSense Sense;
  bool Ok() const { return Sense.Key == 0; }
};
using TCdb = std::span<const std::uint8_t, 16>;

TAnswer AnswerInquiry(TEmulatedProfile profile, TCdb cdb);
TAnswer AnswerGetConfiguration(const TEmulatedDrive& drive, bool hasMedium, TCdb cdb);
TAnswer AnswerDiscInformation(const TEmulatedDrive& drive, TCdb cdb);
TAnswer AnswerTrackInformation(const TEmulatedDrive& drive, TCdb cdb);
TAnswer AnswerReadToc(const TEmulatedDrive& drive, TCdb cdb);
TAnswer AnswerModeSense(const TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCdb cdb);
TAnswer AnswerReadCapacity(const TEmulatedDrive& drive);
TAnswer AnswerFormatCapacities(const TEmulatedDrive& drive);
TAnswer AnswerBufferCapacity(TCdb cdb);
TAnswer AnswerPerformance(const TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCdb cdb);
TAnswer AnswerEventStatus(TCdb cdb);
TAnswer AnswerMechanismStatus();
TAnswer AnswerDvdStructure(const TEmulatedDrive& drive, TCdb cdb);

// Wall-clock milliseconds: operations in progress are shared between processes.
std::int64_t WallMs();
// Fixed-format sense data (18 bytes) into the block's sense area.
void FillSense(TCommandBlock& block, const TSense& s);
// Brings the stored state up to the data the medium file holds.
void FollowWrittenData(TMediumState& s, std::int64_t written);
// Executes one command on the loaded state. `changed`: the disc's state
// changed and must be saved; `wait`: how long a non-immediate operation takes.
TSense RunCommand(TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCommandBlock& block,
                  bool& changed, std::chrono::milliseconds& wait);

// Track view shared by the answers: the recorded tracks, then the invisible
// track while the disc can take more.
struct TTrackView {
  std::uint32_t Number = 0;
  std::uint32_t Session = 0;
  std::int64_t Start = 0;
  std::int64_t NextWritable = 0;
  std::int64_t Size = 0;
  std::int64_t Free = 0;
  bool Blank = false;
  bool Closed = false;
  bool NextWritableValid = false;
  bool Reserved = false;
};
std::vector<TTrackView> TrackViews(const TEmulatedDrive& drive);
std::int64_t SessionGap(const TMediumState& state);
std::uint32_t OpenSessionNumber(const TMediumState& state);

}  // namespace arkwell::disc
