/*
 * Fills one zeroed buffer of MetadataSectors sectors from a laid-out tree. BuildMetadata writes
 * the primary descriptor, any boot record, the enhanced and Joliet descriptors, the terminator and
 * the UDF structures, then each volume's path tables and directory extents, then any boot catalog.
 * Layout sector numbers serve as positions inside the buffer. The session start is added only to
 * sector numbers written into the structures, so one layout can be written at any place on the
 * disc. A TDirectoryContext carries the volume kind and area starts to the path-table and
 * directory writers.
 */
#include "disc/image/metadata_builder.h"

#include "bytes/fields.h"
#include "disc/image/directory_records.h"
#include "disc/image/find_data.h"
#include "disc/image/path_table.h"
#include "disc/image/text_convert.h"
#include "text/code_pages.h"
#include "disc/image/volume_descriptors.h"

namespace arkwell::disc {

namespace {

// The Joliet volume identifier is cut to 16 UTF-16 units, where the ISO one is cut to 32 bytes.
constexpr std::size_t kJolietVolumeIdentifierCharacters = 16;

// A window of `count` whole sectors starting at image sector `first`; these are buffer positions,
// without the session start.
TBytes Sectors(std::vector<std::uint8_t>& buffer, std::uint32_t first, std::uint32_t count) {
  return TBytes(buffer.data() + static_cast<std::size_t>(first) * kSectorSize,
                static_cast<std::size_t>(count) * kSectorSize);
}

std::vector<std::uint8_t> IsoVolumeIdentifier(const std::u16string& volume_id) {
  std::string text = AsciiUpper(text::Utf16ToCp1251Lossy(volume_id));
  // The cut comes after the code-page conversion, so the limit is 32 bytes of converted text, not
  // 32 UTF-16 units.
  if (text.size() > 32) text.resize(32);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> JolietVolumeIdentifier(const std::u16string& volume_id) {
  return ToUcs2BigEndian(
      std::u16string_view(volume_id).substr(0, kJolietVolumeIdentifierCharacters));
}

// Writes one volume's L and M path tables, each spanning the same number of sectors. It then
// writes each directory at its area start plus its offset, sized by the layout's measure for that
// volume kind.
void WriteVolume(std::vector<std::uint8_t>& buffer, const TFileTree& tree,
                 const TImageLayout& layout, const TDirectoryContext& context,
                 std::uint32_t l_table, std::uint32_t m_table, std::uint32_t table_size) {
  const std::uint32_t table_sectors = static_cast<std::uint32_t>(SectorsFor(table_size));
  WritePathTable(Sectors(buffer, l_table, table_sectors), layout.PathTableOrder, context,
                 TPathTableType::L);
  WritePathTable(Sectors(buffer, m_table, table_sectors), layout.PathTableOrder, context,
                 TPathTableType::M);
  const bool iso = context.Kind == TVolumeKind::Iso;
  for (const auto& dir : tree.Directories()) {
    const std::uint32_t offset = iso ? dir->IsoExtentOffset : dir->JolietExtentOffset;
    const std::uint32_t size = iso ? dir->IsoExtentSize : dir->JolietExtentSize;
    WriteDirectory(Sectors(buffer, context.AreaStart + offset, size / kSectorSize), *dir, context);
  }
}

}  // namespace

TUdfVolumeInfo MakeUdfVolumeInfo(const TFileTree& tree, const TImageLayout& layout,
                                 const TImageSettings& settings,
                                 const TSessionPlacement& placement) {
  TUdfVolumeInfo info;
  info.VolumeIdentifier = settings.VolumeID;
  info.RecordedAtUtc = layout.PreparedAtUtc;
  info.SectorOffset = placement.UdfSectorOffset;
  info.PartitionStart = kUdfPartitionStart;
  // The partition ends before the closing anchor.
  info.PartitionLength = layout.TotalSectors - 1 - kUdfPartitionStart;
  // Blocks inside the partition count from its start: a root entry at sector 300 is block 43.
  info.RootEntryBlock = tree.Root().UdfEntrySector - kUdfPartitionStart;
  info.FileCount = layout.UdfFileCount;
  info.DirectoryCount = layout.UdfDirectoryCount;
  info.NextUniqueId = layout.UdfNextUniqueId;
  return info;
}

std::vector<std::uint8_t> BuildMetadata(const TFileTree& tree, const TImageLayout& layout,
                                        const TImageSettings& settings,
                                        const TSessionPlacement& placement) {
  // Zero-filled, so every sector no writer touches, such as the system area and the padding up to
  // 150, stays zero.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(layout.MetadataSectors) * kSectorSize,
                                   0);
  // `s` is added to each sector number stored in a structure: path-table locations, the boot
  // catalog and the boot image.
  const std::uint32_t s = placement.SessionStart;
  const bool iso1999 = settings.ISO9660v1999FS;
  const TDirEntry& root = tree.Root();

