/*
 * Converts the ZIP format's fixed-size records to and from their little-endian byte layouts:
 * central directory header, local file header, end of central directory record, and the Zip64 end
 * record with its locator. Each Encode writes every field at its fixed offset into a zeroed array
 * of the record's size, and each Decode reads the same offsets back from a pointer. Decode checks
 * neither the signature nor the length, so the caller must supply at least the record's size in
 * bytes and must verify Signature itself. The variable-length name, extra and comment bytes that
 * follow the fixed part are not handled here.
 */
#include "archive/format/zip_records.h"

#include "bytes/fields.h"

namespace arkwell::archive {

// The fields end at offset 46. Offsets 28 to 33 hold the lengths of the name, extra field and
// comment that follow the fixed part, and offset 42 holds the local header's position.
std::array<uint8_t, kCentralHeaderSize> TZipCentralHeader::Encode() const {
  std::array<uint8_t, kCentralHeaderSize> out{};
  uint8_t* p = out.data();
  PutLE32(p + 0, Signature);
  PutLE16(p + 4, VersionMadeBy);
  PutLE16(p + 6, VersionNeeded);
  PutLE16(p + 8, Flags);
  PutLE16(p + 10, Method);
  PutLE16(p + 12, DosTime);
  PutLE16(p + 14, DosDate);
  PutLE32(p + 16, Crc32);
  PutLE32(p + 20, CompressedSize);
  PutLE32(p + 24, UncompressedSize);
  PutLE16(p + 28, NameLength);
  PutLE16(p + 30, ExtraLength);
  PutLE16(p + 32, CommentLength);
  PutLE16(p + 34, DiskNumberStart);
  PutLE16(p + 36, InternalAttributes);
  PutLE32(p + 38, ExternalAttributes);
  PutLE32(p + 42, LocalHeaderOffset);
  return out;
}

TZipCentralHeader TZipCentralHeader::Decode(const uint8_t* p) {
  TZipCentralHeader h;
  h.Signature = GetLE32(p + 0);
  h.VersionMadeBy = GetLE16(p + 4);
  h.VersionNeeded = GetLE16(p + 6);
  h.Flags = GetLE16(p + 8);
  h.Method = GetLE16(p + 10);
  h.DosTime = GetLE16(p + 12);
  h.DosDate = GetLE16(p + 14);
  h.Crc32 = GetLE32(p + 16);
  h.CompressedSize = GetLE32(p + 20);
  h.UncompressedSize = GetLE32(p + 24);
  h.NameLength = GetLE16(p + 28);
  h.ExtraLength = GetLE16(p + 30);
  h.CommentLength = GetLE16(p + 32);
  h.DiskNumberStart = GetLE16(p + 34);
  h.InternalAttributes = GetLE16(p + 36);
  h.ExternalAttributes = GetLE32(p + 38);
  h.LocalHeaderOffset = GetLE32(p + 42);
  return h;
}

// The local header has no version-made-by, comment, disk or attribute fields. Its shared fields
// therefore sit two bytes earlier than in the central header (Crc32 at 14 rather than 16), and the
// layout ends at offset 30.
std::array<uint8_t, kLocalHeaderSize> TZipLocalHeader::Encode() const {
  std::array<uint8_t, kLocalHeaderSize> out{};
  uint8_t* p = out.data();
  PutLE32(p + 0, Signature);
  PutLE16(p + 4, VersionNeeded);
  PutLE16(p + 6, Flags);
  PutLE16(p + 8, Method);
  PutLE16(p + 10, DosTime);
  PutLE16(p + 12, DosDate);
  PutLE32(p + 14, Crc32);
  PutLE32(p + 18, CompressedSize);
  PutLE32(p + 22, UncompressedSize);
  PutLE16(p + 26, NameLength);
  PutLE16(p + 28, ExtraLength);
  return out;
}

TZipLocalHeader TZipLocalHeader::Decode(const uint8_t* p) {
  TZipLocalHeader h;
  h.Signature = GetLE32(p + 0);
  h.VersionNeeded = GetLE16(p + 4);
  h.Flags = GetLE16(p + 6);
  h.Method = GetLE16(p + 8);
  h.DosTime = GetLE16(p + 10);
  h.DosDate = GetLE16(p + 12);
  h.Crc32 = GetLE32(p + 14);
  h.CompressedSize = GetLE32(p + 18);
  h.UncompressedSize = GetLE32(p + 22);
  h.NameLength = GetLE16(p + 26);
  h.ExtraLength = GetLE16(p + 28);
  return h;
}

// The fields end at offset 22, and a comment of CommentLength bytes follows the record.
std::array<uint8_t, kEndRecordSize> TZipEndRecord::Encode() const {
  std::array<uint8_t, kEndRecordSize> out{};
  uint8_t* p = out.data();
  PutLE32(p + 0, Signature);
  PutLE16(p + 4, DiskNumber);
  PutLE16(p + 6, CentralDirectoryDisk);
  PutLE16(p + 8, EntriesOnDisk);
  PutLE16(p + 10, TotalEntries);
  PutLE32(p + 12, CentralDirectorySize);
  PutLE32(p + 16, CentralDirectoryOffset);
  PutLE16(p + 20, CommentLength);
  return out;
}

TZipEndRecord TZipEndRecord::Decode(const uint8_t* p) {
  TZipEndRecord r;
  r.Signature = GetLE32(p + 0);
  r.DiskNumber = GetLE16(p + 4);
  r.CentralDirectoryDisk = GetLE16(p + 6);
  r.EntriesOnDisk = GetLE16(p + 8);
  r.TotalEntries = GetLE16(p + 10);
  r.CentralDirectorySize = GetLE32(p + 12);
  r.CentralDirectoryOffset = GetLE32(p + 16);
  r.CommentLength = GetLE16(p + 20);
  return r;
}

// Counts, sizes and the offset widen to 64 bits, and disk numbers widen to 32 bits. The layout
// ends at offset 56. RecordSize is written as given; the ZIP specification counts it from after
// itself, which is 44 for this fixed part.
std::array<uint8_t, kZip64EndRecordSize> TZip64EndRecord::Encode() const {
  std::array<uint8_t, kZip64EndRecordSize> out{};
  uint8_t* p = out.data();
  PutLE32(p + 0, Signature);
  PutLE64(p + 4, RecordSize);
  PutLE16(p + 12, VersionMadeBy);
  PutLE16(p + 14, VersionNeeded);
  PutLE32(p + 16, DiskNumber);
  PutLE32(p + 20, CentralDirectoryDisk);
  PutLE64(p + 24, EntriesOnDisk);
  PutLE64(p + 32, TotalEntries);
  PutLE64(p + 40, CentralDirectorySize);
  PutLE64(p + 48, CentralDirectoryOffset);
  return out;
}

TZip64EndRecord TZip64EndRecord::Decode(const uint8_t* p) {
  TZip64EndRecord r;
  r.Signature = GetLE32(p + 0);
  r.RecordSize = GetLE64(p + 4);
  r.VersionMadeBy = GetLE16(p + 12);
  r.VersionNeeded = GetLE16(p + 14);
  r.DiskNumber = GetLE32(p + 16);
  r.CentralDirectoryDisk = GetLE32(p + 20);
  r.EntriesOnDisk = GetLE64(p + 24);
  r.TotalEntries = GetLE64(p + 32);
  r.CentralDirectorySize = GetLE64(p + 40);
  r.CentralDirectoryOffset = GetLE64(p + 48);
  return r;
}

// Ends at offset 20. Zip64EndRecordOffset gives where the Zip64 end record starts.
std::array<uint8_t, kZip64LocatorSize> TZip64Locator::Encode() const {
  std::array<uint8_t, kZip64LocatorSize> out{};
  uint8_t* p = out.data();
  PutLE32(p + 0, Signature);
  PutLE32(p + 4, Zip64EndRecordDisk);
  PutLE64(p + 8, Zip64EndRecordOffset);
  PutLE32(p + 16, TotalDisks);
  return out;
}

TZip64Locator TZip64Locator::Decode(const uint8_t* p) {
  TZip64Locator l;
  l.Signature = GetLE32(p + 0);
  l.Zip64EndRecordDisk = GetLE32(p + 4);
  l.Zip64EndRecordOffset = GetLE64(p + 8);
  l.TotalDisks = GetLE32(p + 16);
  return l;
}

}  // namespace arkwell::archive
