// SCSI and MMC operation codes by name. The command layer sends them, the
// emulated recorder answers them and the command log names them: one list
// for all three.
#pragma once

#include <cstdint>

namespace arkwell::disc {

enum TOperation : std::uint8_t {
  kOpTestUnitReady = 0x00,
  kOpRewindUnit = 0x01,
  kOpRequestSense = 0x03,
  kOpFormatUnit = 0x04,
  kOpInquiry = 0x12,
  kOpStartStopUnit = 0x1B,
  kOpPreventAllowRemoval = 0x1E,
  kOpReadFormatCapacities = 0x23,
  kOpReadCapacity = 0x25,
  kOpRead10 = 0x28,
  kOpWrite10 = 0x2A,
  kOpSeek10 = 0x2B,
  kOpWriteAndVerify10 = 0x2E,
  kOpVerify10 = 0x2F,
  kOpSynchronizeCache = 0x35,
  kOpReadSubChannel = 0x42,
  kOpReadToc = 0x43,
  kOpPlayAudio10 = 0x45,
  kOpGetConfiguration = 0x46,
  kOpPlayAudioMsf = 0x47,
  kOpGetEventStatusNotification = 0x4A,
  kOpPauseResume = 0x4B,
  kOpStopPlayScan = 0x4E,
  kOpReadDiscInformation = 0x51,
  kOpReadTrackInformation = 0x52,
  kOpReserveTrack = 0x53,
  kOpSendOpcInformation = 0x54,
  kOpModeSelect10 = 0x55,
  kOpRepairTrack = 0x58,
  kOpModeSense10 = 0x5A,
  kOpCloseTrackSession = 0x5B,
  kOpReadBufferCapacity = 0x5C,
  kOpSendCueSheet = 0x5D,
  kOpBlank = 0xA1,
  kOpSendEvent = 0xA2,
  kOpSendKey = 0xA3,
  kOpReportKey = 0xA4,
  kOpPlayAudio12 = 0xA5,
  kOpLoadUnloadMedium = 0xA6,
  kOpSetReadAhead = 0xA7,
  kOpRead12 = 0xA8,
  kOpWrite12 = 0xAA,
  kOpGetPerformance = 0xAC,
  kOpReadDvdStructure = 0xAD,
  kOpSetStreaming = 0xB6,
  kOpReadCdMsf = 0xB9,
  kOpScan = 0xBA,
  kOpSetCdSpeed = 0xBB,
  kOpMechanismStatus = 0xBD,
  kOpReadCd = 0xBE,
  kOpSendDvdStructure = 0xBF,
};

}  // namespace arkwell::disc
