#include "disc/emulated/emulated_transport.h"

#include <utility>

namespace arkwell::disc {

TEmulatedTransport::TEmulatedTransport(std::vector<TEmulatedRecorderSpec> recorders,
                                       std::uint8_t adapter)
    : adapter_(adapter) {
  for (TEmulatedRecorderSpec& spec : recorders) {
    recorders_.push_back(std::make_unique<TEmulatedRecorder>(std::move(spec)));
  }
}

std::vector<TDiscoveredRecorder> TEmulatedTransport::FindRecorders() {
  std::vector<TDiscoveredRecorder> found;
  for (std::size_t i = 0; i < recorders_.size(); ++i) {
    TDiscoveredRecorder r;
    r.HostAdapter = adapter_;
    r.Target = static_cast<std::uint8_t>(i);
    r.Lun = 0;
    r.Inquiry = recorders_[i]->Inquiry();
    found.push_back(std::move(r));
  }
  return found;
}

void TEmulatedTransport::Execute(TCommandBlock& block) {
  if (block.HostAdapter != adapter_ || block.Lun != 0 || block.Target >= recorders_.size()) {
    // No device at this address: the host adapter reports a selection time-out.
    block.Status = kStatusError;
    block.TargetStatus = 0;
    block.Sense.fill(0);
    return;
  }
  recorders_[block.Target]->Execute(block);
}

std::unique_ptr<TScsiTransport> MakeEmulatedTransport(std::vector<TEmulatedRecorderSpec> recorders,
                                                      std::uint8_t adapter) {
  return std::make_unique<TEmulatedTransport>(std::move(recorders), adapter);
}

}  // namespace arkwell::disc
