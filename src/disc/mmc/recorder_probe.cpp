/*
 * Queries a recorder and records what it learns in the TSCSIDevice record. ProbeCapabilities fills
 * the capability fields and FeatureFlags. DetectDiscType sets DiscType. SendWriteParameters turns
 * options and a disc type into a write parameters page through BuildWriteParametersPage and sends
 * it with MODE SELECT. ExistingVolumeSize runs detection and the write parameters step first, then
 * scans the ISO descriptor area of the disc.
 */
#include "disc/mmc/recorder_probe.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/fields.h"
#include "disc/mmc/scsi_commands.h"

namespace arkwell::disc {

namespace {

constexpr std::uint8_t kCapabilitiesPage = 0x2A;
constexpr std::uint8_t kWriteParametersPage = 0x05;
// MODE SENSE (10) answers start with an 8-byte mode parameter header; a block descriptor, when
// present, adds 8 more.
constexpr std::size_t kModeHeader = 8;
constexpr std::size_t kBlockDescriptor = 8;

// The page sits right after the mode header, or after one block descriptor.
std::size_t PagePosition(std::span<const std::uint8_t> answer, std::uint8_t page) {
  // Only the low six bits of byte 8 hold the page code. Example: answer[8] = 0xAA has low bits
  // 2Ah, so page 2Ah is found at 8; any other page code gives 16.
  return (answer[kModeHeader] & 0x3F) == page ? kModeHeader : kModeHeader + kBlockDescriptor;
}

// Copies as many bytes as CapabilitiesPage holds from the page start. It then reads
// buffer-underrun-free from bit 80h of page byte 4, and the current read and write speeds from
// big-endian words at bytes 14 and 20. A failed MODE SENSE leaves the device record untouched.
bool ReadCapabilitiesPage(TSCSIDevice& device, bool defaults) {
  std::array<std::uint8_t, 128> answer{};
  if (!ModeSense10(device, kCapabilitiesPage, defaults, answer)) return false;
  const std::size_t at = PagePosition(answer, kCapabilitiesPage);
  std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(at), device.CapabilitiesPage.size(),
              device.CapabilitiesPage.begin());
  const std::uint8_t* page = device.CapabilitiesPage.data();
  device.BufferUnderrunFree = (page[4] & 0x80) != 0;
  device.CurrentReadSpeed = GetBE16(page + 14);
  device.CurrentWriteSpeed = GetBE16(page + 20);
  return true;
}

// Write type is the low nibble of byte 2; the upper nibble holds the underrun, link size valid and
// test write bits set elsewhere, and is kept.
void SetWriteType(std::vector<std::uint8_t>& p, std::uint8_t type) {
  p[2] = static_cast<std::uint8_t>((p[2] & 0xF0) | type);
}
void SetTrackMode(std::vector<std::uint8_t>& p, std::uint8_t mode) {
  p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | mode);
}
// The top two bits of byte 3 are 11b to leave the next session open and 00b otherwise.
void SetMultiSession(std::vector<std::uint8_t>& p, bool open) {
  p[3] = static_cast<std::uint8_t>((p[3] & 0x3F) | (open ? 0xC0 : 0x00));
}
void SetBit(std::uint8_t& byte, std::uint8_t mask, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}
void SetFixedPacket(std::vector<std::uint8_t>& p, bool on) { SetBit(p[3], 0x20, on); }
void SetLinkSizeValid(std::vector<std::uint8_t>& p) { SetBit(p[2], 0x20, true); }
void SetPacketSize(std::vector<std::uint8_t>& p, std::uint32_t size) { PutBE32(&p[10], size); }

}  // namespace

// Defaults are read first, so a successful current-values read replaces them; if that read fails,
// the defaults stay.
void ProbeCapabilities(TSCSIDevice& device) {
  ReadCapabilitiesPage(device, /*defaults=*/true);
  ReadCapabilitiesPage(device, /*defaults=*/false);
  // Features the probe records; nothing in the burner decides on them.
  constexpr std::uint16_t kFeatures[] = {0x2A, 0x3B, 0x2F, 0x40, 0x41, 0x50, 0x51};
  device.FeatureFlags = 0;
  // Bit i of FeatureFlags stands for kFeatures[i]. It is set only when the answer names that very
  // feature at bytes 8-9 and its current bit, bit 0 of byte 10, is on. Example: 2Fh answered as
  // current sets bit 2.
  for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
    std::array<std::uint8_t, 112> answer{};
    if (GetConfiguration(device, kFeatures[i], answer) && GetBE16(&answer[8]) == kFeatures[i] &&
        (answer[10] & 0x01) != 0)
      device.FeatureFlags |= 1u << i;
  }
  std::array<std::uint8_t, 128> page30{};
  // Bit 16 records only that page 30h answered; its content is not read.
  if (ModeSense10(device, 0x30, false, page30)) device.FeatureFlags |= 1u << 16;
}

