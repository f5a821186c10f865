// The volume-level structures of the UDF bridge: the volume recognition
// sequence, the anchors, the volume descriptor sequences, the integrity
// descriptor and the file set descriptor.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "bytes/fields.h"

namespace arkwell::disc {

inline constexpr std::uint32_t kUdfAnchorSector = 256;
inline constexpr std::uint32_t kUdfMainSequenceSector = 32;
inline constexpr std::uint32_t kUdfReserveSequenceSector = 48;
inline constexpr std::uint32_t kUdfSequenceSectors = 6;
inline constexpr std::uint32_t kUdfIntegritySector = 64;

struct TUdfVolumeInfo {
  std::u16string VolumeIdentifier;
  timespec RecordedAtUtc{};
  // Added to every absolute sector number: the start of the track written.
  std::uint32_t SectorOffset = 0;
  std::uint32_t PartitionStart = 0;   // image sector, before the offset
  std::uint32_t PartitionLength = 0;  // sectors
  std::uint32_t RootEntryBlock = 0;   // logical block of the root directory's file entry
  std::uint32_t FileCount = 0;
  std::uint32_t DirectoryCount = 0;
  std::uint64_t NextUniqueId = 0;
};

// Three sectors: "BEA01", "NSR02", "TEA01".
void WriteVolumeRecognitionSequence(TBytes sectors);
// One sector: the anchor volume descriptor pointer recorded at `image_sector`.
void WriteAnchor(TBytes sector, std::uint32_t image_sector, const TUdfVolumeInfo& info);
// Six sectors: primary, logical volume, partition, unallocated space,
// implementation use and terminating descriptors, recorded from `first_sector`.
void WriteVolumeDescriptorSequence(TBytes sectors, std::uint32_t first_sector,
                                   const TUdfVolumeInfo& info);
// Two sectors: the logical volume integrity descriptor and a terminator.
void WriteIntegritySequence(TBytes sectors, const TUdfVolumeInfo& info);
// Two sectors at the partition start: the file set descriptor and a terminator.
void WriteFileSetSequence(TBytes sectors, const TUdfVolumeInfo& info);

}  // namespace arkwell::disc
