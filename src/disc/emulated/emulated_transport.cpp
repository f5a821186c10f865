/*
 * Presents a list of emulated recorders as one SCSI host adapter. The constructor builds one
 * recorder per spec, in the given order. FindRecorders reports recorder i at target i, unit 0.
 * Execute routes each command block to the recorder its target names.
 */
#include "disc/emulated/emulated_transport.h"

#include <utility>

namespace arkwell::disc {

TEmulatedTransport::TEmulatedTransport(std::vector<TEmulatedRecorderSpec> recorders,
                                       std::uint8_t adapter)
    : Adapter(adapter) {
  for (TEmulatedRecorderSpec& spec : recorders) {
    Recorders.push_back(std::make_unique<TEmulatedRecorder>(std::move(spec)));
  }
}

std::vector<TDiscoveredRecorder> TEmulatedTransport::FindRecorders() {
  std::vector<TDiscoveredRecorder> found;
  // Every recorder is listed, including one whose medium could not be opened; such a recorder
  // answers its commands itself.
  for (std::size_t i = 0; i < Recorders.size(); ++i) {
    TDiscoveredRecorder r;
    r.HostAdapter = Adapter;
    r.Target = static_cast<std::uint8_t>(i);
    r.Lun = 0;
    r.Inquiry = Recorders[i]->Inquiry();
    found.push_back(std::move(r));
  }
  return found;
}

void TEmulatedTransport::Execute(TCommandBlock& block) {
  // The target is an index into Recorders, so it is bounds-checked here before the lookup below.
  if (block.HostAdapter != Adapter || block.Lun != 0 || block.Target >= Recorders.size()) {
    // No device at this address: the host adapter reports a selection time-out.
    block.Status = kStatusError;
    block.TargetStatus = 0;
    block.Sense.fill(0);
    return;
  }
  Recorders[block.Target]->Execute(block);
}

std::unique_ptr<TScsiTransport> MakeEmulatedTransport(std::vector<TEmulatedRecorderSpec> recorders,
                                                      std::uint8_t adapter) {
  return std::make_unique<TEmulatedTransport>(std::move(recorders), adapter);
}

}  // namespace arkwell::disc
