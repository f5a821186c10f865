// What the burner asks of a recorder before it writes: its capabilities (after
// SelectDevice), the type of the disc in it, the write parameters mode page,
// and the size of a volume already on a rewritable disc.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "disc/mmc/scsi_device.h"

namespace arkwell::disc {

// MODE SENSE of page 2Ah (defaults, then current values) and the feature
// questions; fills the capability fields of the device record.
void ProbeCapabilities(TSCSIDevice& device);

// The disc type from the current profile, with the ATIP, disc information and
// TEST UNIT READY fallbacks; kept in the device record too.
TDiscType DetectDiscType(TSCSIDevice& device);
TDiscType DiscTypeOfProfile(std::uint16_t profile);

struct TWriteParameterOptions {
  bool TestWrite = false;
  bool BufferUnderrunProtection = true;
  std::uint8_t DiscType = kDiscUnknown;
  bool NextSessionAllowed = false;
};

// The write parameters page (05h) built from its starting bytes for a disc
// type and options; `page_length` is the length byte the recorder reported.
// The recorder's support for buffer-underrun-free recording comes from the
// capability probe.
std::vector<std::uint8_t> BuildWriteParametersPage(const TWriteParameterOptions& options,
                                                   std::uint8_t page_length,
                                                   bool recorder_buffer_underrun_free);

// MODE SENSE of page 05h, the built page in place of the recorder's, and
// MODE SELECT of the whole answer. False when MODE SENSE or MODE SELECT fails.
bool SendWriteParameters(TSCSIDevice& device, const TWriteParameterOptions& options);

// The volume space size of the ISO volume already on the disc (sectors 16 to
// 31: a supplementary descriptor first, else the primary one); 0 when none.
std::uint32_t ExistingVolumeSize(TSCSIDevice& device);

}  // namespace arkwell::disc
