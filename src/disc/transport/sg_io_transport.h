// The Linux transport: SCSI commands to the recorders /dev/sr0, /dev/sr1, ...
// through the SG_IO ioctl.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disc/transport/scsi_transport.h"

namespace arkwell::disc {

// Finds the CD/DVD recorders (at most 26, in numeric order). `problems`
// receives one Russian log line for each recorder that exists but cannot be
// opened, saying which device and why.
std::unique_ptr<TScsiTransport> MakeSgIoTransport(std::vector<std::string>& problems);

}  // namespace arkwell::disc
