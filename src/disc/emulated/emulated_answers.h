// The emulated recorder's data-in answers and its power-on mode pages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "disc/emulated/emulated_drive.h"
#include "disc/emulated/emulated_recorder.h"

namespace arkwell::disc {

void InitialModePages(TEmulatedDrive& drive);
std::vector<std::uint8_t> StandardInquiry(TEmulatedProfile profile);

// Data-in answers. Each returns the full answer (the caller truncates it to
// the allocation length) or fails with a sense.
struct TAnswer {
  std::vector<std::uint8_t> Data;
  TSense Sense;
  bool Ok() const { return Sense.Key == 0; }
};
using TCdb = std::span<const std::uint8_t, 16>;

TAnswer AnswerInquiry(TEmulatedProfile profile, TCdb cdb);
TAnswer AnswerGetConfiguration(const TEmulatedDrive& drive, bool hasMedium, TCdb cdb);
TAnswer AnswerDiscInformation(const TEmulatedDrive& drive, TCdb cdb);
TAnswer AnswerTrackInformation(const TEmulatedDrive& drive, TCdb cdb);
TAnswer AnswerReadToc(const TEmulatedDrive& drive, TCdb cdb);
TAnswer AnswerModeSense(const TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCdb cdb);
TAnswer AnswerReadCapacity(const TEmulatedDrive& drive);
TAnswer AnswerFormatCapacities(const TEmulatedDrive& drive);
TAnswer AnswerBufferCapacity(TCdb cdb);
TAnswer AnswerPerformance(const TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCdb cdb);
TAnswer AnswerEventStatus(TCdb cdb);
TAnswer AnswerMechanismStatus();
TAnswer AnswerDvdStructure(const TEmulatedDrive& drive, TCdb cdb);

}  // namespace arkwell::disc