TDiscType DiscTypeOfProfile(std::uint16_t profile) {
  switch (profile) {
    case 0x0008:
      return kDiscCdRom;
    case 0x0009:
      return kDiscCdR;
    case 0x000A:
      return kDiscCdRw;
    case 0x0010:
      return kDiscDvdRom;
    case 0x0011:
      return kDiscDvdMinusR;
    case 0x0012:
      return kDiscDvdRam;
    case 0x0013:
      return kDiscDvdMinusRwRestricted;
    case 0x0014:
      return kDiscDvdMinusRwSequential;
    case 0x001A:
      return kDiscDvdPlusRw;
    case 0x001B:
      return kDiscDvdPlusR;
    case 0x002B:
      return kDiscDvdPlusRDoubleLayer;
    case 0x0040:
      return kDiscBdRom;
    case 0x0041:
      return kDiscBdRSequential;
    case 0x0042:
      return kDiscBdRRandom;
    case 0x0043:
      return kDiscBdRe;
    case 0x0050:
      return kDiscHdDvdRom;
    case 0x0051:
      return kDiscHdDvdR;
    case 0x0052:
      return kDiscHdDvdRam;
    case 0x0020:
      return kDiscDdCdRom;
    case 0x0021:
      return kDiscDdCdR;
    case 0x0022:
      return kDiscDdCdRw;
    default:
      return kDiscUnknown;
  }
}

// Stops at the first command that succeeds, even when its answer maps to kDiscUnknown.
TDiscType DetectDiscType(TSCSIDevice& device) {
  TDiscType type = kDiscUnknown;
  std::array<std::uint8_t, 114> configuration{};
  std::array<std::uint8_t, 30> atip{};
  if (GetConfiguration(device, 0, configuration)) {
    type = DiscTypeOfProfile(GetBE16(&configuration[6]));
  } else if (ReadToc(device, /*msf=*/true, /*format=*/4, 0, atip)) {
    // ATIP byte 6 with bit 80h clear gives CD-ROM; when it is set, bit 40h picks CD-RW over CD-R.
    if ((atip[6] & 0x80) != 0)
      type = (atip[6] & 0x40) != 0 ? kDiscCdRw : kDiscCdR;
    else
      type = kDiscCdRom;
  } else if (ReadDiscInformation(device, 64)) {
    // With only disc information, the disc is taken as recordable, and bit 10h of byte 2 picks
    // CD-RW.
    type = (device.DiscInformation[2] & 0x10) != 0 ? kDiscCdRw : kDiscCdR;
  } else {
    type = TestUnitReady(device) ? kDiscCdRom : kDiscUnknown;
  }
  device.DiscType = type;
  return type;
}

