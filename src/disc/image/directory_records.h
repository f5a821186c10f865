// ISO 9660 and Joliet directory extents: record sizes, the rule that no
// record crosses a sector, and the bytes of every record.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes/fields.h"
#include "disc/image/file_tree.h"

namespace arkwell::disc {

enum class TVolumeKind { Iso, Joliet };

// A file larger than a 32-bit data length is recorded as several extents of
// this many bytes (the last one shorter), each with its own record.
inline constexpr std::uint64_t kMaxExtentBytes = 0xFFFFF800;

// The identifier of an entry in a volume's records and path tables.
std::vector<std::uint8_t> RecordName(const TFileEntry& entry, TVolumeKind kind, bool iso1999);
// 33 + name length, plus the pad byte when the name length is even.
std::uint32_t DirectoryRecordLength(std::uint32_t name_length);
// How many directory records a file needs (1 below 4 GiB).
std::uint32_t ExtentParts(std::uint64_t size);

// Places records one after another so that none crosses a sector boundary.
class TRecordPacker {
 public:
  std::uint32_t Place(std::uint32_t record_length);
  // The sectors touched, times 2048.
  std::uint32_t ExtentBytes() const;

 private:
  std::uint32_t Offset = 0;
};

// Bytes of a directory's extent in one volume.
std::uint32_t MeasureDirectory(const TDirEntry& dir, TVolumeKind kind, bool iso1999);

struct TDirectoryContext {
  TVolumeKind Kind = TVolumeKind::Iso;
  bool Iso1999 = false;
  std::uint32_t AreaStart = 0;  // image sector of this volume's directory area
  std::uint32_t DataAreaStart = 0;
  std::uint32_t SessionStart = 0;
  std::int8_t TimeZoneOffset = 0;
  // The volume's own recording time for the "." and ".." records, so that no
  // reader shows a folder as made in 1900; null leaves them zero.
  const TSystemTime* VolumeTime = nullptr;
  std::int8_t VolumeTimeZone = 0;
};

// The absolute sector of a directory's extent in a volume.
std::uint32_t DirectoryExtentSector(const TDirEntry& dir, const TDirectoryContext& context);

// Writes a directory's extent (its extent size, zero-filled beforehand).
void WriteDirectory(TBytes extent, const TDirEntry& dir, const TDirectoryContext& context);

struct TRecordFields {
  std::uint32_t Extent = 0;
  std::uint32_t DataLength = 0;
  const TSystemTime* Time = nullptr;  // null: all-zero recording time
  std::int8_t TimeZoneOffset = 0;
  std::uint8_t Flags = 0;
  std::vector<std::uint8_t> Name;
};

// Writes one directory record at the start of `to`; returns its length.
std::uint32_t PutDirectoryRecord(TBytes to, const TRecordFields& fields);

}  // namespace arkwell::disc
