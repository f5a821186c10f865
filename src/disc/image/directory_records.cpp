/*
 * Sizes and writes ISO 9660 and Joliet directory extents. During layout, MeasureDirectory places
 * the "." and ".." records and then each child's records through a TRecordPacker. WriteDirectory
 * later places the same records, in the same order and with the same name lengths, through a
 * packer of its own. That is why the measured size matches the offsets written, and why the two
 * functions must change together. A file above 32 bits gets one record per extent part, and every
 * part except the last carries the multi-extent flag. Sector numbers come from a
 * TDirectoryContext, which turns the offsets stored by the layout into image sectors.
 */
#include "disc/image/directory_records.h"

#include "disc/image/image_layout.h"
#include "disc/image/text_convert.h"
#include "text/code_pages.h"

namespace arkwell::disc {

namespace {

// Length of the "." and ".." records: 33 bytes plus a one-byte identifier, with no pad because
// that length is odd (DirectoryRecordLength(1) = 34).
constexpr std::uint32_t kDotRecordLength = 34;
constexpr std::uint8_t kFlagHidden = 0x01;
constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagMultiExtent = 0x80;

// The hidden flag goes only to entries whose attribute word is the hidden bit
// alone, or empty.
std::uint8_t EntryFlags(const TFileEntry& entry) {
  std::uint8_t flags = entry.IsDirectory() ? kFlagDirectory : 0;
  if (entry.Attributes == kAttrHidden || entry.Attributes == 0) flags |= kFlagHidden;
  return flags;
}

std::uint32_t FileExtentSector(const TFileEntry& entry, const TDirectoryContext& context) {
  // An empty file gets sector 0. An entry with AbsoluteExtent set already holds an image sector.
  // Any other entry holds an offset in the data area, which is shifted here by the data area start
  // and the session start.
  if (entry.Size == 0) return 0;
  if (entry.AbsoluteExtent != 0) return entry.Extent;
  return context.DataAreaStart + entry.Extent + context.SessionStart;
}

}  // namespace

std::vector<std::uint8_t> RecordName(const TFileEntry& entry, TVolumeKind kind, bool iso1999) {
  // Joliet names come from JolietName as big-endian UCS-2. ISO names are either the long name in
  // code page 1251 (ISO9660:1999) or the upper-cased short name.
  if (kind == TVolumeKind::Joliet) return ToUcs2BigEndian(entry.JolietName);
  const std::string name =
      iso1999 ? text::Utf16ToCp1251Lossy(entry.LongName) : AsciiUpper(entry.ShortName);
  return {name.begin(), name.end()};
}

std::uint32_t DirectoryRecordLength(std::uint32_t name_length) {
  // The pad byte keeps every record at an even length: a 12-byte name gives 33 + 12 + 1 = 46, and
  // an 11-byte name gives 44.
  return 33 + name_length + (name_length % 2 == 0 ? 1 : 0);
}

std::uint32_t ExtentParts(std::uint64_t size) {
  if (size <= 0xFFFFFFFFull) return 1;
  // Rounds up in steps of kMaxExtentBytes: 5368709120 bytes gives ceil(5368709120 / 4294965248) =
  // 2 parts.
  return static_cast<std::uint32_t>((size + kMaxExtentBytes - 1) / kMaxExtentBytes);
}

std::uint32_t TRecordPacker::Place(std::uint32_t record_length) {
  const std::uint32_t used = Offset % kSectorSize;
  // A record that would run past the end of the current sector moves to the next sector boundary.
  // For example, at offset 2030 a 34-byte record is placed at 2048. A record that starts exactly
  // on a boundary (used = 0) stays where it is.
  if (used != 0 && used + record_length > kSectorSize) Offset += kSectorSize - used;
  const std::uint32_t at = Offset;
  Offset += record_length;
  return at;
}

std::uint32_t TRecordPacker::ExtentBytes() const {
  return static_cast<std::uint32_t>(SectorsFor(Offset) * kSectorSize);
}

std::uint32_t MeasureDirectory(const TDirEntry& dir, TVolumeKind kind, bool iso1999) {
  TRecordPacker packer;
  // The two dot records come first here, as they do in WriteDirectory.
  packer.Place(kDotRecordLength);
  packer.Place(kDotRecordLength);
  for (const TFileEntry* child : dir.Children) {
    const std::uint32_t length =
        DirectoryRecordLength(static_cast<std::uint32_t>(RecordName(*child, kind, iso1999).size()));
    // A directory always takes one record and a file takes one per extent part, matching the loop
    // in WriteDirectory.
    const std::uint32_t parts = child->IsDirectory() ? 1 : ExtentParts(child->Size);
    for (std::uint32_t i = 0; i < parts; ++i) packer.Place(length);
  }
  return packer.ExtentBytes();
}

std::uint32_t DirectoryExtentSector(const TDirEntry& dir, const TDirectoryContext& context) {
  const std::uint32_t offset =
      context.Kind == TVolumeKind::Iso ? dir.IsoExtentOffset : dir.JolietExtentOffset;
  // The stored offsets count from the volume's directory area. Adding AreaStart and SessionStart
  // gives the image sector, so the records of a later session point into that session.
  return context.AreaStart + offset + context.SessionStart;
}

std::uint32_t PutDirectoryRecord(TBytes to, const TRecordFields& fields) {
  const auto name_length = static_cast<std::uint32_t>(fields.Name.size());
  const std::uint32_t length = DirectoryRecordLength(name_length);
  PutU8(to, 0, static_cast<std::uint8_t>(length));  // length of directory record
  PutU8(to, 1, 0);                                  // extended attribute record length
  PutBoth32(to, 2, fields.Extent);                  // location of extent
  PutBoth32(to, 10, fields.DataLength);             // data length
  // With no time, bytes 18 to 24 are not written and stay as the caller left them, which is zero
  // in an extent that was zero-filled beforehand.
  if (fields.Time != nullptr) {                     // recording date and time
    const TSystemTime& t = *fields.Time;
    // The year is stored as its offset from 1900, held to the range 0..255.
    int year = t.Year < 1900 ? 0 : t.Year - 1900;
    if (year > 255) year = 255;
    PutU8(to, 18, static_cast<std::uint8_t>(year));
    PutU8(to, 19, static_cast<std::uint8_t>(t.Month));
    PutU8(to, 20, static_cast<std::uint8_t>(t.Day));
    PutU8(to, 21, static_cast<std::uint8_t>(t.Hour));
    PutU8(to, 22, static_cast<std::uint8_t>(t.Minute));
    PutU8(to, 23, static_cast<std::uint8_t>(t.Second));
    PutU8(to, 24, static_cast<std::uint8_t>(fields.TimeZoneOffset));
  }
  PutU8(to, 25, fields.Flags);                            // file flags
  PutU8(to, 26, 0);                                       // file unit size
  PutU8(to, 27, 0);                                       // interleave gap size
  PutBoth16(to, 28, 1);                                   // volume sequence number
  PutU8(to, 32, static_cast<std::uint8_t>(name_length));  // length of file identifier
  // The pad byte for an even name length is not written here; it keeps the value already in the
  // buffer.
  PutBytes(to, 33, fields.Name);                          // file identifier (+ padding field)
  return length;
}

void WriteDirectory(TBytes extent, const TDirEntry& dir, const TDirectoryContext& context) {
  const bool iso = context.Kind == TVolumeKind::Iso;
  TRecordPacker packer;
  // Each record is placed by the same packer rule as in MeasureDirectory and written into a
  // subspan of exactly its length.
  auto put = [&](const TRecordFields& fields) {
    const std::uint32_t length =
        DirectoryRecordLength(static_cast<std::uint32_t>(fields.Name.size()));
    const std::uint32_t at = packer.Place(length);
    PutDirectoryRecord(extent.subspan(at, length), fields);
  };

  TRecordFields self;
  self.Extent = DirectoryExtentSector(dir, context);
  self.DataLength = iso ? dir.IsoExtentSize : dir.JolietExtentSize;
  self.Flags = kFlagDirectory;
  self.Time = context.VolumeTime;
  self.TimeZoneOffset = context.VolumeTimeZone;
  // Per ISO 9660, identifier byte 0x00 names the directory itself and 0x01 names its parent.
  self.Name = {0x00};
  put(self);

  // The root's Parent is the root itself, so the root's ".." record points back at the root.
  const TDirEntry& parent = *dir.Parent;
  TRecordFields up;
  up.Extent = DirectoryExtentSector(parent, context);
  up.DataLength = iso ? parent.IsoExtentSize : parent.JolietExtentSize;
  up.Flags = kFlagDirectory;
  up.Time = context.VolumeTime;
  up.TimeZoneOffset = context.VolumeTimeZone;
  up.Name = {0x01};
  put(up);

  for (const TFileEntry* child : dir.Children) {
    TRecordFields fields;
    fields.Time = &child->ModificationTime;
    // Uses the file's own zone when it has one, otherwise the volume's offset.
    fields.TimeZoneOffset = child->ModificationZone.value_or(context.TimeZoneOffset);
    fields.Flags = EntryFlags(*child);
    fields.Name = RecordName(*child, context.Kind, context.Iso1999);
    if (child->IsDirectory()) {
      const TDirEntry& sub = *child->Subdirectory;
      fields.Extent = DirectoryExtentSector(sub, context);
      fields.DataLength = iso ? sub.IsoExtentSize : sub.JolietExtentSize;
      put(fields);
      continue;
    }
    const std::uint32_t parts = ExtentParts(child->Size);
    const std::uint32_t first = FileExtentSector(*child, context);
    std::uint64_t left = child->Size;
    for (std::uint32_t i = 0; i < parts; ++i) {
      // Every part except the last is kMaxExtentBytes long, and the last takes the rest. For
      // 5368709120 bytes, part 0 is 4294965248 bytes and part 1 is 1073743872.
      const std::uint64_t length = left < kMaxExtentBytes || parts == 1 ? left : kMaxExtentBytes;
      // The parts are contiguous: each starts 4294965248 / 2048 = 2097151 sectors after the one
      // before it.
      fields.Extent = first + static_cast<std::uint32_t>(i * (kMaxExtentBytes / kSectorSize));
      fields.DataLength = static_cast<std::uint32_t>(length);
      // The multi-extent flag is set on every part except the last, so a reader joins records
      // until it meets one without the flag.
      fields.Flags =
          static_cast<std::uint8_t>(EntryFlags(*child) | (i + 1 < parts ? kFlagMultiExtent : 0));
      put(fields);
      left -= length;
    }
  }
}

}  // namespace arkwell::disc
