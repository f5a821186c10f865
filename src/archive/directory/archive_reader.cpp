/*
 * Loads an existing archive's directory into a TZADirManager. The end record is searched backward
 * from the end of the file, and an optional Zip64 locator and end record override its counts and
 * offsets. The central directory is then read entry by entry through a bounded buffered reader.
 * Any structural fault there is signalled as TBadDirectory, which the entry point catches by
 * clearing the partial list and falling back to a forward scan of local headers that skips each
 * entry by its own stored size.
 */
#include "archive/directory/archive_reader.h"

#include "bytes/fields.h"
#include "archive/format/aes_cipher.h"
#include "archive/format/name_encoding.h"
#include "archive/za_exception.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace arkwell::archive {

namespace {

constexpr uint64_t kEndSearchWindow = 65600;
// Both readers fetch at most 1 MiB from the file at a time.
constexpr size_t kReadWindow = 1 << 20;
// These bytes precede the data of an encrypted entry; PlausibleSizes counts them into the
// compressed size.
constexpr uint64_t kEncryptionHeaderBytes = 12;

// Any structural fault of the central directory; leads to the rebuild.
struct TBadDirectory {};

// Sequential reads inside [start, end) of a file through a bounded buffer.
class TWindowReader {
 public:
  TWindowReader(const TZAFile& file, uint64_t start, uint64_t end) : File(file), Pos(start), End(end) {}

  uint64_t Position() const { return Pos; }
  uint64_t Remaining() const { return End - Pos; }

  // Fails without reading when the request runs past End. Otherwise the caller's buffer is filled
  // from the window, which is refilled from the current position whenever it is used up. A failed
  // file read also returns false, possibly after part of the data was copied.
  bool Read(void* out, size_t size) {
    if (size > Remaining()) return false;
    auto* dst = static_cast<uint8_t*>(out);
    while (size > 0) {
      if (BufPos == Buf.size()) {
        // A refill never reaches past End, so the last window can be shorter than 1 MiB.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadWindow, Remaining()));
        Buf.resize(want);
        if (!File.ReadAt(Pos, Buf.data(), want)) return false;
        BufPos = 0;
      }
      const size_t take = std::min(size, Buf.size() - BufPos);
      std::memcpy(dst, Buf.data() + BufPos, take);
      BufPos += take;
      Pos += take;
      dst += take;
      size -= take;
    }
    return true;
  }

  bool ReadString(std::string& out, size_t size) {
    out.resize(size);
    // A zero size succeeds at once, even at End.
    return size == 0 || Read(out.data(), size);
  }

 private:
  const TZAFile& File;
  uint64_t Pos;
  uint64_t End;
  std::vector<uint8_t> Buf;
  size_t BufPos = 0;
};

std::vector<TZAExtraField> ParseExtraFields(const std::string& raw) {
  std::vector<TZAExtraField> fields;
  size_t pos = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
  // Each field is a 2-byte id and a 2-byte size, followed by that many bytes.
  while (pos + 4 <= raw.size()) {
    const uint16_t id = GetLE16(p + pos);
    const uint16_t size = GetLE16(p + pos + 2);
    // Example: 10 raw bytes whose first field claims 8 data bytes would need 12, so nothing is
    // kept.
    if (pos + 4 + size > raw.size()) break;  // a malformed tail is dropped
    fields.push_back({id, raw.substr(pos + 4, size)});
    pos += 4 + size;
  }
  return fields;
}

// Applies a Zip64 extended information field to the entry's 64-bit values
// (only for the fields that hold their marker, in the order of the format).
void ApplyZip64Field(TDirItem& item, const std::string& data, bool fromLocalHeader) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t pos = 0;
  auto take64 = [&](uint64_t& out) {
    if (pos + 8 > data.size()) throw TBadDirectory{};
    out = GetLE64(p + pos);
    pos += 8;
  };
  // The 64-bit values come in a fixed order, and each is present only when its header field holds
  // the marker. A local header always carries both sizes and never the offset or disk number. A
  // field too short for what the markers call for throws TBadDirectory.
  item.Zip64 = true;
  if (fromLocalHeader || item.CentralDir.UncompressedSize == kMarker32) take64(item.UncompressedSize64);
  if (fromLocalHeader || item.CentralDir.CompressedSize == kMarker32) take64(item.CompressedSize64);
  if (!fromLocalHeader && item.CentralDir.LocalHeaderOffset == kMarker32) take64(item.LocalHeaderOffset64);
  if (!fromLocalHeader && item.CentralDir.DiskNumberStart == kMarker16) {
    if (pos + 4 > data.size()) throw TBadDirectory{};
    item.DiskNumberStart32 = GetLE32(p + pos);
  }
}

