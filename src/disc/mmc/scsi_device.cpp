/*
 * Resets the device record and keeps a rolling window of transfer speeds. Reset clears the
 * transport, the slot list, the selection and the sense data, but leaves the recording settings
 * and the clock as they are.
 */
#include "disc/mmc/scsi_device.h"

namespace arkwell::disc {

void TSpeedStatistics::Record(std::uint32_t bytes, std::uint64_t nanoseconds) {
  Bytes[Next] = bytes;
  Nanoseconds[Next] = nanoseconds;
  // A ring: once 64 samples are in, each new one overwrites the oldest while Count stays at 64.
  Next = (Next + 1) % kSamples;
  if (Count < kSamples) ++Count;
}

std::uint32_t TSpeedStatistics::AverageKiBs() const {
  std::uint64_t bytes = 0, nanoseconds = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    bytes += Bytes[i];
    nanoseconds += Nanoseconds[i];
  }
  if (nanoseconds == 0) return 0;
  // Example: 1048576 bytes in 500000000 ns is 1024 KiB over 0.5 s, so 2048 KiB/s.
  return static_cast<std::uint32_t>(static_cast<double>(bytes) / 1024.0 /
                                    (static_cast<double>(nanoseconds) / 1e9));
}

void TSCSIDevice::ClearSense() {
  LastSense.fill(0);
  Asc = 0;
  Ascq = 0;
  Busy = false;
}

void TSCSIDevice::ResetSelection() {
  HostAdapter = kNoneSelected;
  Target = kNoneSelected;
  Lun = kNoneSelected;
  DriveLetter = '?';
  DeviceType = 0;
  Vendor.clear();
  Product.clear();
  DiscType = kDiscUnknown;
  CapabilitiesPage.fill(0);
  BufferUnderrunFree = false;
  CurrentReadSpeed = 0;
  CurrentWriteSpeed = 0;
  FeatureFlags = 0;
  Speed.Clear();
  CloseAfterCommand = true;
}

void TSCSIDevice::Reset() {
  Transport.reset();
  Slots.clear();
  ResetSelection();
  ClearSense();
  LastError = 0;
  CommandLog.reset();
}

}  // namespace arkwell::disc
