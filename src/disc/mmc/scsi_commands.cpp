/*
 * Turns MMC commands into TCommandBlock requests and runs them through the device's transport.
 * Each wrapper builds a block with MakeBlock, writes its CDB bytes and calls Run. Run goes through
 * ExecuteCommand, which fills in addressing and status, runs the transport synchronously and logs
 * one line per command when a log file is open. ExecuteCommand then copies status, sense and
 * timing back into the TSCSIDevice record. A wrapper succeeds only when the final status is
 * completed; answers land in caller buffers or in device fields.
 */
#include "disc/mmc/scsi_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "bytes/fields.h"

namespace arkwell::disc {

namespace {

// Only the first 100 bytes of a command's buffer go into its log line.
constexpr std::size_t kLoggedDataBytes = 100;

timespec SystemUtcNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Elapsed times use the monotonic clock, so wall clock changes cannot make them jump or go
// negative.
std::uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(now.tv_nsec);
}

enum class TDirection { None, In, Out };

// Event notify is always set, the direction flag follows the direction, and the buffer length is
// the span's size.
TCommandBlock MakeBlock(std::uint8_t cdb_length, TDirection direction,
                        std::span<const std::uint8_t> buffer) {
  TCommandBlock block;
  block.CdbLength = cdb_length;
  block.Flags = kFlagEventNotify;
  if (direction == TDirection::In) block.Flags |= kFlagDataIn;
  if (direction == TDirection::Out) block.Flags |= kFlagDataOut;
  // Data-out buffers are only read by the transport.
  block.Buffer = const_cast<std::uint8_t*>(buffer.data());
  block.BufferLength = static_cast<std::uint32_t>(buffer.size());
  return block;
}

bool Run(TSCSIDevice& device, TCommandBlock& block) {
  return ExecuteCommand(device, block) == kStatusCompleted;
}

// Sets only the listed CDB positions, given as (index, value) pairs, on a block with no data
// buffer.
bool NoData(TSCSIDevice& device, std::uint8_t cdb_length,
            std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  TCommandBlock block = MakeBlock(cdb_length, TDirection::None, {});
  for (const auto& [at, value] : bytes) block.Cdb[at] = value;
  return Run(device, block);
}

}  // namespace

// The line gives minutes, seconds and milliseconds of the UTC time, then the name, opcode, flags,
// CDB length, address, status and buffer length. It then adds CDB bytes from index 1 to the end of
// the whole Cdb array, up to 100 buffer bytes, sense bytes 12 and 13, and the system error when
// one is set. Example: a tv_nsec of 42,900,000 prints the milliseconds as 042.
std::string FormatCommandLogLine(const TCommandBlock& block, timespec utc_now) {
  tm parts{};
  gmtime_r(&utc_now.tv_sec, &parts);
  const int millisecond = static_cast<int>(utc_now.tv_nsec / 1000000);
  const std::uint8_t operation = block.Cdb[0];
  char text[160];
  // "%0.2d" of the log format: the zero flag is ignored next to a precision,
  // so "%.2d" prints the same digits without the compiler's warning.
  std::snprintf(text, sizeof text,
                "%.2d:%.2d:%.3d %s (%.2x) {%.2x:%.2x} - %.1x:%.1x:%.1x <%.2x> [%.5x] ",
                parts.tm_min, parts.tm_sec, millisecond, CommandName(operation).c_str(), operation,
                block.Flags, block.CdbLength, block.HostAdapter, block.Target, block.Lun,
                block.Status, block.BufferLength);
  std::string line = text;
  for (std::size_t i = 1; i < block.Cdb.size(); ++i) {
    std::snprintf(text, sizeof text, "%.2x ", block.Cdb[i]);
    line += text;
  }
  line += "| ";
  const std::size_t shown =
      block.Buffer == nullptr ? 0 : std::min<std::size_t>(kLoggedDataBytes, block.BufferLength);
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(text, sizeof text, "%.2x ", block.Buffer[i]);
    line += text;
  }
  std::snprintf(text, sizeof text, "%.2x:%.2x", block.Sense[12], block.Sense[13]);
  line += text;
  // ExecuteCommand resets SystemError to -1, so only a value the transport set is appended.
  if (block.SystemError >= 0) line += ", " + std::to_string(block.SystemError);
  line += "\r\n";
  return line;
}

