// The recorders the program offers: the real ones (SG_IO), then the emulated
// ones the environment names.
//   ARKWELL_EMULATED_RECORDERS="PROFILE:PATH[;PROFILE:PATH...]"
//   ARKWELL_EMULATED_WRITE_KIBS=N   (emulated write speed limit, KiB/s)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disc/emulated/emulated_recorder.h"
#include "disc/transport/scsi_transport.h"

namespace arkwell::disc {

inline constexpr const char* kEmulatedRecordersVariable = "ARKWELL_EMULATED_RECORDERS";
inline constexpr const char* kEmulatedWriteKiBsVariable = "ARKWELL_EMULATED_WRITE_KIBS";

// Parses the two variables' values (null: unset). Each entry that cannot be
// used gives one Russian log line in `problems` and is left out.
std::vector<TEmulatedRecorderSpec> ParseEmulatedRecorders(const char* recorders_env,
                                                          const char* write_kibs_env,
                                                          std::vector<std::string>& problems);

// The real recorders first, then the emulated ones from the environment.
std::unique_ptr<TScsiTransport> MakeSystemTransport(std::vector<std::string>& problems);

// The same over given parts: `real` (may be null) and emulated specs.
std::unique_ptr<TScsiTransport> CombineTransports(std::unique_ptr<TScsiTransport> real,
                                                  std::vector<TEmulatedRecorderSpec> emulated,
                                                  std::vector<std::string>& problems);

}  // namespace arkwell::disc
