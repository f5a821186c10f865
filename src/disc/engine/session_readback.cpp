/*
 * Checks a burned file against its source by reading it back from the disc. LastSessionStart finds
 * the last session through READ TOC. RootDirectory scans that session's ISO 9660 volume
 * descriptors and picks the Joliet root if there is one, else the primary root. FindExtents looks
 * up the file's records in the root directory. ReadBackFile then reads those extents in pieces and
 * feeds them to a running CRC-32, which it compares with the source's CRC and the expected size.
 */
#include "disc/engine/session_readback.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "bytes/fields.h"
#include "disc/file_handle.h"
#include "disc/mmc/scsi_commands.h"

namespace arkwell::disc {

namespace {

constexpr std::uint32_t kSector = 2048;
constexpr std::uint16_t kReadSectors = 32;  // one READ (10) of 64 KiB
// Volume descriptors a reader looks through before it gives up on a volume.
constexpr std::uint32_t kMaxDescriptors = 32;
// A root directory larger than this is no directory a burn wrote.
constexpr std::uint32_t kMaxDirectoryBytes = 16 * 1048576;
constexpr std::uint8_t kFlagMultiExtent = 0x80;
// The root directory record sits at this offset within a primary or supplementary volume
// descriptor.
constexpr std::size_t kRootRecord = 156;

struct TExtent {
  std::uint32_t Sector = 0;
  std::uint32_t Bytes = 0;
};


// The root directory's extent of the volume at `session_start`: the Joliet
// one when there is a Joliet descriptor, else the primary one.
std::optional<TExtent> RootDirectory(TSCSIDevice& device, std::uint32_t session_start,
                                     bool& joliet, bool& unreadable) {
  std::vector<std::uint8_t> sector(kSector);
  std::optional<TExtent> primary, supplementary;
  // Volume descriptors begin 16 sectors into the session. Scanning stops at the terminator (type
  // 255) or at a sector that does not carry the "CD001" identifier, and never goes past 32
  // descriptors.
  for (std::uint32_t n = 16; n < 16 + kMaxDescriptors; ++n) {
    if (!Read10(device, session_start + n, 1, sector)) {
      unreadable = true;
      return std::nullopt;
    }
    if (std::memcmp(&sector[1], "CD001", 5) != 0 || sector[0] == 255) break;
    // ISO 9660 stores each number in both byte orders; the little-endian half comes first, at +2
    // for the extent and +10 for its length.
    const TExtent root{GetLE32(&sector[kRootRecord + 2]), GetLE32(&sector[kRootRecord + 10])};
    // A supplementary descriptor counts as Joliet only with one of the three Joliet escape
    // sequences; other supplementary descriptors are ignored.
    const bool joliet_escape = sector[88] == '%' && sector[89] == '/' &&
                               (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E');
    if (sector[0] == 1 && !primary) primary = root;
    if (sector[0] == 2 && joliet_escape && !supplementary) supplementary = root;
  }
  joliet = supplementary.has_value();
  return joliet ? supplementary : primary;
}

// A primary directory's name may end in a version number (";1").
std::vector<std::uint8_t> WithoutVersion(std::vector<std::uint8_t> name) {
  const auto semicolon = std::find(name.begin(), name.end(), ';');
  name.erase(semicolon, name.end());
  return name;
}

// The extents of the file the directory names `name`, in order (a file
// larger than 4 GiB has several records of the same name).
std::vector<TExtent> FindExtents(const std::vector<std::uint8_t>& directory,
                                 const std::vector<std::uint8_t>& name, bool joliet) {
  std::vector<TExtent> extents;
  bool more = false;  // the last record found says more extents follow
  for (std::size_t at = 0; at < directory.size();) {
    const std::uint8_t length = directory[at];
    const std::size_t in_sector = at % kSector;
    // Records never cross a sector boundary. A zero length, a record too short to hold a name, or
    // a record that would run past the sector ends that sector's records, and the scan resumes at
    // the next sector.
    if (length == 0 || in_sector + length > kSector || length < 34) {
      at += kSector - in_sector;  // the rest of the sector is unused
      continue;
    }
    const std::uint8_t name_length = directory[at + 32];
    // A name that would run past its own record is skipped rather than read beyond the record.
    if (33u + name_length <= length) {
      std::vector<std::uint8_t> recorded(directory.begin() + static_cast<std::ptrdiff_t>(at + 33),
                                         directory.begin() +
                                             static_cast<std::ptrdiff_t>(at + 33 + name_length));
      if (!joliet) recorded = WithoutVersion(std::move(recorded));
      // Only the first record with this name starts the list. Further records with the same name
      // are added only while the previous one had the multi-extent flag, so an unrelated record
      // with the same name after the last extent is not appended.
      if (recorded == name && (extents.empty() || more)) {
        extents.push_back({GetLE32(&directory[at + 2]), GetLE32(&directory[at + 10])});
        more = (directory[at + 25] & kFlagMultiExtent) != 0;
      }
    }
    at += length;
  }
  return extents;
}

bool ReadExtent(TSCSIDevice& device, const TExtent& extent, std::vector<std::uint8_t>& into) {
  // The buffer is read in whole sectors and then trimmed to the byte length. For example, 5000
  // bytes reads 3 sectors (6144 bytes) in one READ (10) and keeps 5000. A length of 0 reads
  // nothing and returns an empty buffer.
  into.resize(std::size_t{extent.Bytes + kSector - 1} / kSector * kSector);
  for (std::uint32_t done = 0; done < into.size() / kSector;) {
    const auto count = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(kReadSectors, static_cast<std::uint32_t>(into.size() / kSector) - done));
    if (!Read10(device, extent.Sector + done, count,
                std::span(into).subspan(std::size_t{done} * kSector, std::size_t{count} * kSector)))
      return false;
    done += count;
  }
  into.resize(extent.Bytes);
  return true;
}

}  // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, std::span<const std::uint8_t> data) {
  // zlib takes the length as uInt: very large spans go in pieces.
  while (!data.empty()) {
    // Pieces of 1 GiB fit in a 32-bit length.
    const std::size_t piece = std::min<std::size_t>(data.size(), 1u << 30);
    crc = static_cast<std::uint32_t>(crc32(crc, data.data(), static_cast<uInt>(piece)));
    data = data.subspan(piece);
  }
  return crc;
}

