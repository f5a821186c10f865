// Writing a central directory and its end records.

#include "archive/update/central_directory.h"

#include <algorithm>

#include "archive/format/name_encoding.h"
#include "archive/za_exception.h"
#include "bytes/fields.h"

namespace arkwell::archive {

namespace {

// Headers collect in memory and are written once they reach 1 MiB, so a large directory is never
// held in memory whole.
constexpr size_t kDirectoryFlush = 1 << 20;

void PutBytes(std::string& out, const uint8_t* data, size_t size) {
  out.append(reinterpret_cast<const char*>(data), size);
}

void WriteWhole(TZAFile& file, const std::string& bytes) {
  // Write returns short only when the disk is full, which is reported as code 46.
  if (file.Write(bytes.data(), bytes.size()) != bytes.size()) throw EZAException(46);
}

// The Zip64 extended information field of a central header: only the values
// whose 32-bit fields hold their marker, in the order of the format.
std::string Zip64CentralField(const TDirItem& item) {
  std::string data;
  uint8_t buf[8];
  // Each of the four values appears only when its field holds the marker, in this fixed order.
  // Example: an entry with only its offset marked gets an 8-byte field.
  if (item.CentralDir.UncompressedSize == kMarker32) {
    PutLE64(buf, item.UncompressedSize64);
    PutBytes(data, buf, 8);
  }
  if (item.CentralDir.CompressedSize == kMarker32) {
    PutLE64(buf, item.CompressedSize64);
    PutBytes(data, buf, 8);
  }
  if (item.CentralDir.LocalHeaderOffset == kMarker32) {
    PutLE64(buf, item.LocalHeaderOffset64);
    PutBytes(data, buf, 8);
  }
  if (item.CentralDir.DiskNumberStart == kMarker16) {
    PutLE32(buf, item.DiskNumberStart32);
    PutBytes(data, buf, 4);
  }
  return data;
}

}  // namespace

TZACentralDirectoryEnd WriteCentralDirectoryAt(TZAFile& file, const TZADirArray& dir, const std::string& comment,
                                               bool oemNames) {
  TZACentralDirectoryEnd result;
  // The directory starts at the current end of the file, and that position becomes its recorded
  // offset.
  file.SeekToEnd();
  const uint64_t cdOffset = file.Position();
  std::string out;
  for (size_t i = 0; i < dir.Count(); ++i) {
    const TDirItem item = dir.Get(i);
    TZipCentralHeader header = item.CentralDir;
    std::string name;
    if (item.HasRawName) {
      // Kept bytes are written exactly as they were read, and the flags are left unchanged.
      name = item.RawName;
    } else {
      TEncodedName encoded = EncodeStoredName(item.StoredName, oemNames);
      name = std::move(encoded.Bytes);
      // The UTF-8 flag is set or cleared to match how the name was actually encoded.
      header.Flags = static_cast<uint16_t>(encoded.Utf8 ? (header.Flags | kFlagUtf8) : (header.Flags & ~kFlagUtf8));
    }
    std::string extra;
    const std::string zip64 = Zip64CentralField(item);
    // The Zip64 field comes before the entry's other extra fields.
    if (!zip64.empty()) {
      uint8_t head[4];
      PutLE16(head, kZip64ExtraId);
      PutLE16(head + 2, static_cast<uint16_t>(zip64.size()));
      PutBytes(extra, head, 4);
      extra += zip64;
    }
    for (const auto& field : item.ExtraFields) {
      uint8_t head[4];
      PutLE16(head, field.Id);
      PutLE16(head + 2, static_cast<uint16_t>(field.Data.size()));
      PutBytes(extra, head, 4);
      extra += field.Data;
    }
    header.NameLength = static_cast<uint16_t>(name.size());
    header.ExtraLength = static_cast<uint16_t>(extra.size());
    header.CommentLength = static_cast<uint16_t>(item.Comment.size());
    const auto fixed = header.Encode();
    PutBytes(out, fixed.data(), fixed.size());
    out += name;
    out += extra;
    out += item.Comment;
    if (out.size() >= kDirectoryFlush) {
      WriteWhole(file, out);
      out.clear();
    }
  }
  // Writes whatever is still buffered, possibly nothing.
  WriteWhole(file, out);
  out.clear();

  const uint64_t cdEnd = file.Position();
  const uint64_t cdSize = cdEnd - cdOffset;
  const uint64_t count = dir.Count();
  TZipEndRecord end;
  // Counts above 65534 put the marker in both 16-bit fields, and the Zip64 end record below then
  // holds the real count.
  end.EntriesOnDisk = count > 65534 ? kMarker16 : static_cast<uint16_t>(count);
  end.TotalEntries = end.EntriesOnDisk;
  // A size or offset at or above the 32-bit marker is replaced by the marker.
  end.CentralDirectorySize = cdSize >= kMarker32 ? kMarker32 : static_cast<uint32_t>(cdSize);
  end.CentralDirectoryOffset = cdOffset >= kMarker32 ? kMarker32 : static_cast<uint32_t>(cdOffset);
  // The comment is cut to the 16-bit limit, and only that many bytes are appended below.
  end.CommentLength = static_cast<uint16_t>(std::min<size_t>(comment.size(), 0xFFFF));

  // Both the size and the offset are at most cdEnd, so replacing either of them with the marker
  // always brings in the Zip64 records as well.
  if (cdEnd >= kMarker32 || count >= 65535) {
    TZip64EndRecord record;
    record.EntriesOnDisk = count;
    record.TotalEntries = count;
    record.CentralDirectorySize = cdSize;
    record.CentralDirectoryOffset = cdOffset;
    TZip64Locator locator;
    // out was emptied after the last header, so the Zip64 end record lands exactly at cdEnd.
    locator.Zip64EndRecordOffset = cdEnd;
    const auto rec = record.Encode();
    const auto loc = locator.Encode();
    PutBytes(out, rec.data(), rec.size());
    PutBytes(out, loc.data(), loc.size());
    result.HasZip64 = true;
    result.Zip64EndRecord = record;
    result.Zip64Locator = locator;
  }
  const auto endBytes = end.Encode();
  PutBytes(out, endBytes.data(), endBytes.size());
  out.append(comment, 0, end.CommentLength);
  // The Zip64 records, the end record and the comment go out in a single write.
  WriteWhole(file, out);
  result.EndRecord = end;
  result.Offset = cdOffset;
  return result;
}

}  // namespace arkwell::archive