std::uint8_t ExecuteCommand(TSCSIDevice& device, TCommandBlock& block) {
  // Without a transport, or without a selected host adapter and target, nothing runs and nothing
  // is logged: the status is error and the device's sense is cleared.
  if (!device.Transport || device.HostAdapter == kNoneSelected || device.Target == kNoneSelected) {
    block.Status = kStatusError;
    device.ClearSense();
    return block.Status;
  }
  block.CommandCode = kCommandExecute;
  block.HostAdapter = device.HostAdapter;
  block.Target = device.Target;
  block.Lun = device.Lun;
  block.SenseLength = 24;
  block.Flags |= kFlagEventNotify;
  block.Status = kStatusPending;
  block.TargetStatus = 0;
  block.Sense.fill(0);
  block.SystemError = -1;
  block.CloseAfterCommand = device.CloseAfterCommand;

  const std::uint64_t started = MonotonicNanoseconds();
  try {
    device.Transport->Execute(block);
  } catch (const std::exception&) {
    // A transport that cannot run the command has not completed it.
    block.Status = kStatusError;
  }
  // Transports run synchronously: a block still pending never completed.
  if (block.Status == kStatusPending) block.Status = kStatusError;
  const std::uint64_t elapsed = MonotonicNanoseconds() - started;

  if (device.CommandLog) {
    // An injected clock, when set, replaces the real time in the log's timestamps.
    const timespec now = device.Clock ? device.Clock() : SystemUtcNow();
    const std::string line = FormatCommandLogLine(block, now);
    std::fwrite(line.data(), 1, line.size(), device.CommandLog.get());
    std::fflush(device.CommandLog.get());
  }
  // Busy is set only when the command did not complete and the target reported busy status.
  device.Busy = block.Status != kStatusPending && block.Status != kStatusCompleted &&
                block.TargetStatus == kTargetStatusBusy;
  // Cleared before the copy so nothing from an earlier command's sense remains.
  device.LastSense.fill(0);
  std::copy(block.Sense.begin(), block.Sense.end(), device.LastSense.begin());
  device.Asc = device.LastSense[12];
  device.Ascq = device.LastSense[13];
  // LastError changes only when the new ASC is nonzero, so a command without sense keeps the
  // previous code. Example: ASC 24h with ASCQ 00h gives 2400h.
  if (device.Asc != 0)
    device.LastError = static_cast<std::uint16_t>(device.Asc * 256 + device.Ascq);
  device.LastSystemError = block.SystemError;

  const std::uint8_t operation = block.Cdb[0];
  // Speed is sampled only from completed READ (10) and WRITE (10) commands, using the buffer
  // length and the nanoseconds the transport call took.
  if ((operation == kOpWrite10 || operation == kOpRead10) && block.Status == kStatusCompleted)
    device.Speed.Record(block.BufferLength, elapsed);
  return block.Status;
}

bool TestUnitReady(TSCSIDevice& device) { return NoData(device, 6, {{0, kOpTestUnitReady}}); }

bool RewindUnit(TSCSIDevice& device) { return NoData(device, 6, {{0, kOpRewindUnit}}); }

bool Inquiry(TSCSIDevice& device, std::span<std::uint8_t> answer) {
  constexpr std::uint8_t kAllocation = 64;
  // The answer must hold at least 64 bytes; exactly 64 are requested, as the allocation length in
  // CDB byte 4.
  if (answer.size() < kAllocation) return false;
  TCommandBlock block = MakeBlock(6, TDirection::In, answer.first(kAllocation));
  block.Cdb[0] = kOpInquiry;
  block.Cdb[4] = kAllocation;
  return Run(device, block);
}

bool StartStopUnit(TSCSIDevice& device, bool immediate) {
  // A byte 4 of 3 sets both the load/eject and start bits; bit 0 of byte 1 asks for an immediate
  // return.
  return NoData(device, 6, {{0, kOpStartStopUnit}, {1, immediate ? 1 : 0}, {4, 3}});
}

