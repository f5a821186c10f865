#pragma once

#include <QStringList>
#include <memory>

#include "disc/scsi_transport.h"

// The recorders the program burns with: the emulated recorders that
// ARKWELL_EMULATED_RECORDERS names ("PROFILE:PATH[;PROFILE:PATH...]", speed
// limited by ARKWELL_EMULATED_WRITE_KIBS). Every entry that cannot be used
// adds a Russian log line to `problems`. Null when there is no recorder.
std::unique_ptr<arkwell::disc::TScsiTransport> MakeRecorderTransport(QStringList& problems);