std::vector<std::uint8_t> BuildWriteParametersPage(const TWriteParameterOptions& options,
                                                   std::uint8_t page_length,
                                                   bool recorder_buffer_underrun_free) {
  // At least 52 bytes, or the reported length plus the two header bytes when that is larger. A
  // length byte of 50 gives 52; a length byte of 54 gives 56.
  std::vector<std::uint8_t> p(std::max<std::size_t>(std::size_t{page_length} + 2, 52), 0);
  const std::uint8_t start[16] = {0x05, page_length, 0x02, 0xC4, 0x08, 0, 0,    0,
                                  0,    0,           0,    0,    0,    0, 0x00, 0x96};
  std::copy(std::begin(start), std::end(start), p.begin());
  p[31] = 0x90;
  const std::uint8_t type = options.DiscType;
  const bool next = options.NextSessionAllowed;

  // Base settings before the per-type branches: write type 1, data block type 8, session format 0,
  // track mode 4.
  SetWriteType(p, 1);  // track at once, mode 1 blocks of 2048 bytes
  p[4] = 8;
  p[8] = 0;
  SetTrackMode(p, 4);
  if (type == kDiscDdCdR || type == kDiscDdCdRw) {
    SetWriteType(p, 2);
    SetTrackMode(p, 5);
  } else if (type == kDiscDvdMinusR || type == kDiscNeverDetected ||
             type == kDiscDvdMinusRwRestricted || type == kDiscDvdMinusRwSequential) {
    SetWriteType(p, 0);
    SetTrackMode(p, 5);
  }
  // In a test write, the multi-session field keeps the 11b of the starting byte C4h, unless a
  // branch below sets it.
  if (!options.TestWrite) SetMultiSession(p, next);
  // The DVD-R family always leaves the session open and uses a link size and packet size of 16;
  // only DVD-R itself gets fixed packets.
  if (type == kDiscDvdMinusR || type == kDiscDvdMinusRwRestricted ||
      type == kDiscDvdMinusRwSequential) {
    SetMultiSession(p, true);
    SetFixedPacket(p, type == kDiscDvdMinusR);
    SetPacketSize(p, 16);
    p[5] = 16;
    SetLinkSizeValid(p);
  }
  p[4] = 8;
  // DVD+RW and DVD+R use write type 2, track mode 4 and link size 16. Only DVD+R with a next
  // session gets fixed packets of 16. DVD+R closing the disc gets link size 0.
  if (type == kDiscDvdPlusRw || type == kDiscDvdPlusR) {
    SetWriteType(p, 2);
    SetTrackMode(p, 4);
    p[6] = 0;
    SetLinkSizeValid(p);
    p[5] = 16;
    const bool fixed = type == kDiscDvdPlusR && next;
    SetFixedPacket(p, fixed);
    SetPacketSize(p, fixed ? 16 : 0);
    if (type == kDiscDvdPlusR && !next) p[5] = 0;
  }
  if (type == kDiscDvdPlusRDoubleLayer) {
    SetWriteType(p, 2);
    SetTrackMode(p, 4);
    p[6] = 0;
    SetLinkSizeValid(p);
    p[5] = 0;
    SetFixedPacket(p, false);
    SetPacketSize(p, 0);
    SetMultiSession(p, next);
  } else if (options.BufferUnderrunProtection && recorder_buffer_underrun_free) {
    SetBit(p[2], 0x40, true);
  }
  p[14] = 0;
  p[15] = 150;
  if (options.TestWrite) SetBit(p[2], 0x10, true);
  return p;
}

bool SendWriteParameters(TSCSIDevice& device, const TWriteParameterOptions& options) {
  std::vector<std::uint8_t> answer(512, 0);
  if (!ModeSense10(device, kWriteParametersPage, false, answer)) return false;
  const std::size_t at = PagePosition(answer, kWriteParametersPage);
  const std::uint8_t length = answer[at + 1];
  const std::vector<std::uint8_t> page =
      BuildWriteParametersPage(options, length, device.BufferUnderrunFree);
  // The recorder's page is replaced but for its last two bytes.
  std::copy_n(page.begin(), length, answer.begin() + static_cast<std::ptrdiff_t>(at));
  // The mode data length is reserved in MODE SELECT: recorders refuse a
  // parameter list that still carries the MODE SENSE value.
  answer[0] = 0;
  answer[1] = 0;
  // The list runs to the end of the page and is capped at the buffer size. Example: a page at 8
  // with a length of 50 sends 60 bytes.
  const std::size_t list_length = std::min<std::size_t>(length + at + 2, answer.size());
  answer.resize(list_length);
  // Kept in the device record before MODE SELECT, so it stays there even when the recorder rejects
  // it.
  device.WriteParameters = answer;
  return ModeSelect10(device, answer);
}

std::uint32_t ExistingVolumeSize(TSCSIDevice& device) {
  const TDiscType type = DetectDiscType(device);
  SendWriteParameters(device, {device.TestWrite, device.BurnProof, type, false});
  std::uint32_t supplementary = 0, primary = 0;
  bool have_supplementary = false, have_primary = false;
  std::vector<std::uint8_t> sector(2048);
  for (std::uint32_t n = 16; n <= 31; ++n) {
    std::fill(sector.begin(), sector.end(), 0);
    if (!Read10(device, n, 1, sector)) continue;
    if (std::memcmp(&sector[1], "CD001", 5) != 0) continue;
    const std::uint32_t size = GetLE32(&sector[80]);
    // Only the first descriptor of each type counts. Example: a type 1 at sector 16 with 4990 and
    // a type 2 at sector 17 with 5000 return 5000.
    if (sector[0] == 2 && !have_supplementary) {
      supplementary = size;
      have_supplementary = true;
    } else if (sector[0] == 1 && !have_primary) {
      primary = size;
      have_primary = true;
    }
  }
  if (have_supplementary) return supplementary;
  return have_primary ? primary : 0;
}

}  // namespace arkwell::disc