bool AllowRemoval(TSCSIDevice& device) {
  return NoData(device, 6, {{0, kOpPreventAllowRemoval}, {4, 0}});
}

bool FormatUnit(TSCSIDevice& device, std::span<const std::uint8_t, 12> parameters) {
  TCommandBlock block = MakeBlock(6, TDirection::Out, parameters);
  block.Cdb[0] = kOpFormatUnit;
  // A byte 1 of 11h means format data follows in the 12-byte parameter list, with format code 1.
  block.Cdb[1] = 0x11;
  return Run(device, block);
}

bool Read10(TSCSIDevice& device, std::uint32_t sector, std::uint16_t count,
            std::span<std::uint8_t> into) {
  // Sectors are 2048 bytes. A count of 16 needs at least 32768 bytes; a smaller buffer returns
  // false without sending anything.
  const std::size_t bytes = std::size_t{count} * 2048;
  if (into.size() < bytes) return false;
  TCommandBlock block = MakeBlock(10, TDirection::In, into.first(bytes));
  block.Cdb[0] = kOpRead10;
  PutBE32(&block.Cdb[2], sector);
  PutBE16(&block.Cdb[7], count);
  return Run(device, block);
}

bool Write10(TSCSIDevice& device, std::uint32_t sector, std::uint16_t count,
             std::span<const std::uint8_t> data) {
  TCommandBlock block = MakeBlock(10, TDirection::Out, data);
  block.Cdb[0] = kOpWrite10;
  PutBE32(&block.Cdb[2], sector);
  PutBE16(&block.Cdb[7], count);
  return Run(device, block);
}

bool SynchronizeCache(TSCSIDevice& device, bool immediate) {
  // For this command the immediate bit is 02h of byte 1.
  return NoData(device, 10, {{0, kOpSynchronizeCache}, {1, immediate ? 2 : 0}});
}

bool ReadToc(TSCSIDevice& device, bool msf, std::uint8_t format, std::uint8_t track,
             std::span<std::uint8_t> answer) {
  TCommandBlock block = MakeBlock(10, TDirection::In, answer);
  block.Cdb[0] = kOpReadToc;
  block.Cdb[1] = msf ? 2 : 0;
  block.Cdb[2] = format;
  block.Cdb[6] = track;
  // Only byte 8 of the allocation length is set, so at most 255 bytes are requested: a 30-byte
  // buffer asks for 30, and a 512-byte buffer asks for 255.
  block.Cdb[8] = static_cast<std::uint8_t>(std::min<std::size_t>(answer.size(), 255));
  return Run(device, block);
}

bool GetConfiguration(TSCSIDevice& device, std::uint16_t feature, std::span<std::uint8_t> answer) {
  TCommandBlock block = MakeBlock(10, TDirection::In, answer);
  block.Cdb[0] = kOpGetConfiguration;
  // Request type 2 returns the header and only the named feature.
  block.Cdb[1] = 2;
  PutBE16(&block.Cdb[2], feature);
  PutBE16(&block.Cdb[7], static_cast<std::uint16_t>(answer.size()));
  return Run(device, block);
}

bool ReadDiscInformation(TSCSIDevice& device, std::uint16_t allocation) {
  device.DiscInformation.fill(0);
  // The allocation is capped at the size of DiscInformation, which was zeroed first, so bytes the
  // recorder does not send read as zero.
  allocation = std::min<std::uint16_t>(allocation, device.DiscInformation.size());
  TCommandBlock block =
      MakeBlock(10, TDirection::In, std::span(device.DiscInformation).first(allocation));
  block.Cdb[0] = kOpReadDiscInformation;
  PutBE16(&block.Cdb[7], allocation);
  return Run(device, block);
}

