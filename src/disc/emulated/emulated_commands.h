// The emulated recorder's commands that change the drive or the disc, and
// the sense data it answers with.
#pragma once

#include <chrono>
#include <cstdint>

#include "disc/emulated/emulated_drive.h"
#include "disc/emulated/emulated_recorder.h"
#include "disc/transport/scsi_transport.h"

namespace arkwell::disc {

// Wall-clock milliseconds: operations in progress are shared between processes.
std::int64_t WallMs();
// Fixed-format sense data (18 bytes) into the block's sense area.
void FillSense(TCommandBlock& block, const TSense& s);
// Brings the stored state up to the data the medium file holds.
void FollowWrittenData(TMediumState& s, std::int64_t written);
// Executes one command on the loaded state. `changed`: the disc's state
// changed and must be saved; `wait`: how long a non-immediate operation takes.
TSense RunCommand(TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCommandBlock& block,
                  bool& changed, std::chrono::milliseconds& wait);

}  // namespace arkwell::disc
