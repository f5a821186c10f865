#include "disc/image/udf/udf_volume.h"

#include <cstdio>

#include "disc/image/image_layout.h"
#include "disc/image/udf/udf_primitives.h"

namespace arkwell::disc {

namespace {

constexpr std::uint32_t kSequenceExtentBytes = 16 * kSectorSize;
constexpr std::size_t kPrimaryVolumeDescriptorLength = 512;
constexpr std::size_t kLogicalVolumeDescriptorLength = 446;
constexpr std::size_t kPartitionDescriptorLength = 512;
constexpr std::size_t kUnallocatedSpaceDescriptorLength = 24;
constexpr std::size_t kImplementationUseDescriptorLength = 512;
constexpr std::size_t kTerminatingDescriptorLength = 512;
constexpr std::size_t kAnchorLength = 512;
constexpr std::size_t kIntegrityDescriptorLength = 134;
constexpr std::size_t kFileSetDescriptorLength = 512;
constexpr const char* kImplementationIdentifier = "*Arkwell UDF";
constexpr const char* kDomainIdentifier = "*OSTA UDF Compliant";

void WriteStructureDescriptor(TBytes sector, const char* identifier) {
  PutU8(sector, 0, 0);             // structure type
  PutText(sector, 1, identifier);  // standard identifier
  PutU8(sector, 6, 1);             // structure version
}

void WriteTerminating(TBytes sector, std::uint32_t tag_location) {
  PutDescriptorTag(sector.first(kTerminatingDescriptorLength), kUdfTerminatingDescriptor,
                   tag_location);
}

// UDF 2.2.2.5: the volume set identifier starts with 16 characters that are
// unique to this volume set: the preparation time in hexadecimal.
std::u16string VolumeSetIdentifier(const TUdfVolumeInfo& info) {
  char text[17];
  std::snprintf(text, sizeof text, "%08llX%08lX",
                static_cast<unsigned long long>(info.RecordedAtUtc.tv_sec) & 0xFFFFFFFFull,
                static_cast<unsigned long>(info.RecordedAtUtc.tv_nsec) & 0xFFFFFFFFul);
  std::u16string out;
  for (const char* p = text; *p != 0; ++p) out += static_cast<char16_t>(*p);
  return out;
}

void WritePrimaryVolumeDescriptor(TBytes d, std::uint32_t location, const TUdfVolumeInfo& info) {
  PutLE32(d, 16, 0);                                  // volume descriptor sequence number
  PutLE32(d, 20, 0);                                  // primary volume descriptor number
  PutDstring(d, 24, 32, info.VolumeIdentifier);       // volume identifier
  PutLE16(d, 56, 1);                                  // volume sequence number
  PutLE16(d, 58, 1);                                  // maximum volume sequence number
  PutLE16(d, 60, 2);                                  // interchange level
  PutLE16(d, 62, 3);                                  // maximum interchange level
  PutLE32(d, 64, 1);                                  // character set list
  PutLE32(d, 68, 1);                                  // maximum character set list
  PutDstring(d, 72, 128, VolumeSetIdentifier(info));  // volume set identifier
  PutCharspec(d, 200);                                // descriptor character set
  PutCharspec(d, 264);                                // explanatory character set
  PutTimestamp(d, 376, info.RecordedAtUtc);           // recording date and time
  PutRegid(d, 388, kImplementationIdentifier, TRegidSuffix::Implementation);
  PutDescriptorTag(d.first(kPrimaryVolumeDescriptorLength), kUdfPrimaryVolumeDescriptor, location);
}

void WriteLogicalVolumeDescriptor(TBytes d, std::uint32_t location, const TUdfVolumeInfo& info) {
  PutLE32(d, 16, 1);                                          // volume descriptor sequence number
  PutCharspec(d, 20);                                         // descriptor character set
  PutDstring(d, 84, 128, info.VolumeIdentifier);              // logical volume identifier
  PutLE32(d, 212, kSectorSize);                               // logical block size
  PutRegid(d, 216, kDomainIdentifier, TRegidSuffix::Domain);  // domain identifier
  PutLongAd(d, 248, 2 * kSectorSize, 0, 0);                   // logical volume contents use: FSD
  PutLE32(d, 264, 6);                                         // map table length
  PutLE32(d, 268, 1);                                         // number of partition maps
  PutRegid(d, 272, kImplementationIdentifier, TRegidSuffix::Implementation);
  PutExtentAd(d, 432, 2 * kSectorSize,
              kUdfIntegritySector + info.SectorOffset);  // integrity sequence
  PutU8(d, 440, 1);                                      // partition map type 1
  PutU8(d, 441, 6);                                      // partition map length
  PutLE16(d, 442, 1);                                    // volume sequence number
  PutLE16(d, 444, 0);                                    // partition number
  PutDescriptorTag(d.first(kLogicalVolumeDescriptorLength), kUdfLogicalVolumeDescriptor, location);
}

void WritePartitionDescriptor(TBytes d, std::uint32_t location, const TUdfVolumeInfo& info) {
  PutLE32(d, 16, 2);                                         // volume descriptor sequence number
  PutLE16(d, 20, 1);                                         // partition flags: allocated
  PutLE16(d, 22, 0);                                         // partition number
  PutRegid(d, 24, "+NSR02", TRegidSuffix::None);             // partition contents
  PutLE32(d, 184, 1);                                        // access type: read-only
  PutLE32(d, 188, info.PartitionStart + info.SectorOffset);  // partition starting location
  PutLE32(d, 192, info.PartitionLength);                     // partition length
  PutRegid(d, 196, kImplementationIdentifier, TRegidSuffix::Implementation);
  PutDescriptorTag(d.first(kPartitionDescriptorLength), kUdfPartitionDescriptor, location);
}

void WriteUnallocatedSpaceDescriptor(TBytes d, std::uint32_t location) {
  PutLE32(d, 16, 3);  // volume descriptor sequence number
  PutLE32(d, 20, 0);  // number of allocation descriptors
  PutDescriptorTag(d.first(kUnallocatedSpaceDescriptorLength), kUdfUnallocatedSpaceDescriptor,
                   location);
}

void WriteImplementationUseDescriptor(TBytes d, std::uint32_t location,
                                      const TUdfVolumeInfo& info) {
  PutLE32(d, 16, 4);  // volume descriptor sequence number
  PutRegid(d, 20, "*UDF LV Info", TRegidSuffix::UdfIdentifier);  // implementation identifier
  PutCharspec(d, 52);                                            // LVI charset
  PutDstring(d, 116, 128, info.VolumeIdentifier);                // logical volume identifier
  PutRegid(d, 352, kImplementationIdentifier, TRegidSuffix::Implementation);  // implementation ID
  PutDescriptorTag(d.first(kImplementationUseDescriptorLength),
                   kUdfImplementationUseVolumeDescriptor, location);
}

}  // namespace

void WriteVolumeRecognitionSequence(TBytes sectors) {
  WriteStructureDescriptor(sectors.subspan(0, kSectorSize), "BEA01");
  WriteStructureDescriptor(sectors.subspan(kSectorSize, kSectorSize), "NSR02");
  WriteStructureDescriptor(sectors.subspan(2 * kSectorSize, kSectorSize), "TEA01");
}

void WriteAnchor(TBytes sector, std::uint32_t image_sector, const TUdfVolumeInfo& info) {
  PutExtentAd(sector, 16, kSequenceExtentBytes, kUdfMainSequenceSector + info.SectorOffset);
  PutExtentAd(sector, 24, kSequenceExtentBytes, kUdfReserveSequenceSector + info.SectorOffset);
  PutDescriptorTag(sector.first(kAnchorLength), kUdfAnchorVolumeDescriptorPointer,
                   image_sector + info.SectorOffset);
}

void WriteVolumeDescriptorSequence(TBytes sectors, std::uint32_t first_sector,
                                   const TUdfVolumeInfo& info) {
  const std::uint32_t at = first_sector + info.SectorOffset;
  auto sector = [&](std::uint32_t i) { return sectors.subspan(i * kSectorSize, kSectorSize); };
  WritePrimaryVolumeDescriptor(sector(0), at, info);
  WriteLogicalVolumeDescriptor(sector(1), at + 1, info);
  WritePartitionDescriptor(sector(2), at + 2, info);
  WriteUnallocatedSpaceDescriptor(sector(3), at + 3);
  WriteImplementationUseDescriptor(sector(4), at + 4, info);
  WriteTerminating(sector(5), at + 5);
}

void WriteIntegritySequence(TBytes sectors, const TUdfVolumeInfo& info) {
  TBytes d = sectors.subspan(0, kSectorSize);
  PutTimestamp(d, 16, info.RecordedAtUtc);  // recording date and time
  PutLE32(d, 28, 1);                        // integrity type: close
  PutExtentAd(d, 32, 0, 0);                 // next integrity extent
  PutLE64(d, 40, info.NextUniqueId);        // logical volume header: unique ID
  PutLE32(d, 72, 1);                        // number of partitions
  PutLE32(d, 76, 46);                       // length of implementation use
  PutLE32(d, 80, 0);                        // free space table
  PutLE32(d, 84, info.PartitionLength);     // size table
  PutRegid(d, 88, kImplementationIdentifier, TRegidSuffix::Implementation);
  PutLE32(d, 120, info.FileCount);       // number of files
  PutLE32(d, 124, info.DirectoryCount);  // number of directories
  PutLE16(d, 128, kUdfRevision);         // minimum UDF read revision
  PutLE16(d, 130, kUdfRevision);         // minimum UDF write revision
  PutLE16(d, 132, kUdfRevision);         // maximum UDF write revision
  PutDescriptorTag(d.first(kIntegrityDescriptorLength), kUdfLogicalVolumeIntegrityDescriptor,
                   kUdfIntegritySector + info.SectorOffset);
  WriteTerminating(sectors.subspan(kSectorSize, kSectorSize),
                   kUdfIntegritySector + 1 + info.SectorOffset);
}

void WriteFileSetSequence(TBytes sectors, const TUdfVolumeInfo& info) {
  TBytes d = sectors.subspan(0, kSectorSize);
  PutTimestamp(d, 16, info.RecordedAtUtc);         // recording date and time
  PutLE16(d, 28, 3);                               // interchange level
  PutLE16(d, 30, 3);                               // maximum interchange level
  PutLE32(d, 32, 1);                               // character set list
  PutLE32(d, 36, 1);                               // maximum character set list
  PutLE32(d, 40, 0);                               // file set number
  PutLE32(d, 44, 0);                               // file set descriptor number
  PutCharspec(d, 48);                              // logical volume identifier character set
  PutDstring(d, 112, 128, info.VolumeIdentifier);  // logical volume identifier
  PutCharspec(d, 240);                             // file set character set
  PutDstring(d, 304, 32, info.VolumeIdentifier);   // file set identifier
  PutLongAd(d, 400, kSectorSize, info.RootEntryBlock, 0);     // root directory ICB
  PutRegid(d, 416, kDomainIdentifier, TRegidSuffix::Domain);  // domain identifier
  PutDescriptorTag(d.first(kFileSetDescriptorLength), kUdfFileSetDescriptor, 0);
  WriteTerminating(sectors.subspan(kSectorSize, kSectorSize), 1);
}

}  // namespace arkwell::disc
