// The discs the emulated recorder takes: their names, MMC profiles,
// capacities and speeds, and the track layout every answer describes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/emulated/emulated_medium.h"

namespace arkwell::disc {

enum class TEmulatedProfile {
  CdR,
  CdRw,
  DvdR,
  DvdRwSequential,
  DvdRwRestricted,
  DvdPlusR,
  DvdPlusRDl,
  DvdPlusRw,
  DvdRam,
  BdR,
  BdRe
};

// "cd-r", "cd-rw", "dvd-r", "dvd-rw" (sequential), "dvd-rw-ro" (restricted
// overwrite), "dvd+r", "dvd+r-dl", "dvd+rw", "dvd-ram", "bd-r", "bd-re".
const char* EmulatedProfileName(TEmulatedProfile profile);
std::optional<TEmulatedProfile> ParseEmulatedProfile(const std::string& name);
// The blank medium's capacity in 2048-byte sectors.
std::int64_t EmulatedProfileCapacity(TEmulatedProfile profile);

enum class TMediaFamily { Cd, Dvd, Bd };

struct TProfileInfo {
  TEmulatedProfile Profile;
  const char* Name;
  std::uint16_t Code;  // MMC profile of the blank disc
  std::int64_t Capacity;
};

const TProfileInfo& ProfileInfo(TEmulatedProfile profile);
TMediaFamily FamilyOf(std::uint16_t code);
// DVD-RAM, DVD-RW restricted overwrite, DVD+RW, BD-RE: written anywhere.
bool IsOverwritable(std::uint16_t code);
bool IsErasable(std::uint16_t code);

// The drive's fastest speeds for the current medium, kB/s (1000 bytes).
std::uint16_t MaxReadSpeed(std::uint16_t code);
std::uint16_t MaxWriteSpeed(std::uint16_t code, std::uint32_t writeKiBs);

// Track view shared by the answers: the recorded tracks, then the invisible
// track while the disc can take more.
struct TTrackView {
  std::uint32_t Number = 0;
  std::uint32_t Session = 0;
  std::int64_t Start = 0;
  std::int64_t NextWritable = 0;
  std::int64_t Size = 0;
  std::int64_t Free = 0;
  bool Blank = false;
  bool Closed = false;
  bool NextWritableValid = false;
  bool Reserved = false;
};
std::vector<TTrackView> TrackViews(const TMediumState& state);
std::int64_t SessionGap(const TMediumState& state);
std::uint32_t OpenSessionNumber(const TMediumState& state);

}  // namespace arkwell::disc
