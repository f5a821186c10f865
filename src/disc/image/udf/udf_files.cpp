/*
 * Builds the UDF file entries and directory identifiers on demand. The constructor takes a plan
 * from the file tree and layout, with blocks counted from the partition start. Each directory gets
 * a node holding its parent and child identifiers, and each non-directory entry gets a node after
 * that. Fill streams the area: whenever Pending is used up it builds the next node's sectors
 * there, then copies as much as the caller asked. Output therefore follows the order of Nodes, and
 * one node may span several calls.
 */
#include "disc/image/udf/udf_files.h"

#include <algorithm>
#include <cstring>

#include "disc/image/udf/udf_primitives.h"

namespace arkwell::disc {

namespace {

constexpr std::size_t kFileEntryFixedLength = 176;
constexpr std::size_t kShortAdLength = 8;
// A short_ad's length field has 30 bits; extents stay a whole number of blocks.
constexpr std::uint64_t kMaxShortAdBytes = 0x3FFFF800;
constexpr std::uint8_t kFileTypeDirectory = 4;
constexpr std::uint8_t kFileTypeFile = 5;
constexpr std::uint8_t kCharacteristicHidden = 0x01;
constexpr std::uint8_t kCharacteristicDirectory = 0x02;
constexpr std::uint8_t kCharacteristicParent = 0x08;
// Read for everyone; directories may also be searched.
constexpr std::uint32_t kFilePermissions = 0x1084;
constexpr std::uint32_t kDirectoryPermissions = 0x14A5;

std::uint8_t Characteristics(const TFileEntry& entry) {
  std::uint8_t c = entry.IsDirectory() ? kCharacteristicDirectory : 0;
  // The hidden bit is set only when the attributes equal kAttrHidden exactly or are zero; any
  // other mix of attributes leaves it clear.
  if (entry.Attributes == kAttrHidden || entry.Attributes == 0) c |= kCharacteristicHidden;
  return c;
}

// The sector must be at or after kUdfPartitionStart, or the unsigned subtraction wraps.
std::uint32_t BlockOf(std::uint32_t image_sector) { return image_sector - kUdfPartitionStart; }

}  // namespace

// The fixed part takes 38 bytes. A name adds its compression-ID byte plus two bytes per unit, and
// the total is padded to a multiple of 4. A 5-unit name gives 38 + 11 = 49, rounded to 52, and the
// parent entry gives 40.
std::uint32_t UdfFidLength(std::size_t name_units) {
  const std::size_t identifier = name_units == 0 ? 0 : 1 + 2 * name_units;
  return static_cast<std::uint32_t>((38 + identifier + 3) / 4 * 4);
}

std::uint32_t UdfDirectoryFidBytes(const TDirEntry& dir) {
  std::uint32_t bytes = UdfFidLength(0);
  for (const TFileEntry* child : dir.Children) bytes += UdfFidLength(child->UdfName.size());
  return bytes;
}

TUdfFileArea::TUdfFileArea(const TFileTree& tree, const TImageLayout& layout)
    : RecordedAt(layout.PreparedAtUtc), SectorCount(layout.UdfAreaSectors) {
  Nodes.reserve(tree.Directories().size() + tree.Entries().size());
  for (const auto& dir : tree.Directories()) {
    TNode node;
    node.Directory = true;
    node.Block = BlockOf(dir->UdfEntrySector);
    node.UniqueId = dir->UdfUniqueId;
    node.InformationLength = dir->UdfFidBytes;
    // A directory's identifiers start in the block right after its file entry, and its information
    // length is the identifier byte count kept in UdfFidBytes.
    node.DataBlock = node.Block + 1;
    // Each directory's first identifier points to its parent's entry, so Parent must be non-null
    // for every directory.
    node.Fids.push_back({u"", kCharacteristicDirectory | kCharacteristicParent,
                         BlockOf(dir->Parent->UdfEntrySector)});
    for (const TFileEntry* child : dir->Children) {
      // LinkCount starts at 1 and gains one for each child directory.
      if (child->IsDirectory()) ++node.LinkCount;
      node.Fids.push_back(
          {child->UdfName, Characteristics(*child), BlockOf(child->UdfEntrySector)});
    }
    Nodes.push_back(std::move(node));
  }
  for (const auto& entry : tree.Entries()) {
    if (entry->IsDirectory()) continue;
    TNode node;
    node.Block = BlockOf(entry->UdfEntrySector);
    node.UniqueId = entry->UdfUniqueId;
    node.InformationLength = entry->Size;
    const std::uint32_t data_sector =
        entry->AbsoluteExtent != 0 ? entry->Extent : layout.DataAreaStart + entry->Extent;
    // A data sector before the partition start gets block 0 rather than a wrapped value.
    node.DataBlock = data_sector >= kUdfPartitionStart ? BlockOf(data_sector) : 0;
    Nodes.push_back(std::move(node));
  }
}

void TUdfFileArea::BuildNode(const TNode& node) {
  // Pending holds one file entry sector, followed for a directory by its identifier sectors, so
  // identifiers spanning two sectors make three sectors in all.
  const std::uint64_t data_blocks = SectorsFor(node.InformationLength);
  const std::size_t fid_sectors = node.Directory ? data_blocks : 0;
  Pending.assign((1 + fid_sectors) * kSectorSize, 0);
  PendingAt = 0;
  TBytes fe(Pending.data(), kSectorSize);

  // The allocation descriptors: the identifiers right after the entry, or the
  // file's data in the ISO file area, in extents of at most 1 GiB.
  std::size_t ad_length = 0;
  std::uint64_t left = node.InformationLength;
  std::uint32_t block = node.DataBlock;
  // Each short_ad covers at most kMaxShortAdBytes. A file of 0x80000000 bytes gets two full
  // extents and a third of 0x1000 bytes, each starting length / kSectorSize blocks after the
  // previous one. The loop also stops once the entry sector has no room for another 8 bytes. An
  // empty file gets no descriptors.
  while (left > 0 && kFileEntryFixedLength + ad_length + kShortAdLength <= kSectorSize) {
    const std::uint64_t length = std::min(left, kMaxShortAdBytes);
    PutShortAd(fe, kFileEntryFixedLength + ad_length, static_cast<std::uint32_t>(length), block);
    block += static_cast<std::uint32_t>(length / kSectorSize);
    left -= length;
    ad_length += kShortAdLength;
  }

  PutLE32(fe, 16, 0);  // ICB tag: prior recorded direct entries
  PutLE16(fe, 20, 4);  // ICB tag: strategy type
  PutLE16(fe, 24, 1);  // ICB tag: maximum number of entries
  PutU8(fe, 27, node.Directory ? kFileTypeDirectory : kFileTypeFile);  // ICB tag: file type
  PutLE16(fe, 34, 0);                                                  // ICB tag: flags (short_ad)
  PutLE32(fe, 36, 0xFFFFFFFF);                                         // uid
  PutLE32(fe, 40, 0xFFFFFFFF);                                         // gid
  PutLE32(fe, 44, node.Directory ? kDirectoryPermissions : kFilePermissions);  // permissions
  PutLE16(fe, 48, node.LinkCount);                                             // file link count
  PutLE64(fe, 56, node.InformationLength);                                     // information length
  PutLE64(fe, 64, data_blocks);                                     // logical blocks recorded
  PutTimestamp(fe, 72, RecordedAt);                                 // access time
  PutTimestamp(fe, 84, RecordedAt);                                 // modification time
  PutTimestamp(fe, 96, RecordedAt);                                 // attribute time
  PutLE32(fe, 108, 1);                                              // checkpoint
  PutRegid(fe, 128, "*Arkwell UDF", TRegidSuffix::Implementation);  // implementation identifier
  PutLE64(fe, 160, node.UniqueId);                                  // unique ID
  PutLE32(fe, 168, 0);                                              // length of extended attributes
  PutLE32(fe, 172, static_cast<std::uint32_t>(ad_length));  // length of allocation descriptors
  // The tag is written last because its CRC covers the bytes set above, limited to the fixed part
  // plus the descriptors actually used.
  PutDescriptorTag(fe.first(kFileEntryFixedLength + ad_length), kUdfFileEntry, node.Block);

  if (!node.Directory) return;
  TBytes fids(Pending.data() + kSectorSize, fid_sectors * kSectorSize);
  std::size_t at = 0;
  for (const TFid& fid : node.Fids) {
    const std::uint32_t length = UdfFidLength(fid.Name.size());
    TBytes d = fids.subspan(at, length);
    // The parent entry carries no name bytes, not even a compression ID, which matches
    // UdfFidLength(0).
    const std::vector<std::uint8_t> name =
        fid.Name.empty() ? std::vector<std::uint8_t>{} : CompressedUnicode(fid.Name);
    PutLE16(d, 16, 1);                                     // file version number
    PutU8(d, 18, fid.Characteristics);                     // file characteristics
    PutU8(d, 19, static_cast<std::uint8_t>(name.size()));  // length of file identifier
    PutLongAd(d, 20, kSectorSize, fid.IcbBlock, 0);        // ICB
    PutLE16(d, 36, 0);                                     // length of implementation use
    PutBytes(d, 38, name);                                 // file identifier
    // The tag location is the block in which this identifier starts, taken from its offset within
    // the identifier area.
    PutDescriptorTag(d, kUdfFileIdentifierDescriptor,
                     node.DataBlock + static_cast<std::uint32_t>(at / kSectorSize));
    at += length;
  }
}

// Returns false when the nodes run out before `into` is full; the bytes copied up to then stay in
// `into` and the stream stays at its end.
bool TUdfFileArea::Fill(TBytes into) {
  std::size_t done = 0;
  while (done < into.size()) {
    if (PendingAt >= Pending.size()) {
      if (NextNode >= Nodes.size()) return false;
      BuildNode(Nodes[NextNode++]);
    }
    const std::size_t n = std::min(into.size() - done, Pending.size() - PendingAt);
    std::memcpy(into.data() + done, Pending.data() + PendingAt, n);
    PendingAt += n;
    done += n;
  }
  return true;
}

}  // namespace arkwell::disc