  TDirectoryContext iso;
  iso.Kind = TVolumeKind::Iso;
  iso.Iso1999 = iso1999;
  iso.AreaStart = layout.IsoDirectoryAreaStart;
  iso.DataAreaStart = layout.DataAreaStart;
  iso.SessionStart = s;
  iso.TimeZoneOffset = layout.TimeZoneOffset;
  // The volume time is the local time of the preparation moment. Its zone, in quarter hours, comes
  // from that moment, not from layout.TimeZoneOffset.
  const TSystemTime volume_time = LocalTimeOf(layout.PreparedAtUtc);
  iso.VolumeTime = &volume_time;
  iso.VolumeTimeZone = ZoneOffsetQuarterHours(layout.PreparedAtUtc.tv_sec);

  TVolumeDescriptorFields primary;
  primary.Type = 1;
  primary.VolumeIdentifier = IsoVolumeIdentifier(settings.VolumeID);
  // The rounded total plus the addend for a volume being extended.
  primary.VolumeSpaceSize = layout.TotalSectors + placement.VolumeSizeAddend;
  // Bytes 88-119 of the primary descriptor are a reserved field that must be
  // zero: with an escape sequence there, libarchive finds no volume at all and
  // isoinfo takes the primary tree for the Joliet one. Only the supplementary
  // descriptor carries the Joliet escape.
  primary.JolietEscape = false;
  primary.PathTableSize = layout.IsoPathTableSize;
  primary.LPathTable = layout.IsoLPathTable + s;
  primary.MPathTable = layout.IsoMPathTable + s;
  primary.RootExtent = DirectoryExtentSector(root, iso);
  primary.RootDataLength = root.IsoExtentSize;
  primary.RootTime = iso.VolumeTime;
  primary.RootTimeZone = iso.VolumeTimeZone;
  WriteVolumeDescriptor(Sectors(buffer, layout.PrimarySector, 1), primary);

  // The boot record holds the catalog's disc sector.
  if (layout.BootRecordSector != 0)
    WriteBootRecord(Sectors(buffer, layout.BootRecordSector, 1), layout.BootCatalogSector + s);

  if (layout.EnhancedSector != 0) {
    // A copy of the primary, so identifier, path tables and root are shared; only type and version
    // fields change.
    TVolumeDescriptorFields enhanced = primary;
    enhanced.Type = 2;
    enhanced.Version = 2;
    enhanced.FileStructureVersion = 2;
    WriteVolumeDescriptor(Sectors(buffer, layout.EnhancedSector, 1), enhanced);
  }

  // Built even without Joliet, but used only when the layout placed a Joliet descriptor.
  TDirectoryContext joliet = iso;
  joliet.Kind = TVolumeKind::Joliet;
  joliet.Iso1999 = false;
  joliet.AreaStart = layout.JolietDirectoryAreaStart;
  if (layout.JolietSector != 0) {
    // Inherits the primary's volume space size and root time.
    TVolumeDescriptorFields supplementary = primary;
    supplementary.Type = 2;
    supplementary.VolumeIdentifier = JolietVolumeIdentifier(settings.VolumeID);
    supplementary.JolietEscape = true;
    supplementary.PathTableSize = layout.JolietPathTableSize;
    supplementary.LPathTable = layout.JolietLPathTable + s;
    supplementary.MPathTable = layout.JolietMPathTable + s;
    supplementary.RootExtent = DirectoryExtentSector(root, joliet);
    supplementary.RootDataLength = root.JolietExtentSize;
    WriteVolumeDescriptor(Sectors(buffer, layout.JolietSector, 1), supplementary);
  }

  WriteTerminator(Sectors(buffer, layout.TerminatorSector, 1));

  if (settings.UDFBridge) {
    const TUdfVolumeInfo info = MakeUdfVolumeInfo(tree, layout, settings, placement);
    // UDF structures sit at fixed sectors. The main and reserve sequences carry the same info,
    // each passed its own starting sector.
    WriteVolumeRecognitionSequence(Sectors(buffer, layout.UdfRecognitionSector, 3));
    WriteVolumeDescriptorSequence(Sectors(buffer, kUdfMainSequenceSector, kUdfSequenceSectors),
                                  kUdfMainSequenceSector, info);
    WriteVolumeDescriptorSequence(Sectors(buffer, kUdfReserveSequenceSector, kUdfSequenceSectors),
                                  kUdfReserveSequenceSector, info);
    WriteIntegritySequence(Sectors(buffer, kUdfIntegritySector, 2), info);
    WriteAnchor(Sectors(buffer, kUdfAnchorSector, 1), kUdfAnchorSector, info);
    // The file set descriptor and its terminator open the partition at sector 257.
    WriteFileSetSequence(Sectors(buffer, kUdfPartitionStart, 2), info);
  }

  // The ISO volume is always written; the Joliet one only when its descriptor was placed.
  WriteVolume(buffer, tree, layout, iso, layout.IsoLPathTable, layout.IsoMPathTable,
              layout.IsoPathTableSize);
  if (layout.JolietSector != 0)
    WriteVolume(buffer, tree, layout, joliet, layout.JolietLPathTable, layout.JolietMPathTable,
                layout.JolietPathTableSize);

  if (layout.BootCatalogSector != 0)
    WriteBootCatalog(Sectors(buffer, layout.BootCatalogSector, 1), layout.BootImageSize,
                     layout.BootImageSector + s);
  return buffer;
}

}  // namespace arkwell::disc
