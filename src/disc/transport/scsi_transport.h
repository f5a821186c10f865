// The seam between the burner and a recorder: a transport executes one SCSI
// command block and lists the recorders it reaches. Linux SG_IO on /dev/sr*
// and a file-backed simulated recorder implement it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace arkwell::disc {

inline constexpr std::uint8_t kCommandExecute = 2;
inline constexpr std::uint8_t kStatusPending = 0;
inline constexpr std::uint8_t kStatusCompleted = 1;
inline constexpr std::uint8_t kStatusError = 4;
inline constexpr std::uint8_t kFlagDataIn = 0x08;
inline constexpr std::uint8_t kFlagDataOut = 0x10;
inline constexpr std::uint8_t kFlagEventNotify = 0x40;
inline constexpr std::uint8_t kTargetStatusBusy = 8;
inline constexpr std::uint8_t kPeripheralTypeCdDvd = 5;

// One command on its way to the recorder and back.
struct TCommandBlock {
  std::uint8_t CommandCode = kCommandExecute;
  std::uint8_t Status = kStatusPending;  // set on return: 1 completed, 4 error
  std::uint8_t HostAdapter = 0;
  std::uint8_t Target = 0;
  std::uint8_t Lun = 0;
  std::uint8_t Flags = kFlagEventNotify;  // plus 08h data in or 10h data out
  std::uint32_t BufferLength = 0;
  std::uint8_t* Buffer = nullptr;
  std::uint8_t SenseLength = 24;
  std::uint8_t CdbLength = 0;     // 6, 10 or 12
  std::uint8_t TargetStatus = 0;  // set on return (8: busy)
  std::array<std::uint8_t, 16> Cdb{};
  std::array<std::uint8_t, 24> Sense{};  // set on return
  // Set by the burner: the transport closes its device handle after this
  // command (off while a burn runs, so the writer keeps the recorder open).
  bool CloseAfterCommand = true;
  // Set on return by a transport that calls the system: the errno of that call
  // (0 when it succeeded); -1 when the transport has no such number.
  int SystemError = -1;
};

// A recorder as a transport finds it.
struct TDiscoveredRecorder {
  char DriveLetter = '?';  // Linux has no drive letters
  std::uint8_t DeviceType = kPeripheralTypeCdDvd;
  std::uint8_t HostAdapter = 0;
  std::uint8_t Target = 0;
  std::uint8_t Lun = 0;
  std::vector<std::uint8_t> Inquiry;  // the standard INQUIRY answer; empty when it failed
};

class TScsiTransport {
 public:
  virtual ~TScsiTransport() = default;
  // The recorders this transport reaches, in discovery order.
  virtual std::vector<TDiscoveredRecorder> FindRecorders() = 0;
  // Executes one command synchronously (direction and length from the block,
  // the CDB, 24 bytes of sense) and sets Status, TargetStatus and Sense.
  virtual void Execute(TCommandBlock& block) = 0;
};

// Display name of a recorder slot: "%d:%d:%d,%s: %s %s %s " from adapter,
// target, unit, drive letter, and vendor (8), product (16) and revision (4)
// of the INQUIRY data, control characters shown as spaces. Empty texts when
// the INQUIRY failed or the device is not a CD/DVD device.
std::string FormatDisplayName(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                              char drive_letter, std::span<const std::uint8_t> inquiry);

}  // namespace arkwell::disc
