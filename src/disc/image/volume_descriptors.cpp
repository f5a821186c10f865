#include "disc/image/volume_descriptors.h"

#include "disc/image/directory_records.h"

namespace arkwell::disc {

namespace {

constexpr std::uint8_t kTypeBootRecord = 0;
constexpr std::uint8_t kTypeTerminator = 255;

void PutStandardIdentifier(TBytes sector, std::uint8_t type) {
  PutU8(sector, 0, type);       // volume descriptor type
  PutText(sector, 1, "CD001");  // standard identifier
  PutU8(sector, 6, 1);          // volume descriptor version
}

}  // namespace

void WriteVolumeDescriptor(TBytes sector, const TVolumeDescriptorFields& f) {
  PutStandardIdentifier(sector, f.Type);
  PutU8(sector, 6, f.Version);  // volume descriptor version
  PutU8(sector, 7, 0);          // volume flags / unused
  const std::size_t id_length = f.VolumeIdentifier.size() < 32 ? f.VolumeIdentifier.size() : 32;
  PutBytes(sector, 40, {f.VolumeIdentifier.data(), id_length});  // volume identifier
  PutBoth32(sector, 80, f.VolumeSpaceSize);                      // volume space size
  if (f.JolietEscape) {                                          // escape sequences
    PutU8(sector, 88, 0x25);
    PutU8(sector, 89, 0x2F);
    PutU8(sector, 90, 0x40);
  }
  PutBoth16(sector, 120, 1);                // volume set size
  PutBoth16(sector, 124, 1);                // volume sequence number
  PutBoth16(sector, 128, 2048);             // logical block size
  PutBoth32(sector, 132, f.PathTableSize);  // path table size
  PutLE32(sector, 140, f.LPathTable);       // location of type L path table
  PutBE32(sector, 148, f.MPathTable);       // location of type M path table
  TRecordFields root;                       // directory record for root
  root.Extent = f.RootExtent;
  root.DataLength = f.RootDataLength;
  root.Flags = 0x02;
  root.Time = f.RootTime;
  root.TimeZoneOffset = f.RootTimeZone;
  root.Name = {0x00};
  PutDirectoryRecord(sector.subspan(156, 34), root);
  PutU8(sector, 881, f.FileStructureVersion);  // file structure version
}

void WriteBootRecord(TBytes sector, std::uint32_t boot_catalog_sector) {
  PutStandardIdentifier(sector, kTypeBootRecord);
  PutText(sector, 7, "EL TORITO SPECIFICATION");  // boot system identifier
  PutLE32(sector, 71, boot_catalog_sector);       // absolute pointer to the boot catalog
}

void WriteTerminator(TBytes sector) { PutStandardIdentifier(sector, kTypeTerminator); }

bool WriteBootCatalog(TBytes sector, std::uint64_t boot_image_size, std::uint32_t load_sector) {
  std::uint8_t media_type = 0;
  std::uint16_t sector_count = 1;
  switch (boot_image_size) {
    case 2048:
      media_type = 0, sector_count = 4;
      break;  // no emulation: four 512-byte sectors
    case 1228800:
      media_type = 1;
      break;  // 1.2 MB diskette
    case 1474560:
      media_type = 2;
      break;  // 1.44 MB diskette
    case 2949120:
      media_type = 3;
      break;  // 2.88 MB diskette
    default:
      return false;
  }
  // Validation entry.
  PutU8(sector, 0, 1);                        // header ID
  PutU8(sector, 1, 0);                        // platform ID: 80x86
  PutText(sector, 4, "Arkwell Disc Burner");  // ID string
  PutU8(sector, 30, 0x55);                    // key bytes
  PutU8(sector, 31, 0xAA);
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < 32; i += 2)
    sum = static_cast<std::uint16_t>(sum + GetLE16(sector, i));
  PutLE16(sector, 28, static_cast<std::uint16_t>(0x10000 - sum));  // checksum: words sum to 0
  // Initial (default) entry.
  PutU8(sector, 32, 0x88);            // boot indicator: bootable
  PutU8(sector, 33, media_type);      // boot media type
  PutLE16(sector, 34, 0);             // load segment (0: the traditional 7C0h)
  PutU8(sector, 36, 0);               // system type
  PutLE16(sector, 38, sector_count);  // sector count
  PutLE32(sector, 40, load_sector);   // load RBA
  return true;
}

}  // namespace arkwell::disc