bool ReadTrackInformation(TSCSIDevice& device, std::uint8_t track) {
  std::array<std::uint8_t, 38> answer{};
  TCommandBlock block = MakeBlock(10, TDirection::In, answer);
  block.Cdb[0] = kOpReadTrackInformation;
  block.Cdb[1] = 1;
  block.Cdb[5] = track;
  PutBE16(&block.Cdb[7], static_cast<std::uint16_t>(answer.size()));
  const bool ok = Run(device, block);
  // These fields are filled whether or not the command succeeded, from an answer array that starts
  // zeroed.
  TTrackInfo& info = device.TrackInformation;
  info.TrackStart = GetBE32(&answer[8]);
  info.NextWritable = GetBE32(&answer[12]);
  info.FreeBlocks = GetBE32(&answer[16]);
  info.FixedPacketSize = GetBE32(&answer[20]);
  info.TrackSize = GetBE32(&answer[24]);
  info.LastRecorded = GetBE32(&answer[28]);
  info.Blank = (answer[6] & 0x40) != 0;
  info.NextWritableValid = (answer[7] & 0x01) != 0;
  return ok;
}

bool ReserveTrack(TSCSIDevice& device, std::uint32_t sectors) {
  TCommandBlock block = MakeBlock(10, TDirection::None, {});
  block.Cdb[0] = kOpReserveTrack;
  PutBE32(&block.Cdb[5], sectors);
  return Run(device, block);
}

bool ModeSelect10(TSCSIDevice& device, std::span<std::uint8_t> parameters) {
  TCommandBlock block = MakeBlock(10, TDirection::Out, parameters);
  block.Cdb[0] = kOpModeSelect10;
  block.Cdb[1] = 0x10;
  PutBE16(&block.Cdb[7], static_cast<std::uint16_t>(parameters.size()));
  return Run(device, block);
}

bool ModeSense10(TSCSIDevice& device, std::uint8_t page, bool defaults,
                 std::span<std::uint8_t> answer) {
  TCommandBlock block = MakeBlock(10, TDirection::In, answer);
  block.Cdb[0] = kOpModeSense10;
  // Page control 10b in the top bits asks for default values instead of current ones.
  block.Cdb[2] = static_cast<std::uint8_t>(page | (defaults ? 0x80 : 0));
  PutBE16(&block.Cdb[7], static_cast<std::uint16_t>(answer.size()));
  return Run(device, block);
}

bool CloseTrackSession(TSCSIDevice& device, bool immediate, std::uint8_t function,
                       std::uint16_t track) {
  TCommandBlock block = MakeBlock(10, TDirection::None, {});
  block.Cdb[0] = kOpCloseTrackSession;
  block.Cdb[1] = immediate ? 1 : 0;
  block.Cdb[2] = function;
  PutBE16(&block.Cdb[4], track);
  return Run(device, block);
}

bool ReadBufferCapacity(TSCSIDevice& device, std::span<std::uint8_t, 32> answer) {
  TCommandBlock block = MakeBlock(10, TDirection::In, answer);
  block.Cdb[0] = kOpReadBufferCapacity;
  PutBE16(&block.Cdb[7], 32);
  return Run(device, block);
}

bool SetStreaming(TSCSIDevice& device, std::span<std::uint8_t, 28> descriptor) {
  TCommandBlock block = MakeBlock(12, TDirection::Out, descriptor);
  block.Cdb[0] = kOpSetStreaming;
  PutBE16(&block.Cdb[9], 28);
  return Run(device, block);
}

bool SetCdSpeedMaximum(TSCSIDevice& device) {
  TCommandBlock block = MakeBlock(12, TDirection::None, {});
  block.Cdb[0] = kOpSetCdSpeed;
  block.Cdb[1] = 1;
  // FFFFh for both the read and write speed asks for the drive's maximum.
  PutBE16(&block.Cdb[2], 0xFFFF);
  PutBE16(&block.Cdb[4], 0xFFFF);
  return Run(device, block);
}

bool SendDvdStructure(TSCSIDevice& device, std::uint8_t format, std::span<std::uint8_t> data) {
  TCommandBlock block = MakeBlock(12, TDirection::Out, data);
  block.Cdb[0] = kOpSendDvdStructure;
  block.Cdb[7] = format;
  // Format code goes in byte 7, and the parameter list length, taken from the data span, in bytes
  // 8-9.
  PutBE16(&block.Cdb[8], static_cast<std::uint16_t>(data.size()));
  return Run(device, block);
}

}  // namespace arkwell::disc
