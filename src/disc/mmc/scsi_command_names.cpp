// The command-name table of the command log: 22-character names by operation
// code, padded with spaces; codes without a name have an empty text.
#include "disc/mmc/scsi_command_names.h"

#include <array>
#include <utility>

#include "disc/mmc/operation_codes.h"

namespace arkwell::disc {

namespace {

// Every named entry ends up exactly this long; "READ FORMAT CAPACITIES", the longest, fills it.
constexpr std::size_t kNameWidth = 22;

// Order does not matter, since each name is stored at its own code; a code listed twice would keep
// its later name.
constexpr std::pair<TOperation, const char*> kNames[] = {
    {kOpTestUnitReady, "TEST UNIT READY"},
    {kOpRewindUnit, "REWIND UNIT"},
    {kOpRequestSense, "REQUEST SENSE"},
    {kOpFormatUnit, "FORMAT UNIT"},
    {kOpInquiry, "INQUIRY"},
    {kOpStartStopUnit, "START STOP UNIT"},
    {kOpPreventAllowRemoval, "PREVENT/ALLOW REMOVAL"},
    {kOpReadFormatCapacities, "READ FORMAT CAPACITIES"},
    {kOpReadCapacity, "READ CAPACITY"},
    {kOpRead10, "READ (10)"},
    {kOpWrite10, "WRITE (10)"},
    {kOpSeek10, "SEEK (10)"},
    {kOpWriteAndVerify10, "WRITE AND VERIFY (10)"},
    {kOpVerify10, "VERIFY (10)"},
    {kOpSynchronizeCache, "SYNCHRONIZE CACHE"},
    {kOpReadSubChannel, "READ SUB-CHANNEL"},
    {kOpReadToc, "READ TOC/PMA/ATIP"},
    {kOpPlayAudio10, "PLAY AUDIO (10)"},
    {kOpGetConfiguration, "GET CONFIGURATION"},
    {kOpPlayAudioMsf, "PLAY AUDIO MSF"},
    {kOpGetEventStatusNotification, "GET EVENT/STATUS NOTIF"},
    {kOpPauseResume, "PAUSE/RESUME"},
    {kOpStopPlayScan, "STOP PLAY/SCAN"},
    {kOpReadDiscInformation, "READ DISC INFORMATION"},
    {kOpReadTrackInformation, "READ TRACK INFORMATION"},
    {kOpReserveTrack, "RESERVE TRACK"},
    {kOpSendOpcInformation, "SEND OPC INFORMATION"},
    {kOpModeSelect10, "MODE SELECT (10)"},
    {kOpRepairTrack, "REPAIR TRACK"},
    {kOpModeSense10, "MODE SENSE (10)"},
    {kOpCloseTrackSession, "CLOSE TRACK/SESSION"},
    {kOpReadBufferCapacity, "READ BUFFER CAPACITY"},
    {kOpSendCueSheet, "SEND CUE SHEET"},
    {kOpBlank, "BLANK"},
    {kOpSendEvent, "SEND EVENT"},
    {kOpSendKey, "SEND KEY"},
    {kOpReportKey, "REPORT KEY"},
    {kOpPlayAudio12, "PLAY AUDIO (12)"},
    {kOpLoadUnloadMedium, "LOAD/UNLOAD CD/DVD"},
    {kOpSetReadAhead, "SET READ AHEAD"},
    {kOpRead12, "READ (12)"},
    {kOpWrite12, "WRITE (12)"},
    {kOpGetPerformance, "GET PERFORMANCE"},
    {kOpReadDvdStructure, "READ DVD STRUCTURE"},
    {kOpSetStreaming, "SET STREAMING"},
    {kOpReadCdMsf, "READ CD MSF"},
    {kOpScan, "SCAN"},
    {kOpSetCdSpeed, "SET CD SPEED"},
    {kOpMechanismStatus, "MECHANISM STATUS"},
    {kOpReadCd, "READ CD"},
    {kOpSendDvdStructure, "SEND DVD STRUCTURE"},
};

// All 256 slots exist, so any byte value can index the table; codes absent from kNames keep an
// empty string.
std::array<std::string, 256> BuildTable() {
  std::array<std::string, 256> table;
  for (const auto& [code, name] : kNames) {
    std::string text = name;
    // Shorter names are padded with spaces and longer ones are cut, so the log columns line up.
    // "BLANK" becomes its 5 letters and 17 spaces.
    text.resize(kNameWidth, ' ');
    table[code] = std::move(text);
  }
  return table;
}

}  // namespace

const std::string& CommandName(std::uint8_t operation) {
  // Built once, on the first call; the returned reference points into this static table and stays
  // valid for the rest of the program.
  static const std::array<std::string, 256> table = BuildTable();
  return table[operation];
}

}  // namespace arkwell::disc
