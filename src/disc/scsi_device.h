// The device record of the burner: the recorder list, the selected recorder,
// the recording settings and what the last command left behind. The command
// operations that fill the rest of it live with the command layer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disc/scsi_transport.h"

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

struct TSCSIDevice {
  // Kept across InitializeDevices.
  bool BurnProof = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;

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

  std::array<std::uint8_t, 32> LastSense{};
  std::unique_ptr<std::FILE, TFileCloser> CommandLog;

  // Forgets the list, the selection and the sense data; keeps the settings.
  void Reset();
  void ResetSelection();
};

}  // namespace arkwell::disc
