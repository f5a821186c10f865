// Inside the emulated recorder: the drive's volatile state and the sense it
// answers with. Not for other users.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/emulated/emulated_medium.h"
#include "disc/mmc/sense_codes.h"

namespace arkwell::disc {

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
  std::optional<std::int64_t> CorruptSector;
  std::chrono::milliseconds OperationDuration{300};
  bool BlockDescriptor = false;

  // Write speed limit bookkeeping.
  std::chrono::steady_clock::time_point PaceStart{};
  std::uint64_t PacedBytes = 0;
};

}  // namespace arkwell::disc