void KeepFields(TDirItem& item, const std::string& rawExtra, bool fromLocalHeader) {
  for (auto& field : ParseExtraFields(rawExtra)) {
    // The Zip64 field is consumed into the 64-bit values and is not kept among the extra fields.
    if (field.Id == kZip64ExtraId) {
      ApplyZip64Field(item, field.Data, fromLocalHeader);
    } else if (!fromLocalHeader || field.Id == kAesExtraId) {
      // A rebuilt directory keeps the AES field of the local header: without
      // it the entry's real method and strength are lost.
      item.ExtraFields.push_back(std::move(field));
    }
  }
}

// Whether a local header's CRC-32 and sizes can be those of a finished entry:
// the header that goes out before the data holds CRC-32 FFFFFFFFh and
// compressed size 0 until the data is written, and stored data is as long as
// the file (plus the encryption header).
bool PlausibleSizes(const TDirItem& item) {
  const auto& h = item.CentralDir;
  const uint64_t packed = item.CompressedSize();
  const uint64_t plain = item.UncompressedSize();
  if (h.Crc32 == kMarker32 && packed == 0) return false;
  const uint64_t header = (h.Flags & kFlagEncrypted) ? kEncryptionHeaderBytes : 0;
  // Example: an encrypted stored entry of 100 bytes must have exactly 112 compressed bytes, and an
  // encrypted deflated one with 100 plain bytes must have more than 12.
  if (h.Method == kMethodStored && packed != plain + header && !(plain == 0 && packed == 0)) return false;
  if (h.Method == kMethodDeflated && plain > 0 && packed <= header) return false;
  // A stored empty entry must carry CRC-32 0, the CRC of no bytes.
  if (plain == 0 && h.Crc32 != 0 && h.Method == kMethodStored) return false;
  return true;
}

struct TEndLocation {
  uint64_t Offset = 0;
  TZipEndRecord Record;
  std::string Comment;
};

std::optional<TEndLocation> FindEndRecord(const TZAFile& file, uint64_t fileSize) {
  const uint64_t windowSize = std::min(fileSize, kEndSearchWindow);
  // A file shorter than one end record cannot hold one.
  if (windowSize < kEndRecordSize) return std::nullopt;
  const uint64_t windowStart = fileSize - windowSize;
  std::vector<uint8_t> tail(static_cast<size_t>(windowSize));
  if (!file.ReadAt(windowStart, tail.data(), tail.size())) return std::nullopt;
  // The search starts at the last offset where a whole record fits and moves toward the start, so
  // the candidate nearest the end is tried first.
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
    if (GetLE32(tail.data() + i) != kEndRecordSignature) continue;
    const TZipEndRecord record = TZipEndRecord::Decode(tail.data() + i);
    // A signature is accepted only when its comment length ends exactly at the end of the file,
    // which rejects the same bytes found inside data or a comment. Example: a 10-byte comment puts
    // the record kEndRecordSize + 10 bytes before the end.
    if (record.CommentLength != tail.size() - i - kEndRecordSize) continue;
    TEndLocation found;
    found.Offset = windowStart + i;
    found.Record = record;
    found.Comment.assign(reinterpret_cast<const char*>(tail.data() + i + kEndRecordSize), record.CommentLength);
    return found;
  }
  return std::nullopt;
}

