// The device record of the burner: the recorder list, the selected recorder,
// the recording settings and what the last command left behind. The command
// operations that fill the rest of it live with the command layer
// (scsi_commands.h, recorder_probe.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disc/transport/scsi_transport.h"

namespace arkwell::disc {

inline constexpr std::size_t kMaxDeviceSlots = 26;
inline constexpr std::uint8_t kNoneSelected = 0xFF;

struct TDeviceSlot {
  char DriveLetter = '?';
  std::uint8_t DeviceType = 0;
  std::uint8_t HostAdapter = 0;
  std::uint8_t Target = 0;
  std::uint8_t Lun = 0;
  std::string DisplayName;  // at most 127 characters
};

struct TFileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

// Disc type codes, from the current profile of GET CONFIGURATION.
enum TDiscType : std::uint8_t {
  kDiscUnknown = 0,
  kDiscCdRom = 1,
  kDiscCdR = 2,
  kDiscCdRw = 3,
  kDiscDvdRom = 4,
  kDiscDvdMinusR = 5,
  kDiscDvdRam = 6,
  // No profile gives it; the write parameters page still treats it as DVD-R.
  kDiscNeverDetected = 7,
  kDiscDvdMinusRwRestricted = 8,
  kDiscDvdMinusRwSequential = 9,
  kDiscDvdPlusRw = 10,
  kDiscDvdPlusR = 11,
  kDiscDvdPlusRDoubleLayer = 12,
  kDiscBdRom = 13,
  kDiscBdRSequential = 14,
  kDiscBdRRandom = 15,
  kDiscBdRe = 16,
  kDiscHdDvdRom = 17,
  kDiscHdDvdR = 18,
  kDiscHdDvdRam = 19,
  kDiscDdCdRom = 20,
  kDiscDdCdR = 21,
  kDiscDdCdRw = 22,
};

// READ TRACK INFORMATION, in host order.
struct TTrackInfo {
  std::uint32_t TrackStart = 0;
  std::uint32_t NextWritable = 0;
  std::uint32_t FreeBlocks = 0;
  std::uint32_t FixedPacketSize = 0;
  std::uint32_t TrackSize = 0;
  std::uint32_t LastRecorded = 0;
  bool Blank = false;              // the track holds no data
  bool NextWritableValid = false;  // the track can be written on at NextWritable
};

// Byte counts and times of the last 64 transfers.
struct TSpeedStatistics {
  static constexpr std::size_t kSamples = 64;
  std::array<std::uint32_t, kSamples> Bytes{};
  std::array<std::uint64_t, kSamples> Nanoseconds{};
  std::size_t Count = 0;  // samples recorded, at most kSamples
  std::size_t Next = 0;   // where the next sample goes

  void Clear() { *this = TSpeedStatistics{}; }
  void Record(std::uint32_t bytes, std::uint64_t nanoseconds);
  // Average over the recorded samples in KiB/s; 0 when there are none.
  std::uint32_t AverageKiBs() const;
};

using TDeviceClock = std::function<timespec()>;

struct TSCSIDevice {
  // Kept across InitializeDevices.
  bool BurnProof = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;
  TDeviceClock Clock;  // UTC for the command log; empty: the system clock

  std::unique_ptr<TScsiTransport> Transport;
  std::vector<TDeviceSlot> Slots;

  // The selected recorder (FFh: none).
  std::uint8_t HostAdapter = kNoneSelected;
  std::uint8_t Target = kNoneSelected;
  std::uint8_t Lun = kNoneSelected;
  char DriveLetter = '?';
  std::uint8_t DeviceType = 0;
  std::string Vendor;   // 8 characters
  std::string Product;  // 16 characters
  bool CloseAfterCommand = true;

  TDiscType DiscType = kDiscUnknown;
  std::array<std::uint8_t, 32> LastSense{};
  std::uint8_t Asc = 0;
  std::uint8_t Ascq = 0;
  std::uint16_t LastError = 0;  // ASC x 256 + ASCQ of the last command that left an ASC
  bool Busy = false;            // the last command failed with target status 8
  int LastSystemError = -1;

  // Mode page 2Ah as the capability probe found it (speeds in host order).
  std::array<std::uint8_t, 64> CapabilitiesPage{};
  bool BufferUnderrunFree = false;  // page 2Ah byte 4 bit 7
  std::uint16_t CurrentReadSpeed = 0;
  std::uint16_t CurrentWriteSpeed = 0;
  std::uint32_t FeatureFlags = 0;  // recorded by the probe, read by nobody
  std::vector<std::uint8_t> WriteParameters;
  std::array<std::uint8_t, 64> DiscInformation{};
  TTrackInfo TrackInformation;
  TSpeedStatistics Speed;

  std::unique_ptr<std::FILE, TFileCloser> CommandLog;

  // Forgets the list, the selection and the sense data; keeps the settings.
  void Reset();
  void ResetSelection();
  void ClearSense();
};

}  // namespace arkwell::disc