std::optional<std::uint32_t> FileCrc32(const std::string& path) {
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return std::nullopt;
  std::vector<std::uint8_t> buffer(1048576);
  // zlib's CRC-32 starts from 0, so this value matches the running CRC of the disc data.
  std::uint32_t crc = 0;
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return crc;
    crc = UpdateCrc32(crc, std::span(buffer).first(static_cast<std::size_t>(n)));
  }
}

std::optional<std::uint32_t> LastSessionStart(TSCSIDevice& device) {
  std::array<std::uint8_t, 12> toc{};
  // Format 1 answers with session information; bytes 8 to 11 hold the start address of the first
  // track in the last session.
  if (!ReadToc(device, /*msf=*/false, /*format=*/1, 0, toc)) return std::nullopt;
  return GetBE32(&toc[8]);
}

TReadBackReport ReadBackFile(TSCSIDevice& device, std::uint32_t session_start,
                             const TReadBackFile& file) {
  TReadBackReport report;
  bool joliet = false, unreadable = false;
  const std::optional<TExtent> root = RootDirectory(device, session_start, joliet, unreadable);
  if (!root) {
    report.Result = unreadable ? TReadBackResult::Unreadable : TReadBackResult::NoVolume;
    return report;
  }
  std::vector<std::uint8_t> directory;
  // A root directory of zero size, or one over the 16 MiB cap, is reported as no volume rather
  // than read.
  if (root->Bytes == 0 || root->Bytes > kMaxDirectoryBytes) {
    report.Result = TReadBackResult::NoVolume;
    return report;
  }
  if (!ReadExtent(device, *root, directory)) {
    report.Result = TReadBackResult::Unreadable;
    return report;
  }
  const std::vector<TExtent> extents =
      FindExtents(directory, joliet ? file.JolietName : file.IsoName, joliet);
  if (extents.empty()) {
    report.Result = TReadBackResult::NotFound;
    return report;
  }
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> data;
  for (const TExtent& extent : extents) {
    // Read a piece at a time: an archive may be larger than memory allows.
    for (std::uint32_t offset = 0; offset < extent.Bytes;) {
      // Each piece is at most 64 × 2048 × 16 bytes, which is 2 MiB, so a 5 MiB extent is read as
      // 2, 2 and 1 MiB. Every full piece is a whole number of sectors, so offset / kSector is
      // exact.
      const std::uint32_t piece = std::min<std::uint32_t>(extent.Bytes - offset, 64 * kSector * 16);
      if (!ReadExtent(device, {extent.Sector + offset / kSector, piece}, data)) {
        report.Result = TReadBackResult::Unreadable;
        return report;
      }
      crc = UpdateCrc32(crc, data);
      offset += piece;
    }
    size += extent.Bytes;
  }
  // The source CRC is computed only after the disc data has been read in full; a source that is
  // missing or unreadable gives NoSource.
  const std::optional<std::uint32_t> source = file.SourceCrc ? file.SourceCrc() : std::nullopt;
  if (!source) {
    report.Result = TReadBackResult::NoSource;
    return report;
  }
  report.DiscCrc = crc;
  report.SourceCrc = *source;
  // Both the size and the CRC must match; equal CRCs with a different total size still count as
  // Differs.
  report.Result = size == file.Size && crc == *source ? TReadBackResult::Same
                                                       : TReadBackResult::Differs;
  return report;
}

}  // namespace arkwell::disc