// Reads the central directory named by the end records; throws TBadDirectory.
void ReadCentralDirectory(TZADirManager& dm, uint64_t fileSize, const TEndLocation& end, bool oem) {
  uint64_t entries = end.Record.TotalEntries;
  uint64_t cdSize = end.Record.CentralDirectorySize;
  uint64_t cdOffset = end.Record.CentralDirectoryOffset;
  uint64_t cdLimit = end.Offset;
  // With Zip64, the Zip64 end record's values replace the classic ones, and the directory must end
  // before that record rather than before the end record.
  if (dm.HasZip64) {
    entries = dm.Zip64EndRecord.TotalEntries;
    cdSize = dm.Zip64EndRecord.CentralDirectorySize;
    cdOffset = dm.Zip64EndRecord.CentralDirectoryOffset;
    cdLimit = dm.Zip64Locator.Zip64EndRecordOffset;
  }
  // No subtraction here can wrap: the directory must start and end at or before cdLimit, which
  // must itself lie inside the file.
  if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset || cdLimit > fileSize) throw TBadDirectory{};
  const bool standard = end.Record.Signature == kEndRecordSignature;

  // The reader is bounded by the declared directory size, so an entry that runs past it fails its
  // read.
  TWindowReader reader(dm.File, cdOffset, cdOffset + cdSize);
  uint64_t parsed = 0;
  while (reader.Remaining() > 0) {
    uint8_t fixed[kCentralHeaderSize];
    if (!reader.Read(fixed, sizeof fixed)) throw TBadDirectory{};
    TDirItem item;
    item.CentralDir = TZipCentralHeader::Decode(fixed);
    if (item.CentralDir.Signature != kCentralHeaderSignature) throw TBadDirectory{};
    std::string rawExtra;
    // The name, the extra field and the comment follow the fixed part in this order, with the
    // lengths that the fixed part declares.
    if (!reader.ReadString(item.RawName, item.CentralDir.NameLength) ||
        !reader.ReadString(rawExtra, item.CentralDir.ExtraLength) ||
        !reader.ReadString(item.Comment, item.CentralDir.CommentLength))
      throw TBadDirectory{};
    item.HasRawName = true;
    // Zip64 values must be applied before LocalOffset and CompressedSize are used below.
    KeepFields(item, rawExtra, false);
    item.StoredName = DecodeStoredName(item.RawName, item.CentralDir.Flags, oem, standard);
    item.EncryptionKind = 0;
    item.CompressionMode = item.CentralDir.Method == kMethodStored ? 0 : 6;
    item.RequestedMethod = item.CentralDir.Method;
    // The entry's bytes must lie before the central directory.
    const uint64_t offset = item.LocalOffset();
    // Example: a local header at offset 1000 with 500 compressed bytes needs cdOffset of at least
    // 1000 + kLocalHeaderSize + 500; offset is checked first so that cdOffset - offset cannot
    // wrap.
    if (offset > cdOffset || cdOffset - offset < kLocalHeaderSize + item.CompressedSize()) throw TBadDirectory{};
    dm.Current.Add(std::move(item));
    ++parsed;
  }
  // The classic end record counts entries in 16 bits, so only the low 16 bits of the parsed count
  // are compared: 70 000 parsed entries match a stored 4 464.
  const bool countMatches = dm.HasZip64 ? parsed == entries : (parsed & 0xFFFF) == entries;
  if (!countMatches) throw TBadDirectory{};
  // This is set only after the whole directory checks out.
  dm.CentralDirectoryOffset = cdOffset;
}

