/*
 * Clears the selected recorder; Reset also drops the transport, the slot list, the sense data and
 * the command log, but keeps the settings.
 */
#include "disc/scsi_device.h"

namespace arkwell::disc {

void TSCSIDevice::ResetSelection() {
  HostAdapter = kNoneSelected;
  Target = kNoneSelected;
  Lun = kNoneSelected;
  DriveLetter = '?';
  DeviceType = 0;
  Vendor.clear();
  Product.clear();
}

void TSCSIDevice::Reset() {
  Transport.reset();
  Slots.clear();
  ResetSelection();
  LastSense.fill(0);
  CommandLog.reset();
}

}  // namespace arkwell::disc
