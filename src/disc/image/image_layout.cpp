/*
 * Computes where every structure of the image goes, in 2048-byte sectors, from the file tree and
 * the settings. LayOutImage first gives directories their depths and path-table numbers, sorts
 * children and fits Joliet and UDF names, all before any record or table size is measured. It then
 * advances one running sector counter, `next`, through the descriptors, path tables, ISO and
 * Joliet directory areas, boot catalog, padding to 150 sectors, boot image, UDF area and file
 * data. Results go both into the tree's entries and into the returned TImageLayout, which the
 * metadata builder reads.
 */
#include "disc/image/image_layout.h"

#include <algorithm>
#include <limits>

#include "disc/image/directory_records.h"
#include "disc/image/name_fitting.h"
#include "disc/image/path_table.h"
#include "disc/image/text_convert.h"
#include "disc/image/udf/udf_files.h"

namespace arkwell::disc {

namespace {

// Narrows SectorsFor to 32 bits; used only for a directory's UDF identifier bytes.
std::uint32_t Sectors32(std::uint64_t bytes) {
  return static_cast<std::uint32_t>(SectorsFor(bytes));
}

// The root is the directory that is its own parent and gets depth 0; a child of the root gets 1,
// and its child gets 2.
void GiveDepths(TFileTree& tree) {
  // A directory is always created after its parent, so creation order visits
  // parents first.
  for (const auto& dir : tree.Directories())
    dir->Depth = dir->Parent == dir.get() ? 0 : dir->Parent->Depth + 1;
}

// Children by short name without regard to ASCII case; among equal names the
// one inserted later comes first.
void SortChildren(TFileTree& tree) {
  for (const auto& dir : tree.Directories()) {
    std::stable_sort(dir->Children.begin(), dir->Children.end(),
                     [](const TFileEntry* a, const TFileEntry* b) {
                       const int c = CompareAsciiNoCase(a->ShortName, b->ShortName);
                       if (c != 0) return c < 0;
                       // Later insertion first: for two children both named "A.TXT", inserted 3rd
                       // and 7th, the 7th sorts ahead of the 3rd.
                       return a->InsertionIndex > b->InsertionIndex;
                     });
  }
}

// Names are fitted per directory because uniqueness only matters among siblings.
void FitRecordedNames(TFileTree& tree) {
  for (const auto& dir : tree.Directories()) {
    std::vector<std::u16string> long_names;
    std::vector<std::u16string> udf_names;
    long_names.reserve(dir->Children.size());
    udf_names.reserve(dir->Children.size());
    for (const TFileEntry* child : dir->Children) {
      long_names.push_back(child->LongName);
      udf_names.push_back(child->SecondLongName);
    }
    // Joliet names come from LongName and UDF names from SecondLongName, each fitted on its own.
    // Long names are shortened in list order, so the sort above decides which of two colliding
    // names gets the lower ~N.
    std::vector<std::u16string> joliet = FitNames(long_names, kJolietMaxNameLength);
    std::vector<std::u16string> udf = FitNames(udf_names, kUdfMaxNameLength);
    for (std::size_t i = 0; i < dir->Children.size(); ++i) {
      dir->Children[i]->JolietName = std::move(joliet[i]);
      dir->Children[i]->UdfName = std::move(udf[i]);
    }
  }
}

// Gives every directory its extent offset and size in one volume's directory
// area; returns the sectors of the area.
std::uint32_t PlaceDirectories(TFileTree& tree, TVolumeKind kind, bool iso1999) {
  // Offsets are in sectors from the start of the area, which the caller fixes. Each size is
  // divided by the sector size, so MeasureDirectory's result is taken as whole sectors.
  std::uint32_t offset = 0;
  for (const auto& dir : tree.Directories()) {
    const std::uint32_t size = MeasureDirectory(*dir, kind, iso1999);
    if (kind == TVolumeKind::Iso) {
      dir->IsoExtentOffset = offset;
      dir->IsoExtentSize = size;
    } else {
      dir->JolietExtentOffset = offset;
      dir->JolietExtentSize = size;
    }
    offset += size / kSectorSize;
  }
  return offset;
}

// Returns the data-area sectors, counting extents from zero. Example: sizes 5000, 0 and 2048 give
// extents 0 (3 sectors), 0 (no space) and 3, for a count of 4.
std::uint64_t PlaceFileExtents(TFileTree& tree) {
  std::uint64_t count = 0;
  for (const auto& entry : tree.Entries()) {
    if (entry->IsDirectory()) continue;
    if (entry->Size == 0) {
      entry->Extent = 0;
      continue;
    }
    // Entries that share another's extent, or have AbsoluteExtent set, get no space here; an
    // absolute entry's Extent is left as it is.
    if (entry->SharedExtent != nullptr || entry->AbsoluteExtent != 0) continue;
    entry->Extent = static_cast<std::uint32_t>(count);
    count += SectorsFor(entry->Size);
  }
  // Shared extents are copied in a second pass, after every owner has its extent, since an owner
  // may come later in entry order.
  for (const auto& entry : tree.Entries())
    if (entry->SharedExtent != nullptr && !entry->IsDirectory())
      entry->Extent = entry->SharedExtent->Extent;
  return count;
}

// The UDF area: each directory's file entry followed by its identifiers, in
// creation order, then one file entry per file in insertion order.
void PlaceUdfArea(TFileTree& tree, TImageLayout& layout, std::uint32_t start) {
  // Example: a root with 100 identifier bytes and two files, from sector S. Root entry at S with
  // id 16; its identifiers fill S+1; the files go to S+2 and S+3 with ids 17 and 18. The area is 4
  // sectors and the next id is 19.
  std::uint32_t sector = start;
  std::uint64_t unique_id = 16;
  for (const auto& dir : tree.Directories()) {
    dir->UdfUniqueId = unique_id++;
    dir->UdfEntrySector = sector++;
    dir->UdfFidBytes = UdfDirectoryFidBytes(*dir);
    sector += Sectors32(dir->UdfFidBytes);
  }
  std::uint32_t files = 0;
  for (const auto& entry : tree.Entries()) {
    if (entry->IsDirectory()) {
      // A directory's own entry reuses its subdirectory's sector and id, so each directory has a
      // single UDF file entry.
      entry->UdfEntrySector = entry->Subdirectory->UdfEntrySector;
      entry->UdfUniqueId = entry->Subdirectory->UdfUniqueId;
      continue;
    }
    entry->UdfUniqueId = unique_id++;
    entry->UdfEntrySector = sector++;
    ++files;
  }
  layout.UdfAreaStart = start;
  layout.UdfAreaSectors = sector - start;
  layout.UdfNextUniqueId = unique_id;
  layout.UdfFileCount = files;
  layout.UdfDirectoryCount = static_cast<std::uint32_t>(tree.Directories().size());
}

}  // namespace

// Rounds up: 0 bytes gives 0 sectors, 2048 gives 1, and 2049 gives 2.
std::uint64_t SectorsFor(std::uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

TImageLayout LayOutImage(TFileTree& tree, const TImageSettings& settings,
                         std::int8_t time_zone_offset, timespec now_utc) {
  TImageLayout layout;
  layout.TimeZoneOffset = time_zone_offset;
  layout.PreparedAtUtc = now_utc;
  const bool iso1999 = settings.ISO9660v1999FS;
  const bool boot = !settings.BootImage.empty();

  // Path-table order is taken before the children are sorted. Names are fitted before
  // PathTableSize and MeasureDirectory run below.
  GiveDepths(tree);
  layout.PathTableOrder = OrderPathTable(tree);
  SortChildren(tree);
  FitRecordedNames(tree);

  // Descriptors follow the system area, one sector each. Example: with a boot image and Joliet but
  // no ISO 1999, primary is 16, boot record 17, Joliet 18 and terminator 19.
  std::uint64_t next = kSystemAreaSectors;
  layout.PrimarySector = static_cast<std::uint32_t>(next++);
  if (boot) layout.BootRecordSector = static_cast<std::uint32_t>(next++);
  if (iso1999) layout.EnhancedSector = static_cast<std::uint32_t>(next++);
  if (settings.JolietFileSystem) layout.JolietSector = static_cast<std::uint32_t>(next++);
  layout.TerminatorSector = static_cast<std::uint32_t>(next++);

  // The three recognition sectors sit right after the terminator. `next` then skips to
  // kUdfFirstFreeSector, past the UDF structures at fixed sectors.
  if (settings.UDFBridge) {
    layout.UdfRecognitionSector = static_cast<std::uint32_t>(next);
    next = kUdfFirstFreeSector;
  }

  // The L and M tables hold the same records, so each gets the same whole number of sectors.
  layout.IsoPathTableSize = PathTableSize(layout.PathTableOrder, TVolumeKind::Iso, iso1999);
  layout.IsoLPathTable = static_cast<std::uint32_t>(next);
  next += SectorsFor(layout.IsoPathTableSize);
  layout.IsoMPathTable = static_cast<std::uint32_t>(next);
  next += SectorsFor(layout.IsoPathTableSize);

  if (settings.JolietFileSystem) {
    layout.JolietPathTableSize = PathTableSize(layout.PathTableOrder, TVolumeKind::Joliet, false);
    layout.JolietLPathTable = static_cast<std::uint32_t>(next);
    next += SectorsFor(layout.JolietPathTableSize);
    layout.JolietMPathTable = static_cast<std::uint32_t>(next);
    next += SectorsFor(layout.JolietPathTableSize);
  }

  layout.IsoDirectoryAreaStart = static_cast<std::uint32_t>(next);
  layout.IsoDirectorySectors = PlaceDirectories(tree, TVolumeKind::Iso, iso1999);
  next += layout.IsoDirectorySectors;

  if (settings.JolietFileSystem) {
    layout.JolietDirectoryAreaStart = static_cast<std::uint32_t>(next);
    layout.JolietDirectorySectors = PlaceDirectories(tree, TVolumeKind::Joliet, false);
    next += layout.JolietDirectorySectors;
  }

  if (boot) layout.BootCatalogSector = static_cast<std::uint32_t>(next++);

  // PadCount goes negative when the metadata passes 150 sectors. Example: next 40 gives PadCount
  // 110 and 150 metadata sectors; next 200 gives -50 and 200.
  layout.PadCount =
      static_cast<std::int32_t>(kMinimumMetadataSectors) - static_cast<std::int32_t>(next);
  if (next < kMinimumMetadataSectors) next = kMinimumMetadataSectors;
  layout.MetadataSectors = static_cast<std::uint32_t>(next);

  // Extents are counted from zero here. DataAreaStart is known only after the boot image and the
  // UDF area are placed below.
  const std::uint64_t file_sectors = PlaceFileExtents(tree);

  if (boot) {
    layout.BootImageSector = static_cast<std::uint32_t>(next);
    layout.BootImageSize = static_cast<std::uint32_t>(settings.BootImageSize);
    next += SectorsFor(settings.BootImageSize);
  }

  if (settings.UDFBridge) {
    PlaceUdfArea(tree, layout, static_cast<std::uint32_t>(next));
    next += layout.UdfAreaSectors;
  }

  layout.DataAreaStart = static_cast<std::uint32_t>(next);
  std::uint64_t total = next + file_sectors;
  // With UDF one more sector is counted for the closing anchor. The flag is set when the total was
  // already a multiple of 32: 320 sets it and rounds 321 to 352; 300 leaves it clear and rounds
  // 301 to 320.
  if (settings.UDFBridge) {
    layout.AnchorNeedsOwnBlock = total % kTotalSectorMultiple == 0;
    ++total;
  }
  const std::uint64_t rounded =
      (total + kTotalSectorMultiple - 1) / kTotalSectorMultiple * kTotalSectorMultiple;
  // Sector numbers are 32-bit: a tree beyond that cannot be described at all.
  layout.Valid = rounded <= std::numeric_limits<std::uint32_t>::max();
  layout.FileSectors = static_cast<std::uint32_t>(file_sectors);
  // ImageSectors keeps the unrounded total, including the anchor sector.
  layout.ImageSectors = static_cast<std::uint32_t>(total);
  layout.TotalSectors = static_cast<std::uint32_t>(rounded);
  return layout;
}

}  // namespace arkwell::disc
