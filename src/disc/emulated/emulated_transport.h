// The transport of the emulated recorders: each one at its own target of
// one host adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "disc/emulated/emulated_recorder.h"
#include "disc/transport/scsi_transport.h"

namespace arkwell::disc {

// A transport that reaches emulated recorders: adapter `adapter`, target i
// (the recorder's position), unit 0. A command for another address fails as
// a missing device does (status 4, no sense).
class TEmulatedTransport : public TScsiTransport {
 public:
  TEmulatedTransport(std::vector<TEmulatedRecorderSpec> recorders, std::uint8_t adapter);
  std::vector<TDiscoveredRecorder> FindRecorders() override;
  void Execute(TCommandBlock& block) override;

  std::size_t Count() const { return Recorders.size(); }
  TEmulatedRecorder& Recorder(std::size_t index) { return *Recorders.at(index); }

 private:
  std::uint8_t Adapter;
  std::vector<std::unique_ptr<TEmulatedRecorder>> Recorders;
};

std::unique_ptr<TScsiTransport> MakeEmulatedTransport(std::vector<TEmulatedRecorderSpec> recorders,
                                                      std::uint8_t adapter = 0);

}  // namespace arkwell::disc
