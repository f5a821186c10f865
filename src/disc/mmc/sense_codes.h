// Sense keys, additional sense codes (ASC) and their qualifiers (ASCQ) as
// SPC and MMC name them. The write engine decides on retries and failure
// reasons by them, and the emulated recorder answers with them.
#pragma once

#include <cstdint>

namespace arkwell::disc {

// Sense keys (fixed-format sense byte 2, low four bits).
inline constexpr std::uint8_t kSenseKeyNone = 0x0;
inline constexpr std::uint8_t kSenseKeyNotReady = 0x2;
inline constexpr std::uint8_t kSenseKeyMediumError = 0x3;
inline constexpr std::uint8_t kSenseKeyIllegalRequest = 0x5;
inline constexpr std::uint8_t kSenseKeyUnitAttention = 0x6;

// Additional sense codes (sense byte 12).
inline constexpr std::uint8_t kAscNone = 0x00;
inline constexpr std::uint8_t kAscNotReady = 0x04;  // logical unit not ready
inline constexpr std::uint8_t kAscWriteError = 0x0C;
inline constexpr std::uint8_t kAscUnrecoveredReadError = 0x11;
inline constexpr std::uint8_t kAscRecordedEntityNotFound = 0x14;
inline constexpr std::uint8_t kAscParameterListLength = 0x1A;
inline constexpr std::uint8_t kAscInvalidOperation = 0x20;
inline constexpr std::uint8_t kAscIllegalAddress = 0x21;  // LBA out of range (ASCQ 00h)
inline constexpr std::uint8_t kAscInvalidFieldInCdb = 0x24;
inline constexpr std::uint8_t kAscInvalidFieldInParameters = 0x26;
inline constexpr std::uint8_t kAscMediumMayHaveChanged = 0x28;
inline constexpr std::uint8_t kAscReset = 0x29;
inline constexpr std::uint8_t kAscCommandSequenceError = 0x2C;
inline constexpr std::uint8_t kAscIncompatibleMedium = 0x30;
inline constexpr std::uint8_t kAscCorruptFormat = 0x31;
inline constexpr std::uint8_t kAscSavingNotSupported = 0x39;
inline constexpr std::uint8_t kAscNoMedium = 0x3A;
inline constexpr std::uint8_t kAscEndOfUserArea = 0x63;  // on this track
inline constexpr std::uint8_t kAscIllegalModeForTrack = 0x64;

// Qualifiers (sense byte 13), each with the ASC it belongs to.
inline constexpr std::uint8_t kAscqBecomingReady = 0x01;        // 04h
inline constexpr std::uint8_t kAscqFormatInProgress = 0x04;     // 04h
inline constexpr std::uint8_t kAscqOperationInProgress = 0x07;  // 04h
inline constexpr std::uint8_t kAscqLongWriteInProgress = 0x08;  // 04h
inline constexpr std::uint8_t kAscqInvalidWriteAddress = 0x02;  // 21h
inline constexpr std::uint8_t kAscqUnformatted = 0x05;  // 30h: cannot write, incompatible format

}  // namespace arkwell::disc