// Finds entries by their local headers, from the start of the file.
void RebuildFromLocalHeaders(TZADirManager& dm, uint64_t fileSize, bool oem) {
  // Anything the failed or absent end record set is reset first, so the manager describes only
  // what this scan finds.
  dm.Current.Clear();
  dm.Comment.clear();
  dm.HasZip64 = false;
  dm.EndRecord = TZipEndRecord();
  uint64_t scan = 0;
  uint64_t endOfEntries = 0;
  std::vector<uint8_t> buf(kReadWindow);
  uint64_t bufStart = 0;
  size_t bufLen = 0;
  bool bufValid = false;
  const uint8_t sig[4] = {0x50, 0x4B, 0x03, 0x04};
  while (scan + kLocalHeaderSize <= fileSize) {
    // The buffer is refilled when the scan position lies outside it, or too close to its end to
    // hold a whole signature.
    if (!bufValid || scan < bufStart || scan + 4 > bufStart + bufLen) {
      bufStart = scan;
      bufLen = static_cast<size_t>(std::min<uint64_t>(buf.size(), fileSize - scan));
      if (!dm.File.ReadAt(bufStart, buf.data(), bufLen)) break;
      bufValid = true;
    }
    const size_t off = static_cast<size_t>(scan - bufStart);
    // memmem finds the first occurrence of the four signature bytes in the rest of the buffer.
    const auto* hit = static_cast<const uint8_t*>(memmem(buf.data() + off, bufLen - off, sig, 4));
    if (!hit) {
      if (bufStart + bufLen >= fileSize) break;
      // Restarting 3 bytes before the buffer's end catches a signature that is split across two
      // buffers.
      scan = bufStart + bufLen - 3;
      bufValid = false;
      continue;
    }
    const uint64_t at = bufStart + static_cast<uint64_t>(hit - buf.data());
    scan = at + 1;
    uint8_t fixed[kLocalHeaderSize];
    if (at + kLocalHeaderSize > fileSize || !dm.File.ReadAt(at, fixed, sizeof fixed)) break;
    const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
    // From here on every header is either taken and skipped by its stored
    // size, or ends the scan: resuming inside an entry's data would take the
    // members of a stored .zip or .docx for entries of this archive.
    if (local.Flags & kFlagDataDescriptor) break;  // its size is not known here
    TDirItem item;
    std::string rawExtra;
    item.RawName.resize(local.NameLength);
    rawExtra.resize(local.ExtraLength);
    const uint64_t namesEnd = at + kLocalHeaderSize + local.NameLength + local.ExtraLength;
    if (namesEnd > fileSize) break;
    // An empty name or extra field skips its read.
    if ((local.NameLength && !dm.File.ReadAt(at + kLocalHeaderSize, item.RawName.data(), local.NameLength)) ||
        (local.ExtraLength &&
         !dm.File.ReadAt(at + kLocalHeaderSize + local.NameLength, rawExtra.data(), local.ExtraLength)))
      break;
    auto& h = item.CentralDir;
    // The central header is built from the local one; a local header has no version-made-by, so
    // the version needed is copied there too.
    h.VersionMadeBy = local.VersionNeeded;
    h.VersionNeeded = local.VersionNeeded;
    h.Flags = local.Flags;
    h.Method = local.Method;
    h.DosTime = local.DosTime;
    h.DosDate = local.DosDate;
    h.Crc32 = local.Crc32;
    h.CompressedSize = local.CompressedSize;
    h.UncompressedSize = local.UncompressedSize;
    h.NameLength = local.NameLength;
    try {
      // A Zip64 field too short for both sizes ends the scan, and the entries already found are
      // kept.
      KeepFields(item, rawExtra, true);
    } catch (const TBadDirectory&) {
      break;
    }
    // An offset of 0xFFFFFFFF itself would read as the marker, so from that offset on the value
    // goes into the 64-bit field.
    if (at > 0xFFFFFFFEull) {
      h.LocalHeaderOffset = kMarker32;
      item.LocalHeaderOffset64 = at;
      item.Zip64 = true;
    } else {
      h.LocalHeaderOffset = static_cast<uint32_t>(at);
    }
    const uint64_t dataSize = item.CompressedSize();
    // namesEnd was checked against fileSize above, so this subtraction cannot wrap.
    if (dataSize > fileSize - namesEnd) break;  // cut short: not an entry
    if (!PlausibleSizes(item)) break;  // a header written before its data: an interrupted write
    item.HasRawName = true;
    item.StoredName = DecodeStoredName(item.RawName, h.Flags, oem, true);
    // A rebuilt entry has no external attributes of its own; a trailing '/' in the name marks a
    // folder.
    const bool folder = !item.StoredName.empty() && item.StoredName.back() == '/';
    h.ExternalAttributes = folder ? za_attr::Directory : za_attr::Archive;
    item.CompressionMode = h.Method == kMethodStored ? 0 : 6;
    item.RequestedMethod = h.Method;
    dm.Current.Add(std::move(item));
    endOfEntries = namesEnd + dataSize;
    // The next search starts right after this entry's data, never inside it.
    scan = endOfEntries;
  }
  // Entries found before a failing header are kept; only a scan that finds none throws.
  if (dm.Current.Count() == 0) throw EZAException(35);
  // With no central directory, the offset recorded is where the last accepted entry's data ends.
  dm.CentralDirectoryOffset = endOfEntries;
  dm.RebuiltFromLocalHeaders = true;
}

}  // namespace

void ReadArchiveDirectory(TZADirManager& dm, bool oemFileNames) {
  const uint64_t fileSize = dm.File.Size();
  const std::optional<TEndLocation> end = FindEndRecord(dm.File, fileSize);
  if (end) {
    dm.EndRecord = end->Record;
    dm.Comment = end->Comment;
    // A Zip64 locator is looked for only directly before the end record.
    if (end->Offset >= kZip64LocatorSize) {
      uint8_t loc[kZip64LocatorSize];
      if (dm.File.ReadAt(end->Offset - kZip64LocatorSize, loc, sizeof loc) &&
          GetLE32(loc) == kZip64LocatorSignature) {
        dm.Zip64Locator = TZip64Locator::Decode(loc);
        uint8_t rec[kZip64EndRecordSize];
        const uint64_t at = dm.Zip64Locator.Zip64EndRecordOffset;
        // Once the locator is found, a missing or unreadable Zip64 end record is an error, not a
        // reason to rebuild; `at` is compared first so the size check cannot wrap.
        if (at > fileSize || fileSize - at < kZip64EndRecordSize || !dm.File.ReadAt(at, rec, sizeof rec) ||
            GetLE32(rec) != kZip64EndRecordSignature)
          throw EZAException(40);
        dm.Zip64EndRecord = TZip64EndRecord::Decode(rec);
        dm.HasZip64 = true;
      }
    }
    try {
      ReadCentralDirectory(dm, fileSize, *end, oemFileNames);
      return;
    } catch (const TBadDirectory&) {
      // A fault anywhere in the directory discards every entry read so far before the rebuild.
      dm.Current.Clear();
    }
  }
  // The scan also runs when no end record is found at all.
  RebuildFromLocalHeaders(dm, fileSize, oemFileNames);
}

}  // namespace arkwell::archive
