// The emulated recorder's data-in answers, field by field as MMC lays them out.
#include "disc/emulated/emulated_answers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "bytes/fields.h"
#include "disc/emulated/emulated_profiles.h"

namespace arkwell::disc {

namespace {

// Writes the low 24 bits of value big-endian at `at`, high byte first; for example 0x00FFFF
// becomes 00 FF FF. Higher bits are dropped.
void PutBE24(TBytes to, std::size_t at, std::uint32_t value) {
  to[at] = static_cast<std::uint8_t>(value >> 16);
  to[at + 1] = static_cast<std::uint8_t>(value >> 8);
  to[at + 2] = static_cast<std::uint8_t>(value);
}

// Minutes, seconds and frames of a sector address (150 frames before LBA 0).
void PutMsf(TBytes to, std::size_t at, std::int64_t lba, bool withZeroByte) {
  // Adds the 150 lead-in frames and clamps at zero, so any LBA below -150 prints as 00:00:00. For
  // example, LBA 0 gives 150 frames, which is 00:02:00, and LBA 4350 gives 4500 frames, which is
  // 01:00:00.
  const std::int64_t frames = std::max<std::int64_t>(lba + 150, 0);
  std::size_t i = at;
  // The four-byte MSF form puts a zero byte before minutes. TOC descriptor bytes use the bare
  // three-byte form.
  if (withZeroByte) to[i++] = 0;
  to[i++] = static_cast<std::uint8_t>(frames / (60 * 75));
  to[i++] = static_cast<std::uint8_t>(frames / 75 % 60);
  to[i] = static_cast<std::uint8_t>(frames % 75);
}

// Picks the MSF or LBA form from the MSF bit of the CDB. Both forms fill four bytes at `at`.
void PutAddress(TBytes to, std::size_t at, std::int64_t lba, bool msf) {
  if (msf) {
    PutMsf(to, at, lba, true);
  } else {
    // Going through int32 keeps a negative LBA as its two's complement, for example -150 becomes
    // 0xFFFFFF6A.
    PutBE32(to, at, static_cast<std::uint32_t>(static_cast<std::int32_t>(lba)));
  }
}

// A failed answer carries only the sense and no data, so callers can test Data for emptiness.
TAnswer Fail(TSense sense) {
  TAnswer a;
  a.Sense = sense;
  return a;
}

// Uses the profile currently reported, so the answer follows whatever medium is loaded.
bool IsCd(const TEmulatedDrive& drive) {
  return FamilyOf(drive.State.CurrentProfile) == TMediaFamily::Cd;
}

// The closed tracks, the ones a TOC lists.
std::vector<TTrackView> ClosedTracks(const TEmulatedDrive& drive) {
  std::vector<TTrackView> tracks;
  // On overwritable profiles every track counts as closed, so these discs always have a TOC once
  // TrackViews yields anything.
  for (const TTrackView& v : TrackViews(drive.State)) {
    if (v.Closed || IsOverwritable(drive.State.CurrentProfile)) tracks.push_back(v);
  }
  return tracks;
}

// Overwritable discs read like one closed session over what was written.
std::int64_t TrackEnd(const TEmulatedDrive& drive, const TTrackView& v) {
  if (IsOverwritable(drive.State.CurrentProfile)) {
    // Profile 0x13 ends at FormattedEnd, and other overwritable profiles end at the full capacity.
    // Write-once media end at the track's own last sector plus one.
    return drive.State.CurrentProfile == 0x13 ? drive.State.FormattedEnd : drive.State.Capacity;
  }
  return v.Start + v.Size;
}

// ---- GET CONFIGURATION ----

struct TFeature {
  // One feature descriptor before it is serialised. Data is the additional data after the 4-byte
  // header, and its length must fit in one byte.
  std::uint16_t Code;
  std::uint8_t Version;
  bool Current;
  std::vector<std::uint8_t> Data;
};

void AppendFeature(std::vector<std::uint8_t>& out, const TFeature& f) {
  // Appends a 4-byte header and the data in place, so features pile up after the GET CONFIGURATION
  // header in the order Features returns them.
  const std::size_t at = out.size();
  out.resize(at + 4 + f.Data.size());
  PutBE16(out, at, f.Code);
  // Packs the version into bits 2 to 5, current into bit 0, and persistent into bit 1 for codes 0
  // to 2. For example, feature 0x0001 at version 2, current, gives 8|1|2 = 0x0B.
  out[at + 2] = static_cast<std::uint8_t>(f.Version << 2 | (f.Current ? 1 : 0) |
                                          (f.Code <= 0x0002 ? 0x02 : 0));  // persistent
  out[at + 3] = static_cast<std::uint8_t>(f.Data.size());
  std::copy(f.Data.begin(), f.Data.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

std::vector<TFeature> Features(const TEmulatedDrive& drive, bool hasMedium) {
  // With no medium the profile is taken as 0, so every medium-dependent flag below is false and no
  // profile in the list is marked current.
  const std::uint16_t p = hasMedium ? drive.State.CurrentProfile : 0;
  const TMediaFamily family = FamilyOf(p);
  const bool cd = p != 0 && family == TMediaFamily::Cd;
  const bool dvd = p != 0 && family == TMediaFamily::Dvd;
  const bool bd = p != 0 && family == TMediaFamily::Bd;
  const bool overwrite = p != 0 && IsOverwritable(p);
  // Derived from Capacity even when there is no medium. It goes out only in the random-writable
  // feature's data.
  const std::int64_t last = drive.State.Capacity - 1;

  std::vector<TFeature> f;
  // Profile list: every profile the drive knows, newest first as drives do.
  static constexpr std::uint16_t kKnown[] = {0x0043, 0x0041, 0x0040, 0x002B, 0x001B,
                                             0x001A, 0x0014, 0x0013, 0x0012, 0x0011,
                                             0x0010, 0x000A, 0x0009, 0x0008};
  // Each known profile becomes a 4-byte descriptor: the code big-endian, a current flag that is 1
  // only for the active profile, and a reserved zero.
  TFeature list{0x0000, 0, true, {}};
  for (std::uint16_t code : kKnown) {
    list.Data.push_back(static_cast<std::uint8_t>(code >> 8));
    list.Data.push_back(static_cast<std::uint8_t>(code));
    list.Data.push_back(code == p ? 1 : 0);
    list.Data.push_back(0);
  }
  f.push_back(list);
  f.push_back({0x0001, 2, true, {0, 0, 0, 2, 1, 0, 0, 0}});  // core: ATAPI, DBE
  f.push_back({0x0002, 1, true, {0x02, 0, 0, 0}});           // morphing: OCEvent
  f.push_back({0x0003, 0, true, {0x29, 0, 0, 0}});           // removable: tray, eject, lock
  f.push_back({0x0010, 0, p != 0, {0, 0, 8, 0, 0, static_cast<std::uint8_t>(cd ? 1 : 16), 1, 0}});
  f.push_back({0x001D, 0, cd, {}});
  f.push_back({0x001E, 2, cd, {0, 0, 0, 0}});
  f.push_back({0x001F, 0, dvd, {}});
  {
    // A 12-byte body: the last LBA, a block size of 2048 and a blocking of 16. Byte 10 is set to
    // 1.
    TFeature random{0x0020, 0, overwrite, std::vector<std::uint8_t>(12, 0)};
    PutBE32(random.Data, 0, static_cast<std::uint32_t>(last));
    PutBE32(random.Data, 4, 2048);
    PutBE16(random.Data, 8, 16);
    random.Data[10] = 1;
    f.push_back(random);
  }
  // Only these profiles report the incremental feature as current; the others still list it as not
  // current.
  const bool incremental = p == 0x09 || p == 0x0A || p == 0x11 || p == 0x14 || p == 0x41;
  f.push_back({0x0021, 1, incremental, {0x00, 0x01, 0x01, 0x01, 0x10, 0, 0, 0}});
  const bool formattable = p == 0x12 || p == 0x13 || p == 0x14 || p == 0x1A || p == 0x43;
  f.push_back({0x0023, 0, formattable, {0, 0, 0, 0}});
  f.push_back({0x0024, 0, p == 0x12 || p == 0x43, {}});
  f.push_back({0x0026, 0, p == 0x12 || p == 0x43, {}});
  f.push_back({0x002A, 1, p == 0x1A, {0x01, 0x00, 0, 0}});
  f.push_back({0x002B, 0, p == 0x1B, {0x01, 0, 0, 0}});
  f.push_back({0x002C, 1, p == 0x13, {0x0F, 0, 0, 0}});
  f.push_back(
      {0x002D, 2, cd, {static_cast<std::uint8_t>(0x44 | (p == 0x0A ? 0x02 : 0)), 0, 0x00, 0x01}});
  {
    TFeature mastering{
        0x002E, 0, cd, {static_cast<std::uint8_t>(0x64 | (p == 0x0A ? 0x02 : 0)), 0, 0, 0}};
    // Overwrites data bytes 1 to 3 with a 24-bit length after the flags byte was set in the
    // initializer.
    PutBE24(mastering.Data, 1, 0x00FFFF);  // maximum cue sheet length
    f.push_back(mastering);
  }
  f.push_back({0x002F,
               1,
               p == 0x11 || p == 0x14,
               {static_cast<std::uint8_t>(0x44 | (p == 0x14 ? 0x02 : 0)), 0, 0, 0}});
  f.push_back({0x003B, 0, p == 0x2B, {0x01, 0, 0, 0}});
  f.push_back({0x0040, 0, bd, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  f.push_back(
      {0x0041, 0, bd && (p == 0x41 || p == 0x43), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  f.push_back({0x0100, 0, true, {}});
  f.push_back({0x0105, 0, true, {}});
  f.push_back({0x0107, 3, true, {0x1F, 0, 0, 0}});  // streaming: SET CD SPEED, write speeds
  // The list stays sorted by feature code ascending, which the start-code filter in
  // AnswerGetConfiguration relies on.
  return f;
}

// ---- MODE pages ----

std::vector<std::uint8_t> CapabilitiesPage(const TEmulatedDrive& drive,
                                           const TEmulatedRecorderSpec& spec, bool changeable) {
  // 2 bytes of page header plus 34 bytes of page body. Byte 1 holds the page length without the
  // two header bytes, which is 34.
  std::vector<std::uint8_t> page(32 + 4, 0);
  page[0] = 0x2A;
  page[1] = static_cast<std::uint8_t>(page.size() - 2);
  // The changeable view is all zeros past the header, so no capability field is reported as
  // changeable.
  if (changeable) return page;
  const std::uint16_t p = drive.State.CurrentProfile;
  page[2] = 0x3B;  // reads CD-R, CD-RW, DVD-ROM, DVD-R, DVD-RAM
  page[3] = 0x37;  // writes CD-R, CD-RW, test write, DVD-R, DVD-RAM
  page[4] = 0xC0;  // buffer underrun free, multi-session
  page[5] = 0x00;
  page[6] = 0x29;  // tray, eject, lock
  // Set speeds on the drive override the per-profile maximum; zero means unset. The maxima are
  // still reported separately in their own fields.
  const std::uint16_t read = drive.ReadSpeedKBs != 0 ? drive.ReadSpeedKBs : MaxReadSpeed(p);
  const std::uint16_t write =
      drive.WriteSpeedKBs != 0 ? drive.WriteSpeedKBs : MaxWriteSpeed(p, spec.WriteKiBs);
  PutBE16(page, 8, MaxReadSpeed(p));
  PutBE16(page, 10, 0x0100);  // volume levels
  PutBE16(page, 12, 2048);    // buffer, KiB
  PutBE16(page, 14, read);
  PutBE16(page, 18, MaxWriteSpeed(p, spec.WriteKiBs));
  PutBE16(page, 20, write);
  page[27] = 0;  // rotation control: CLV
  PutBE16(page, 28, write);
  PutBE16(page, 30, 1);  // one write speed descriptor
  PutBE16(page, 34, MaxWriteSpeed(p, spec.WriteKiBs));
  return page;
}

std::vector<std::uint8_t> WriteParametersMask() {
  // Each 0xFF or nonzero bit marks a changeable bit of the write parameters page. The loops write
  // up to index 47, so kWriteParametersLength must be at least 48.
  std::vector<std::uint8_t> mask(kWriteParametersLength, 0);
  mask[0] = 0x05;
  mask[1] = 0x32;
  mask[2] = 0x7F;
  mask[3] = 0xFF;
  mask[4] = 0x0F;
  mask[5] = 0xFF;
  mask[7] = 0x3F;
  mask[8] = 0xFF;
  for (std::size_t i = 10; i < 16; ++i) mask[i] = 0xFF;
  for (std::size_t i = 16; i < 48; ++i) mask[i] = 0xFF;
  return mask;
}

}  // namespace

std::vector<std::uint8_t> StandardInquiry(TEmulatedProfile profile) {
  // Filled with spaces first, so vendor, product and revision come out space-padded ASCII. The
  // first 8 header bytes are then zeroed.
  std::vector<std::uint8_t> a(36, ' ');
  std::fill(a.begin(), a.begin() + 8, 0);
  a[0] = 0x05;  // CD/DVD device
  a[1] = 0x80;  // removable
  a[2] = 0x05;  // SPC-3
  a[3] = 0x32;  // response data format 2, HiSup
  // The additional length counts the bytes after byte 4: 36 - 5 = 31.
  a[4] = static_cast<std::uint8_t>(a.size() - 5);
  std::memcpy(&a[8], "ARKWELL ", 8);
  // The product names the disc, so that several emulated recorders in a
  // list can be told apart: "EMU DVD+RW".
  std::string product = std::string("EMU ") + EmulatedProfileName(profile);
  for (char& c : product) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Product names longer than 16 characters are cut to fit the product field.
  std::memcpy(&a[16], product.data(), std::min<std::size_t>(product.size(), 16));
  std::memcpy(&a[32], "1.0 ", 4);
  return a;
}

TAnswer AnswerInquiry(TEmulatedProfile profile, TCdb cdb) {
  // The EVPD bit asks for a vital product data page named in CDB byte 2. Only page 0x00, listing
  // 0x00 and 0x80, and page 0x80 with an 8-character serial are answered.
  if ((cdb[1] & 0x01) != 0) {
    // Vital product data: the supported pages list and a unit serial number.
    TAnswer a;
    if (cdb[2] == 0x00) {
      a.Data = {0x05, 0x00, 0x00, 0x02, 0x00, 0x80};
    } else if (cdb[2] == 0x80) {
      a.Data = {0x05, 0x80, 0x00, 0x08, '0', '0', '0', '0', '0', '0', '0', '1'};
    } else {
      return Fail(sense::kInvalidField);
    }
    return a;
  }
  // Without EVPD, a nonzero page code is refused.
  if (cdb[2] != 0) return Fail(sense::kInvalidField);
  TAnswer a;
  a.Data = StandardInquiry(profile);
  return a;
}

void InitialModePages(TEmulatedDrive& drive) {
  auto& w = drive.WriteParameters;
  // Both pages are zeroed first, so a drive that is set up again starts from the same bytes.
  // AnswerModeSense also builds its default values this way.
  w.fill(0);
  w[0] = 0x05;
  w[1] = 0x32;
  w[2] = 0x01;   // track at once
  w[3] = 0x04;   // data track, no multi-session
  w[4] = 0x08;   // mode 1
  w[15] = 0x96;  // audio pause 150
  auto& e = drive.ErrorRecovery;
  e.fill(0);
  e[0] = 0x01;
  e[1] = 0x0A;
  e[3] = 0x05;  // read retry count
  e[8] = 0x05;  // write retry count
}

TAnswer AnswerGetConfiguration(const TEmulatedDrive& drive, bool hasMedium, TCdb cdb) {
  // Request type 0 lists all features from the start code, 1 only current ones from the start
  // code, and 2 exactly the one at the start code. Type 3 is refused.
  const std::uint8_t rt = cdb[1] & 0x03;
  const std::uint16_t start = GetBE16(cdb, 2);
  if (rt == 3) return Fail(sense::kInvalidField);
  TAnswer a;
  a.Data.assign(8, 0);
  // The header's current profile mirrors the profile list: 0 when no medium is present.
  PutBE16(a.Data, 6, hasMedium ? drive.State.CurrentProfile : 0);
  for (const TFeature& f : Features(drive, hasMedium)) {
    if (rt == 2) {
      if (f.Code == start) AppendFeature(a.Data, f);
      continue;
    }
    if (f.Code < start) continue;
    if (rt == 1 && !f.Current) continue;
    AppendFeature(a.Data, f);
  }
  // Data length excludes its own 4 bytes. With no features matched it is 4, for the header alone.
  PutBE32(a.Data, 0, static_cast<std::uint32_t>(a.Data.size() - 4));
  return a;
}

TAnswer AnswerDiscInformation(const TEmulatedDrive& drive, TCdb cdb) {
  // Only data type 0 (standard disc information) is served; any other value in the low three bits
  // is refused.
  if ((cdb[1] & 0x07) != 0) return Fail(sense::kInvalidField);  // only standard disc information
  const TMediumState& s = drive.State;
  const std::vector<TTrackView> tracks = TrackViews(drive.State);
  TAnswer a;
  a.Data.assign(34, 0);
  PutBE16(a.Data, 0, 32);
  std::uint8_t lastSessionState = 0;  // empty
  std::uint8_t status = static_cast<std::uint8_t>(s.Status);
  std::uint32_t sessions = s.ClosedSessions;
  std::uint32_t firstTrackOfLast = 1;
  std::uint32_t lastTrackOfLast = 1;
  if (IsOverwritable(s.CurrentProfile)) {
    // DVD-RAM and BD-RE are random-access only ("others"); a formatted DVD+RW
    // or restricted-overwrite DVD-RW reads as complete.
    const bool blank = s.CurrentProfile == 0x1A && !s.Formatted;
    const bool randomOnly = s.CurrentProfile == 0x12 || s.CurrentProfile == 0x43;
    // A blank, unformatted profile 0x1A reads as empty. Profiles 0x12 and 0x43 get status 3, and
    // every other overwritable profile gets status 2, with a complete last session.
    status = blank ? 0 : randomOnly ? 3 : 2;
    lastSessionState = blank ? 0 : 3;
    sessions = 1;
  } else {
    // A session with a track in it, open or closed, is incomplete until it is
    // closed, as a burn cut off half-way leaves it.
    const bool openSessionHasTracks =
        !s.Tracks.empty() && s.Tracks.back().Session == OpenSessionNumber(s);
    if (s.Status == TDiscStatus::Complete) {
      lastSessionState = 3;
    } else {
      // An open disc counts the open session as its last one, so sessions is one more than the
      // closed count.
      sessions = OpenSessionNumber(s);
      lastSessionState = openSessionHasTracks ? 1 : 0;
      if (openSessionHasTracks || s.ClosedSessions > 0) status = 1;
    }
    lastTrackOfLast = tracks.empty() ? 1 : tracks.back().Number;
    firstTrackOfLast = lastTrackOfLast;
    for (const TTrackView& v : tracks) {
      // The first track whose session equals the last session number. If there is none,
      // firstTrackOfLast stays on the last track.
      if (v.Session == sessions) {
        firstTrackOfLast = v.Number;
        break;
      }
    }
  }
  // Packs erasable into bit 4, the last-session state into bits 2 to 3 and the disc status into
  // bits 0 to 1. For example, an erasable, appendable disc with a track in its open session gives
  // 0x10|0x04|0x01 = 0x15.
  a.Data[2] = static_cast<std::uint8_t>((IsErasable(s.CurrentProfile) ? 0x10 : 0) |
                                        lastSessionState << 2 | status);
  a.Data[3] = 1;
  a.Data[4] = static_cast<std::uint8_t>(sessions);
  a.Data[5] = static_cast<std::uint8_t>(firstTrackOfLast);
  a.Data[6] = static_cast<std::uint8_t>(lastTrackOfLast);
  a.Data[7] = 0x20;                                                      // unrestricted use
  if (s.CurrentProfile == 0x1A) a.Data[7] |= s.Formatted ? 0x03 : 0x00;  // background format done
  a.Data[8] = 0x00;  // disc type: CD-DA or CD-ROM (zero for other media)
  // The high bytes of the session and track counts follow the disc-type byte.
  a.Data[9] = static_cast<std::uint8_t>(sessions >> 8);
  a.Data[10] = static_cast<std::uint8_t>(firstTrackOfLast >> 8);
  a.Data[11] = static_cast<std::uint8_t>(lastTrackOfLast >> 8);
  if (s.Status != TDiscStatus::Complete && !IsOverwritable(s.CurrentProfile)) {
    // Start of the next lead-in and the last possible lead-out.
    const std::int64_t leadIn = s.NextTrackStart - (IsCd(drive) ? 150 + 4500 : 0);
    if (IsCd(drive)) {
      // Before any session is closed, the fixed start of lead-in from the ATIP is given instead of
      // a computed address.
      if (s.ClosedSessions == 0) {
        a.Data[17] = 97;  // the ATIP's start of lead-in, 97:34:23
        a.Data[18] = 34;
        a.Data[19] = 23;
      } else {
        PutMsf(a.Data, 16, leadIn, true);
      }
      PutMsf(a.Data, 20, s.Capacity, true);
    } else {
      // Non-CD media report plain LBAs, and a lead-in that would fall below zero is clamped to 0.
      PutBE32(a.Data, 16, static_cast<std::uint32_t>(std::max<std::int64_t>(leadIn, 0)));
      PutBE32(a.Data, 20, static_cast<std::uint32_t>(s.Capacity));
    }
  } else {
    // On a complete disc, or on any overwritable profile, both addresses are all ones.
    std::memset(&a.Data[16], 0xFF, 8);
  }
  return a;
}

TAnswer AnswerTrackInformation(const TEmulatedDrive& drive, TCdb cdb) {
  // Address type 0 looks up by LBA, 1 by track number (0xFF picks the first track that is not
  // closed), and 2 by session, taking that session's first track.
  const std::uint8_t type = cdb[1] & 0x03;
  const std::uint32_t address = GetBE32(cdb, 2);
  const std::vector<TTrackView> tracks = TrackViews(drive.State);
  const TTrackView* found = nullptr;
  for (const TTrackView& v : tracks) {
    if (type == 0) {
      const std::int64_t lba = static_cast<std::int32_t>(address);
      if (lba >= v.Start && lba < v.Start + v.Size) found = &v;
    } else if (type == 1) {
      if (address == v.Number || (address == 0xFF && !v.Closed)) found = &v;
    } else if (type == 2) {
      if (v.Session == address && found == nullptr) found = &v;
    }
    // The loop stops at the first match, so an LBA inside two views resolves to the earlier one.
    if (found != nullptr) break;
  }
  if (found == nullptr) return Fail(sense::kInvalidField);
  const TTrackView& v = *found;
  TAnswer a;
  a.Data.assign(48, 0);
  PutBE16(a.Data, 0, 46);
  a.Data[2] = static_cast<std::uint8_t>(v.Number);
  a.Data[3] = static_cast<std::uint8_t>(v.Session);
  const std::uint16_t p = drive.State.CurrentProfile;
  a.Data[5] = 0x04;                                 // data track, recorded uninterrupted
  if (IsCd(drive) && !v.Closed) a.Data[5] |= 0x01;  // incremental
  std::uint8_t b6 = 0x01;                           // data mode 1
  if (v.Blank) b6 |= 0x40;
  if (v.Reserved) b6 |= 0x80;
  if (IsOverwritable(p))
    b6 |= 0x30;  // packet, fixed
  else if (p == 0x11 || p == 0x14)
    b6 |= 0x20;
  a.Data[6] = b6;
  // The last recorded address comes from RecordedEnd on overwritable discs, just before the next
  // writable address on open tracks, and from the track's end otherwise.
  const std::int64_t lastRecorded = IsOverwritable(p)     ? drive.State.RecordedEnd - 1
                                    : v.NextWritableValid ? v.NextWritable - 1
                                                          : v.Start + v.Size - 1;
  // Bit 0 marks the next writable address as valid. Bit 1 marks the last recorded address as valid
  // only when something lies in the track; for example, start 0 with the next writable address at
  // 0 gives -1, so bit 1 stays clear and the field reads 0.
  a.Data[7] = static_cast<std::uint8_t>((v.NextWritableValid ? 0x01 : 0) |
                                        (lastRecorded >= v.Start ? 0x02 : 0));
  PutBE32(a.Data, 8, static_cast<std::uint32_t>(v.Start));
  PutBE32(a.Data, 12, v.NextWritableValid ? static_cast<std::uint32_t>(v.NextWritable) : 0);
  PutBE32(a.Data, 16, static_cast<std::uint32_t>(v.Free));
  // Fixed packet size of 16 for overwritable profiles and profiles 0x11 and 0x14, and 0 for the
  // rest.
  PutBE32(a.Data, 20, IsOverwritable(p) || p == 0x11 || p == 0x14 ? 16 : 0);
  PutBE32(a.Data, 24, static_cast<std::uint32_t>(v.Size));
  PutBE32(a.Data, 28, lastRecorded >= v.Start ? static_cast<std::uint32_t>(lastRecorded) : 0);
  a.Data[32] = static_cast<std::uint8_t>(v.Number >> 8);
  a.Data[33] = static_cast<std::uint8_t>(v.Session >> 8);
  return a;
}

namespace {

// READ TOC format 4: only CD media carry an ATIP.
TAnswer AnswerAtip(const TEmulatedDrive& drive) {
  // Non-CD media fail here before any track checks are made.
  if (!IsCd(drive)) return Fail(sense::kInvalidField);
  const TMediumState& s = drive.State;
  TAnswer a;
  a.Data.assign(28, 0);
  PutBE16(a.Data, 0, 26);
  a.Data[4] = 0x50;  // indicative target writing power
  a.Data[5] = 0x00;
  a.Data[6] = static_cast<std::uint8_t>(0x80 | (s.CurrentProfile == 0x0A ? 0x40 : 0));
  a.Data[8] = 97;  // start of lead-in 97:34:23
  a.Data[9] = 34;
  a.Data[10] = 23;
  // Uses the three-byte MSF with no leading zero byte, as the bytes before it are laid out.
  PutMsf(a.Data, 12, s.Capacity, false);  // last possible start of lead-out
  return a;
}

// READ TOC format 0: the tracks from `first` on, then the lead-out.
TAnswer AnswerFormattedToc(const TEmulatedDrive& drive, const std::vector<TTrackView>& tracks,
                           std::uint8_t first, bool msf) {
  // Callers pass a non-empty track list; front() and back() are used without a check.
  TAnswer a;
  a.Data.assign(4, 0);
  a.Data[2] = static_cast<std::uint8_t>(tracks.front().Number);
  a.Data[3] = static_cast<std::uint8_t>(tracks.back().Number);
  auto add = [&](std::uint8_t number, std::int64_t lba) {
    const std::size_t at = a.Data.size();
    a.Data.resize(at + 8, 0);
    a.Data[at + 1] = 0x14;  // ADR 1, data track
    a.Data[at + 2] = number;
    PutAddress(a.Data, at + 4, lba, msf);
  };
  for (const TTrackView& v : tracks) {
    // First 0 lists every track, first 0xAA lists only the lead-out, and any other value starts
    // the list at that track number.
    if (first != 0 && first != 0xAA && v.Number < first) continue;
    if (first == 0xAA) continue;
    add(static_cast<std::uint8_t>(v.Number), v.Start);
  }
  // A starting track past the last one is refused, even though the tracks were already scanned.
  if (first != 0 && first != 0xAA && first > tracks.back().Number) {
    return Fail(sense::kInvalidField);
  }
  // The lead-out follows the last track listed, at TrackEnd, which for overwritable discs is the
  // formatted or full capacity.
  add(0xAA, TrackEnd(drive, tracks.back()));
  PutBE16(a.Data, 0, static_cast<std::uint16_t>(a.Data.size() - 2));
  return a;
}

// READ TOC format 1, session information: the first track of the last
// complete session.
TAnswer AnswerSessionInformation(const std::vector<TTrackView>& tracks, bool msf) {
  TAnswer a;
  a.Data.assign(12, 0);
  PutBE16(a.Data, 0, 10);
  // Tracks here are all closed, so the last session in the list is the last complete one.
  const std::uint32_t last = tracks.back().Session;
  a.Data[2] = 1;
  a.Data[3] = static_cast<std::uint8_t>(last);
  const TTrackView* firstOfLast = &tracks.back();
  for (const TTrackView& v : tracks) {
    if (v.Session == last) {
      firstOfLast = &v;
      break;
    }
  }
  a.Data[5] = 0x14;
  a.Data[6] = static_cast<std::uint8_t>(firstOfLast->Number);
  PutAddress(a.Data, 8, firstOfLast->Start, msf);
  return a;
}

// READ TOC format 2, the full TOC: per session the A0, A1, A2 points and the
// track points; B0 tells where the next session may start while the disc is
// appendable.
TAnswer AnswerFullToc(const TEmulatedDrive& drive, const std::vector<TTrackView>& tracks) {
  const TMediumState& s = drive.State;
  TAnswer a;
  a.Data.assign(4, 0);
  const std::uint32_t lastSession = tracks.back().Session;
  a.Data[2] = 1;
  a.Data[3] = static_cast<std::uint8_t>(lastSession);
  auto add = [&](std::uint32_t session, std::uint8_t adrControl, std::uint8_t point,
                 std::int64_t atLba, bool atValid, std::uint8_t pmin, std::uint8_t psec,
                 std::uint8_t pframe) {
    const std::size_t at = a.Data.size();
    // Each full-TOC descriptor is 11 bytes: session, ADR/control, TNO (left 0), POINT, the ATIME
    // fields, a zero byte, then PMIN, PSEC and PFRAME.
    a.Data.resize(at + 11, 0);
    a.Data[at] = static_cast<std::uint8_t>(session);
    a.Data[at + 1] = adrControl;
    a.Data[at + 3] = point;
    if (atValid) PutMsf(a.Data, at + 4, atLba, false);
    a.Data[at + 8] = pmin;
    a.Data[at + 9] = psec;
    a.Data[at + 10] = pframe;
  };
  for (std::uint32_t session = 1; session <= lastSession; ++session) {
    std::vector<TTrackView> in;
    for (const TTrackView& v : tracks) {
      if (v.Session == session) in.push_back(v);
    }
    // Sessions with no closed tracks produce no descriptors, though the header still counts up to
    // lastSession.
    if (in.empty()) continue;
    add(session, 0x14, 0xA0, 0, false, static_cast<std::uint8_t>(in.front().Number), 0x00, 0);
    add(session, 0x14, 0xA1, 0, false, static_cast<std::uint8_t>(in.back().Number), 0, 0);
    std::vector<std::uint8_t> m(3, 0);
    // The same 3-byte buffer is reused for A2's lead-out and then for each track's start, so each
    // value is read into add before the next PutMsf.
    PutMsf(m, 0, TrackEnd(drive, in.back()), false);
    add(session, 0x14, 0xA2, 0, false, m[0], m[1], m[2]);
    for (const TTrackView& v : in) {
      PutMsf(m, 0, v.Start, false);
      add(session, 0x14, static_cast<std::uint8_t>(v.Number), 0, false, m[0], m[1], m[2]);
    }
    const bool lastOne = session == lastSession;
    // Only an appendable disc gets a B0 point; a complete disc has no next session.
    if (lastOne && s.Status == TDiscStatus::Appendable) {
      std::vector<std::uint8_t> next(3, 0);
      PutMsf(next, 0, s.NextTrackStart, false);
      PutMsf(m, 0, s.Capacity, false);
      const std::size_t at = a.Data.size();
      add(session, 0x54, 0xB0, 0, false, m[0], m[1], m[2]);
      // After add has zeroed the slot, B0 puts the next session's start in the ATIME bytes, with
      // the point count in byte 7 and the capacity in PMIN/PSEC/PFRAME.
      a.Data[at + 4] = next[0];
      a.Data[at + 5] = next[1];
      a.Data[at + 6] = next[2];
      a.Data[at + 7] = static_cast<std::uint8_t>(s.ClosedSessions);  // pointers in the TOC
    }
  }
  PutBE16(a.Data, 0, static_cast<std::uint16_t>(a.Data.size() - 2));
  return a;
}

}  // namespace

TAnswer AnswerReadToc(const TEmulatedDrive& drive, TCdb cdb) {
  const bool msf = (cdb[1] & 0x02) != 0;
  const std::uint8_t format = cdb[2] & 0x0F;
  // The ATIP is served before the closed-track check, so a blank CD still answers format 4.
  if (format == 4) return AnswerAtip(drive);
  const std::vector<TTrackView> tracks = ClosedTracks(drive);
  // This also guarantees the helpers below get a non-empty list.
  if (tracks.empty()) return Fail(sense::kInvalidField);  // nothing closed yet: no TOC
  switch (format) {
    case 0:
      return AnswerFormattedToc(drive, tracks, cdb[6], msf);
    case 1:
      return AnswerSessionInformation(tracks, msf);
    case 2:
      return AnswerFullToc(drive, tracks);
    default:
      return Fail(sense::kInvalidField);
  }
}

TAnswer AnswerModeSense(const TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec, TCdb cdb) {
  const bool noDescriptor = (cdb[1] & 0x08) != 0;
  // Page control 0 gives current values, 1 the changeable mask, 2 the defaults, and 3 asks for
  // saved values, which are refused.
  const std::uint8_t control = cdb[2] >> 6;
  const std::uint8_t page = cdb[2] & 0x3F;
  if (control == 3) return Fail(sense::kSavingNotSupported);
  const bool changeable = control == 1;
  std::vector<std::vector<std::uint8_t>> pages;
  // Page code 0x3F returns every page the drive has, in the order 0x01, 0x05, 0x2A.
  auto want = [&](std::uint8_t code) { return page == code || page == 0x3F; };
  if (want(0x01)) {
    std::vector<std::uint8_t> p(drive.ErrorRecovery.begin(), drive.ErrorRecovery.end());
    if (changeable) {
      // Only bytes 2, 3 and 8 are marked changeable: byte 2 and the two retry counts that
      // InitialModePages sets.
      std::fill(p.begin() + 2, p.end(), 0);
      p[2] = 0xFF;
      p[3] = 0xFF;
      p[8] = 0xFF;
    } else if (control == 2) {
      // The defaults come from a fresh drive run through InitialModePages, so they always match
      // what a new drive starts with.
      TEmulatedDrive fresh(std::string{});
      InitialModePages(fresh);
      p.assign(fresh.ErrorRecovery.begin(), fresh.ErrorRecovery.end());
    }
    pages.push_back(p);
  }
  if (want(0x05)) {
    std::vector<std::uint8_t> p(drive.WriteParameters.begin(), drive.WriteParameters.end());
    if (changeable) {
      p = WriteParametersMask();
    } else if (control == 2) {
      TEmulatedDrive fresh(std::string{});
      InitialModePages(fresh);
      p.assign(fresh.WriteParameters.begin(), fresh.WriteParameters.end());
    }
    pages.push_back(p);
  }
  if (want(0x2A)) pages.push_back(CapabilitiesPage(drive, spec, changeable));
  // An unknown page code yields no pages and fails instead of sending only a header.
  if (pages.empty()) return Fail(sense::kInvalidField);
  TAnswer a;
  a.Data.assign(8, 0);
  // The DBD bit suppresses the 8-byte block descriptor. When sent, its length goes at header byte
  // 6 and its block length of 2048 at byte 12.
  if (drive.BlockDescriptor && !noDescriptor) {
    PutBE16(a.Data, 6, 8);
    a.Data.resize(16, 0);
    PutBE32(a.Data, 12, 2048);
  }
  for (const auto& p : pages) a.Data.insert(a.Data.end(), p.begin(), p.end());
  // The mode data length excludes its own 2 bytes.
  PutBE16(a.Data, 0, static_cast<std::uint16_t>(a.Data.size() - 2));
  return a;
}

TAnswer AnswerReadCapacity(const TEmulatedDrive& drive) {
  const TMediumState& s = drive.State;
  std::int64_t last = 0;
  if (IsOverwritable(s.CurrentProfile)) {
    // Profile 0x1A unformatted overrides this and reports LBA 0.
    last = s.CurrentProfile == 0x13 ? s.FormattedEnd - 1 : s.Capacity - 1;
    if (s.CurrentProfile == 0x1A && !s.Formatted) last = 0;
  } else {
    // Write-once media report the highest track end minus one. With no tracks this stays 0.
    for (const TEmulatedTrack& t : s.Tracks) last = std::max(last, t.End - 1);
  }
  TAnswer a;
  a.Data.assign(8, 0);
  PutBE32(a.Data, 0, static_cast<std::uint32_t>(std::max<std::int64_t>(last, 0)));
  PutBE32(a.Data, 4, 2048);
  return a;
}

TAnswer AnswerFormatCapacities(const TEmulatedDrive& drive) {
  const TMediumState& s = drive.State;
  const std::uint16_t p = s.CurrentProfile;
  TAnswer a;
  a.Data.assign(4, 0);
  // Each descriptor is the block count, a type byte, and a 24-bit parameter. Later descriptors
  // shift the format type into the upper six bits, for example 0x26 << 2 = 0x98.
  auto add = [&](std::int64_t blocks, std::uint8_t typeByte, std::uint32_t parameter) {
    const std::size_t at = a.Data.size();
    a.Data.resize(at + 8, 0);
    PutBE32(a.Data, at, static_cast<std::uint32_t>(blocks));
    a.Data[at + 4] = typeByte;
    PutBE24(a.Data, at + 5, parameter);
  };
  // The current capacity: 1 unformatted, 2 formatted.
  const bool formatted = IsOverwritable(p) && (p != 0x1A || s.Formatted);
  // The current-capacity descriptor always comes first. Unformatted profile 0x13 reports
  // FormattedEnd as its block count.
  add(p == 0x13 && !s.Formatted ? s.FormattedEnd : s.Capacity, formatted ? 0x02 : 0x01, 2048);
  if (p == 0x1A) add(s.Capacity, 0x26 << 2, 0);
  if (p == 0x14 || p == 0x13) {
    add(s.Capacity, 0x00 << 2, 16);
    add(s.Capacity, 0x10 << 2, 16);
    add(s.Capacity, 0x15 << 2, 16);
    if (p == 0x13) add(s.Capacity, 0x13 << 2, 16);
  }
  if (p == 0x12) add(s.Capacity, 0x00 << 2, 0);
  if (p == 0x43) {
    add(s.Capacity, 0x00 << 2, 0);
    add(s.Capacity, 0x30 << 2, 0);
    add(s.Capacity, 0x31 << 2, 0);
  }
  // The capacity list length is a single byte holding the size of all descriptors: 8 per entry.
  a.Data[3] = static_cast<std::uint8_t>(a.Data.size() - 4);
  return a;
}

TAnswer AnswerBufferCapacity(TCdb cdb) {
  TAnswer a;
  a.Data.assign(12, 0);
  PutBE16(a.Data, 0, 10);
  // The block bit chooses the block form; otherwise both byte fields give 2 MiB.
  if ((cdb[1] & 0x01) != 0) {
    a.Data[5] = 0;             // block form: available buffer in blocks
    PutBE32(a.Data, 8, 1024);  // 2 MiB free, in 2048-byte blocks
  } else {
    PutBE32(a.Data, 4, 2 * 1024 * 1024);
    PutBE32(a.Data, 8, 2 * 1024 * 1024);
  }
  return a;
}

TAnswer AnswerPerformance(const TEmulatedDrive& drive, const TEmulatedRecorderSpec& spec,
                          TCdb cdb) {
  const std::uint8_t type = cdb[10];
  const std::uint16_t maxDescriptors = GetBE16(cdb, 8);
  const std::uint16_t p = drive.State.CurrentProfile;
  const std::uint32_t last = static_cast<std::uint32_t>(drive.State.Capacity - 1);
  TAnswer a;
  // An 8-byte header and exactly one 16-byte descriptor are built before truncation.
  a.Data.assign(8 + 16, 0);
  if (type == 0x00) {
    // One nominal performance descriptor over the whole disc.
    const bool write = (cdb[1] & 0x04) != 0;
    a.Data[4] = write ? 0x02 : 0x00;
    const std::uint32_t speed = write ? MaxWriteSpeed(p, spec.WriteKiBs) : MaxReadSpeed(p);
    PutBE32(a.Data, 8, 0);
    PutBE32(a.Data, 12, speed);
    PutBE32(a.Data, 16, last);
    PutBE32(a.Data, 20, speed);
  } else if (type == 0x03) {
    // One write speed descriptor: CLV over the whole disc.
    PutBE32(a.Data, 12, last);
    PutBE32(a.Data, 16, MaxReadSpeed(p));
    PutBE32(a.Data, 20, MaxWriteSpeed(p, spec.WriteKiBs));
  } else {
    return Fail(sense::kInvalidField);
  }
  // The length tells what the drive has, even when fewer descriptors were asked for.
  PutBE32(a.Data, 0, static_cast<std::uint32_t>(a.Data.size() - 4));
  // The reply is cut to the descriptors asked for. For example, maxDescriptors 0 leaves only the
  // 8-byte header, which still says 20 bytes follow.
  a.Data.resize(std::min<std::size_t>(a.Data.size(), 8 + std::size_t{maxDescriptors} * 16));
  return a;
}

TAnswer AnswerEventStatus(TCdb cdb) {
  // Only the polled form is answered; the asynchronous form is refused.
  if ((cdb[1] & 0x01) == 0) return Fail(sense::kInvalidField);  // only polled operation
  const std::uint8_t classes = cdb[4];
  TAnswer a;
  a.Data.assign(4, 0);
  a.Data[3] = 0x16;  // supports operational change, power management, media
  // Only a request that includes the media class, bit 0x10, gets an event descriptor; otherwise
  // the header reports no event.
  if ((classes & 0x10) != 0) {
    a.Data[2] = 0x04;                                       // media class
    a.Data.insert(a.Data.end(), {0x00, 0x02, 0x00, 0x00});  // no change, medium present
  } else {
    a.Data[2] = 0x80;  // no event available
  }
  // The event data length excludes its own 2 bytes: 6 with the media descriptor, 2 without.
  PutBE16(a.Data, 0, static_cast<std::uint16_t>(a.Data.size() - 2));
  return a;
}

TAnswer AnswerMechanismStatus() {
  TAnswer a;
  // All fields are zero.
  a.Data.assign(8, 0);
  return a;
}

TAnswer AnswerDvdStructure(const TEmulatedDrive& drive, TCdb cdb) {
  const std::uint16_t p = drive.State.CurrentProfile;
  // Non-DVD media are refused with an incompatible-medium sense rather than an invalid field.
  if (FamilyOf(p) != TMediaFamily::Dvd) return Fail(sense::kIncompatibleMedium);
  const std::uint8_t format = cdb[7];
  TAnswer a;
  if (format == 0x00) {
    // Physical format information.
    a.Data.assign(4 + 2048, 0);
    // The 2048-byte structure body plus 2 reserved header bytes give the length 2050.
    PutBE16(a.Data, 0, 2048 + 2);
    // Each DVD profile maps to the book type in the high nibble of byte 4. Profiles not listed
    // keep type 0.
    std::uint8_t bookType = 0x0;
    if (p == 0x11) bookType = 0x2;
    if (p == 0x12) bookType = 0x1;
    if (p == 0x13 || p == 0x14) bookType = 0x3;
    if (p == 0x1A) bookType = 0x9;
    if (p == 0x1B) bookType = 0xA;
    if (p == 0x2B) bookType = 0xE;
    a.Data[4] = static_cast<std::uint8_t>(bookType << 4 | 0x02);
    a.Data[5] = 0x0F;  // 120 mm, maximum rate not specified
    a.Data[6] = p == 0x2B ? 0x21 : 0x01;
    a.Data[7] = 0x00;
    PutBE32(a.Data, 8, 0x030000);  // start of data area
    // The data area ends Capacity - 1 sectors after its fixed start.
    PutBE32(a.Data, 12, static_cast<std::uint32_t>(0x030000 + drive.State.Capacity - 1));
    return a;
  }
  if (format == 0xFF) {
    // Format 0xFF returns a short, fixed list of structures in one block.
    a.Data = {0x00, 0x06, 0x00, 0x00, 0x00, 0x40, 0x08, 0x04};
    return a;
  }
  return Fail(sense::kInvalidField);
}

}  // namespace arkwell::disc
