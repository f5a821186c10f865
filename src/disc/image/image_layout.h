// PrepareImage's layout of a file tree in 2048-byte sectors: where every
// descriptor, path table, directory extent and file goes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "disc/image/file_tree.h"

namespace arkwell::disc {

inline constexpr std::uint32_t kSectorSize = 2048;
inline constexpr std::uint32_t kSystemAreaSectors = 16;
inline constexpr std::uint32_t kMinimumMetadataSectors = 150;
inline constexpr std::uint32_t kTotalSectorMultiple = 32;
// With the UDF bridge the ISO structures resume after the UDF anchor (256),
// the file set descriptor (257) and its terminator (258).
inline constexpr std::uint32_t kUdfFirstFreeSector = 259;
inline constexpr std::uint32_t kUdfPartitionStart = 257;

// The settings of the image builder that shape the image.
struct TImageSettings {
  bool ReplaceFile = false;
  std::u16string VolumeID;
  bool JolietFileSystem = true;
  bool ISO9660v1999FS = false;
  bool UDFBridge = false;
  std::string BootImage;  // empty: no El Torito boot record
  std::uint64_t BootImageSize = 0;
};

struct TImageLayout {
  bool Valid = false;

  std::uint32_t PrimarySector = 0;
  std::uint32_t BootRecordSector = 0;  // 0: none (descriptors are never below 16)
  std::uint32_t EnhancedSector = 0;
  std::uint32_t JolietSector = 0;
  std::uint32_t TerminatorSector = 0;
  std::uint32_t UdfRecognitionSector = 0;

  std::uint32_t IsoPathTableSize = 0;
  std::uint32_t IsoLPathTable = 0;
  std::uint32_t IsoMPathTable = 0;
  std::uint32_t JolietPathTableSize = 0;
  std::uint32_t JolietLPathTable = 0;
  std::uint32_t JolietMPathTable = 0;

  std::uint32_t IsoDirectoryAreaStart = 0;
  std::uint32_t IsoDirectorySectors = 0;
  std::uint32_t JolietDirectoryAreaStart = 0;
  std::uint32_t JolietDirectorySectors = 0;

  std::uint32_t BootCatalogSector = 0;
  std::uint32_t BootImageSector = 0;
  std::uint32_t BootImageSize = 0;

  std::int32_t PadCount = 0;          // 150 minus the first sector after the metadata
  std::uint32_t MetadataSectors = 0;  // sectors of the metadata buffer (at least 150)
  std::uint32_t UdfAreaStart = 0;     // UDF file entries and identifiers
  std::uint32_t UdfAreaSectors = 0;
  std::uint64_t UdfNextUniqueId = 0;
  std::uint32_t UdfFileCount = 0;
  std::uint32_t UdfDirectoryCount = 0;
  std::uint32_t DataAreaStart = 0;
  std::uint32_t FileSectors = 0;
  std::uint32_t TotalSectors = 0;
  bool AnchorNeedsOwnBlock = false;
  std::uint32_t ImageSectors = 0;  // PrepareImage's result: before rounding to 32

  std::int8_t TimeZoneOffset = 0;          // 15-minute units
  timespec PreparedAtUtc{};                // UDF timestamps
  std::vector<TDirEntry*> PathTableOrder;  // by path-table number, the root first
};

// Steps 2 to 15 of PrepareImage: gives every directory its depth and number,
// sorts children, fits Joliet and UDF names, and places everything. The tree's
// children lists are reordered and its layout fields filled.
TImageLayout LayOutImage(TFileTree& tree, const TImageSettings& settings,
                         std::int8_t time_zone_offset, timespec now_utc);

// Sectors needed for a byte count.
std::uint64_t SectorsFor(std::uint64_t bytes);

}  // namespace arkwell::disc
