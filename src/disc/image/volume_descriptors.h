// ISO 9660 volume descriptors: primary, Joliet supplementary, ISO 9660:1999
// enhanced, the El Torito boot record and the set terminator.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes/fields.h"
#include "disc/image/find_data.h"

namespace arkwell::disc {

struct TVolumeDescriptorFields {
  std::uint8_t Type = 1;                       // 1 primary, 2 supplementary or enhanced
  std::uint8_t Version = 1;                    // 2 for the enhanced descriptor
  std::vector<std::uint8_t> VolumeIdentifier;  // at most 32 bytes, zero after its end
  std::uint32_t VolumeSpaceSize = 0;
  bool JolietEscape = false;  // 25h 2Fh 40h in the escape sequences field
  std::uint32_t PathTableSize = 0;
  std::uint32_t LPathTable = 0;  // absolute sectors
  std::uint32_t MPathTable = 0;
  std::uint32_t RootExtent = 0;
  std::uint32_t RootDataLength = 0;
  const TSystemTime* RootTime = nullptr;  // the root record's recording time; null: zeros
  std::int8_t RootTimeZone = 0;
  std::uint8_t FileStructureVersion = 1;
};

void WriteVolumeDescriptor(TBytes sector, const TVolumeDescriptorFields& fields);
void WriteBootRecord(TBytes sector, std::uint32_t boot_catalog_sector);
void WriteTerminator(TBytes sector);

// The El Torito boot catalog: validation entry and initial entry. False when
// the boot image size is none of the emulations the catalog can describe.
bool WriteBootCatalog(TBytes sector, std::uint64_t boot_image_size, std::uint32_t load_sector);

}  // namespace arkwell::disc
