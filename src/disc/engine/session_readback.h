// Reading a burnt session back the way a disc reader finds it: the start of
// the last session from the table of contents, the volume descriptors from
// there, the root directory, and a file's extent, whose CRC-32 tells whether
// the disc holds what was meant to be burnt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/mmc/scsi_device.h"

namespace arkwell::disc {

// A file of the root folder to find on the disc after a burn.
struct TReadBackFile {
  std::vector<std::uint8_t> JolietName;  // as the Joliet directory records it (UCS-2 big-endian)
  std::vector<std::uint8_t> IsoName;     // as the primary directory records it
  std::uint64_t Size = 0;
  // The CRC-32 of the bytes the file was burnt from; none when they cannot be read.
  std::function<std::optional<std::uint32_t>()> SourceCrc;
};

enum class TReadBackResult {
  Same,        // found, and its bytes have the source's CRC-32
  NoVolume,    // no volume descriptors at the start of the last session
  NotFound,    // the root directory of that volume does not name the file
  Unreadable,  // a sector of the session could not be read
  Differs,     // found, but its bytes differ from the source's
  NoSource,    // the source's bytes could not be read again
};

struct TReadBackReport {
  TReadBackResult Result = TReadBackResult::Same;
  std::uint32_t DiscCrc = 0;    // Differs: the CRC-32 of the file read from the disc
  std::uint32_t SourceCrc = 0;  // Differs: the CRC-32 of its source
};

// The CRC-32 (as ZIP uses it) of `data` continued from `crc` (0 to begin).
std::uint32_t UpdateCrc32(std::uint32_t crc, std::span<const std::uint8_t> data);
// The CRC-32 of a local file's bytes; none when it cannot be read.
std::optional<std::uint32_t> FileCrc32(const std::string& path);

// The first sector of the last session the disc's table of contents names;
// none when the recorder gives no table of contents.
std::optional<std::uint32_t> LastSessionStart(TSCSIDevice& device);

// Finds `file` in the root folder of the volume whose descriptors start at
// `session_start` + 16 (the Joliet tree when the volume has one, as readers
// prefer it) and compares the CRC-32 of its extents with the source's.
TReadBackReport ReadBackFile(TSCSIDevice& device, std::uint32_t session_start,
                             const TReadBackFile& file);

}  // namespace arkwell::disc
