// The discs the emulated recorder takes: names, MMC profiles, capacities,
// speeds, and the track layout every answer describes.
#include "disc/emulated/emulated_profiles.h"

#include <algorithm>
#include <array>

namespace arkwell::disc {

namespace {

// Capacities of common blank discs: an 80-minute CD, single-layer DVDs as
// drives report them, a 25 GB BD.
constexpr std::array<TProfileInfo, 11> kProfiles{{
    {TEmulatedProfile::CdR, "cd-r", 0x0009, 359849},
    {TEmulatedProfile::CdRw, "cd-rw", 0x000A, 359849},
    {TEmulatedProfile::DvdR, "dvd-r", 0x0011, 2298496},
    {TEmulatedProfile::DvdRwSequential, "dvd-rw", 0x0014, 2298496},
    {TEmulatedProfile::DvdRwRestricted, "dvd-rw-ro", 0x0013, 2298496},
    {TEmulatedProfile::DvdPlusR, "dvd+r", 0x001B, 2295104},
    {TEmulatedProfile::DvdPlusRDl, "dvd+r-dl", 0x002B, 4173824},
    {TEmulatedProfile::DvdPlusRw, "dvd+rw", 0x001A, 2295104},
    {TEmulatedProfile::DvdRam, "dvd-ram", 0x0012, 2236704},
    {TEmulatedProfile::BdR, "bd-r", 0x0041, 12219392},
    {TEmulatedProfile::BdRe, "bd-re", 0x0043, 12219392},
}};

// Lead-out plus the next lead-in and pregap on a multi-session CD: the first
// session's lead-out is 6750 sectors long, later ones 2250.
constexpr std::int64_t kCdFirstSessionGap = 6750 + 4500 + 150;
// Each lead-out is followed by a 4500-sector lead-in and a 150-sector pregap: 11400 sectors after
// the first session and 6900 after later ones.
constexpr std::int64_t kCdLaterSessionGap = 2250 + 4500 + 150;

}  // namespace

// Linear search over the table; an enum value that has no entry gets the first entry, CD-R.
const TProfileInfo& ProfileInfo(TEmulatedProfile profile) {
  for (const TProfileInfo& info : kProfiles) {
    if (info.Profile == profile) return info;
  }
  return kProfiles[0];
}

const char* EmulatedProfileName(TEmulatedProfile profile) { return ProfileInfo(profile).Name; }

// Exact, case-sensitive match against the table names; any other text gives nullopt.
std::optional<TEmulatedProfile> ParseEmulatedProfile(const std::string& name) {
  for (const TProfileInfo& info : kProfiles) {
    if (name == info.Name) return info.Profile;
  }
  return std::nullopt;
}

std::int64_t EmulatedProfileCapacity(TEmulatedProfile profile) {
  return ProfileInfo(profile).Capacity;
}

// Codes below 0x10 are CD and 0x40 to 0x4F are BD; every other code, including unknown ones, is
// treated as DVD.
TMediaFamily FamilyOf(std::uint16_t code) {
  if (code < 0x10) return TMediaFamily::Cd;
  if (code >= 0x40 && code < 0x50) return TMediaFamily::Bd;
  return TMediaFamily::Dvd;
}

bool IsOverwritable(std::uint16_t code) {
  return code == 0x12 || code == 0x13 || code == 0x1A || code == 0x43;
}

// This is the overwritable set plus CD-RW (0x0A) and sequential DVD-RW (0x14).
bool IsErasable(std::uint16_t code) {
  return code == 0x0A || code == 0x12 || code == 0x13 || code == 0x14 || code == 0x1A ||
         code == 0x43;
}

std::uint16_t MaxReadSpeed(std::uint16_t code) {
  switch (FamilyOf(code)) {
    case TMediaFamily::Cd:
      return 7056;  // 40x
    case TMediaFamily::Dvd:
      return 22160;  // 16x
    case TMediaFamily::Bd:
      return 35960;  // 8x
  }
  return 7056;
}

// writeKiBs is in KiB/s and is converted to kB/s before it caps the read speed: a CD at 4096 KiB/s
// gives min(7056, 4194) = 4194. 0 means no cap, and the result is never below 1.
std::uint16_t MaxWriteSpeed(std::uint16_t code, std::uint32_t writeKiBs) {
  std::uint32_t speed = MaxReadSpeed(code);
  if (writeKiBs != 0) speed = std::min<std::uint32_t>(speed, writeKiBs * 1024 / 1000);
  return static_cast<std::uint16_t>(std::max<std::uint32_t>(speed, 1));
}

// Always 0 for DVD and BD; on a CD, ClosedSessions of 0 or 1 gives the longer first-session gap
// and 2 or more gives the shorter one.
std::int64_t SessionGap(const TMediumState& state) {
  if (FamilyOf(state.CurrentProfile) != TMediaFamily::Cd) return 0;
  return state.ClosedSessions <= 1 ? kCdFirstSessionGap : kCdLaterSessionGap;
}

// Sessions are numbered from 1, and the open one comes after every closed one.
std::uint32_t OpenSessionNumber(const TMediumState& state) { return state.ClosedSessions + 1; }

// An overwritable disc is always shown as a single track. Otherwise the tracks are numbered from 1
// in stored order, followed by the invisible track when there is one.
std::vector<TTrackView> TrackViews(const TMediumState& s) {
  std::vector<TTrackView> views;
  if (IsOverwritable(s.CurrentProfile)) {
    // One track over the whole formatted area, as drives show these discs.
    TTrackView v;
    v.Number = 1;
    v.Session = 1;
    v.Start = 0;
    v.NextWritableValid = true;
    // 0x13 is the table's restricted-overwrite DVD-RW code.
    if (s.CurrentProfile == 0x13) {
      // Restricted overwrite: writing continues at the end of the formatted area.
      v.Size = s.Capacity;
      v.NextWritable = s.FormattedEnd;
      v.Free = s.Capacity - s.FormattedEnd;
    } else {
      v.Size = s.Capacity;
      v.NextWritable = 0;
      v.Free = s.Capacity;
    }
    // Blank only while the disc was never formatted and nothing has been recorded.
    v.Blank = !s.Formatted && s.RecordedEnd == 0;
    views.push_back(v);
    return views;
  }
  std::uint32_t number = 1;
  for (const TEmulatedTrack& t : s.Tracks) {
    TTrackView v;
    v.Number = number++;
    v.Session = t.Session;
    v.Start = t.Start;
    v.Closed = t.Closed;
    v.Reserved = t.ReservedEnd != 0;
    if (t.Closed) {
      v.Size = t.End - t.Start;
      // A closed track keeps NextWritableValid false and Free 0.
      v.NextWritable = 0;
    } else {
      // An open track ends at its reservation, or else at the disc's capacity: Start 100, End 150
      // and capacity 359849 give Free 359699 and Size 359749.
      const std::int64_t limit = t.ReservedEnd != 0 ? t.ReservedEnd : s.Capacity;
      v.NextWritable = t.End;
      v.NextWritableValid = true;
      v.Free = limit - t.End;
      v.Size = limit - t.Start;
      v.Blank = t.End == t.Start;
    }
    views.push_back(v);
  }
  const bool hasOpenTrack = !s.Tracks.empty() && !s.Tracks.back().Closed;
  // The invisible track is added only while the disc is not complete and the last track is closed
  // or there are no tracks, so at most one open track follows the recorded ones.
  if (s.Status != TDiscStatus::Complete && !hasOpenTrack) {
    TTrackView v;
    v.Number = number;
    v.Session = OpenSessionNumber(s);
    v.Start = s.NextTrackStart;
    v.NextWritable = s.NextTrackStart;
    v.NextWritableValid = true;
    // Clamped so a next start past the capacity gives 0 free sectors, not a negative count.
    v.Free = std::max<std::int64_t>(s.Capacity - s.NextTrackStart, 0);
    v.Size = v.Free;
    v.Blank = true;
    views.push_back(v);
  }
  return views;
}

}  // namespace arkwell::disc
