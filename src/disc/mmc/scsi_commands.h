// The command layer: one command block to the selected recorder and back
// (ExecuteCommand), the catalogue of MMC commands the burner sends with their
// fixed CDB contents, and the command log. No retries happen here: callers
// look at the busy flag and the sense data the device record keeps.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "disc/mmc/operation_codes.h"
#include "disc/mmc/scsi_command_names.h"
#include "disc/mmc/scsi_device.h"
#include "disc/mmc/sense_codes.h"

namespace arkwell::disc {

// CLOSE TRACK/SESSION close functions.
inline constexpr std::uint8_t kCloseTrack = 1;
inline constexpr std::uint8_t kCloseSession = 2;
inline constexpr std::uint8_t kCloseDvdPlusRw = 3;
inline constexpr std::uint8_t kCloseFinalize = 6;

// Sends one block to the selected recorder: status 1 completed, 4 error. With
// no transport or no recorder selected nothing is sent, the status is 4 and
// the busy flag and the kept sense data are cleared. Writes the log line when
// a command log is open.
std::uint8_t ExecuteCommand(TSCSIDevice& device, TCommandBlock& block);

// The command log line of one executed block, CR LF included.
std::string FormatCommandLogLine(const TCommandBlock& block, timespec utc_now);

// The catalogue. Each builds one block, executes it, and is true on status 1.
bool TestUnitReady(TSCSIDevice& device);
bool RewindUnit(TSCSIDevice& device);
bool Inquiry(TSCSIDevice& device, std::span<std::uint8_t> answer);  // 64 bytes asked
bool StartStopUnit(TSCSIDevice& device, bool immediate);
bool AllowRemoval(TSCSIDevice& device);
bool FormatUnit(TSCSIDevice& device, std::span<const std::uint8_t, 12> parameters);
bool Read10(TSCSIDevice& device, std::uint32_t sector, std::uint16_t count,
            std::span<std::uint8_t> into);
bool Write10(TSCSIDevice& device, std::uint32_t sector, std::uint16_t count,
             std::span<const std::uint8_t> data);
bool SynchronizeCache(TSCSIDevice& device, bool immediate);
bool ReadToc(TSCSIDevice& device, bool msf, std::uint8_t format, std::uint8_t track,
             std::span<std::uint8_t> answer);
bool GetConfiguration(TSCSIDevice& device, std::uint16_t feature, std::span<std::uint8_t> answer);
// Keeps the answer (64 or 42 bytes) in the device record.
bool ReadDiscInformation(TSCSIDevice& device, std::uint16_t allocation);
// Fields of the disc information kept in the device record: the disc status
// (byte 2, bits 1-0), the state of the last session (bits 3-2), the number of
// sessions (byte 4) and the first and last track of the last session (bytes 5, 6).
inline constexpr std::uint8_t kDiscStatusComplete = 2;
inline constexpr std::uint8_t kSessionEmpty = 0;
inline constexpr std::uint8_t kSessionIncomplete = 1;
inline std::uint8_t DiscStatus(const std::array<std::uint8_t, 64>& info) { return info[2] & 0x03; }
inline std::uint8_t LastSessionState(const std::array<std::uint8_t, 64>& info) {
  return (info[2] >> 2) & 0x03;
}
inline std::uint8_t SessionCount(const std::array<std::uint8_t, 64>& info) { return info[4]; }
inline std::uint8_t FirstTrackOfLastSession(const std::array<std::uint8_t, 64>& info) {
  return info[5];
}
inline std::uint8_t LastTrackOfLastSession(const std::array<std::uint8_t, 64>& info) {
  return info[6];
}
// Keeps the answer, converted, in the device record.
bool ReadTrackInformation(TSCSIDevice& device, std::uint8_t track);
bool ReserveTrack(TSCSIDevice& device, std::uint32_t sectors);
bool ModeSelect10(TSCSIDevice& device, std::span<std::uint8_t> parameters);
bool ModeSense10(TSCSIDevice& device, std::uint8_t page, bool defaults,
                 std::span<std::uint8_t> answer);
bool CloseTrackSession(TSCSIDevice& device, bool immediate, std::uint8_t function,
                       std::uint16_t track);
bool ReadBufferCapacity(TSCSIDevice& device, std::span<std::uint8_t, 32> answer);
bool SetStreaming(TSCSIDevice& device, std::span<std::uint8_t, 28> descriptor);
bool SetCdSpeedMaximum(TSCSIDevice& device);
bool SendDvdStructure(TSCSIDevice& device, std::uint8_t format, std::span<std::uint8_t> data);

}  // namespace arkwell::disc
