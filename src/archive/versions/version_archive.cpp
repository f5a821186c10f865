/*
 * Writes a version archive in one pass: each kept entry is copied byte for byte from the source to
 * the end of the output, then one record entry lists the added names, and a central directory
 * built from the copied items and their new offsets closes it. The record's data is the names,
 * each followed by a zero byte, deflated only when that comes out smaller. Readers tell the record
 * apart by its name and marker extra field (IsAddedNamesRecord) and split its plain data back into
 * names (ParseAddedNames).
 */
#include "archive/versions/version_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archive/format/crc32.h"
#include "archive/format/dos_time.h"
#include "archive/format/name_encoding.h"
#include "archive/format/zip_records.h"
#include "archive/update/central_directory.h"
#include "archive/za_exception.h"
#include "bytes/fields.h"

namespace arkwell::archive {

namespace {

void WriteAll(TZAFile& out, const void* data, size_t size) {
  // A short write counts as failure at once; the rest is not retried.
  if (out.Write(data, size) != size) throw EZAException(46);
}

// Raw deflate of the whole record at once: a few bytes per name.
std::string Deflated(const std::string& plain) {
  // Negative window bits give a raw deflate stream, without the zlib header and Adler-32 trailer,
  // as a ZIP entry holds it.
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw EZAException(8);
  // deflateBound is the most output one Z_FINISH call can need, so a single deflate call does it,
  // and anything but Z_STREAM_END is an error.
  std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  // total_out trims the bound's unused room; the stream is ended before any throw, so it is freed
  // on both paths.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw EZAException(8);
  return out;
}

// Copies one entry's bytes, header to the end of its data; returns where
// its local header now lies.
uint64_t CopyEntry(TZAFile& out, const TZAFile& source, const TDirItem& item) {
  // The local header is read for its own name and extra lengths, which can differ from the central
  // ones: a 10-byte name, no local extra and 100 compressed bytes copy kLocalHeaderSize + 110
  // bytes.
  uint8_t fixed[kLocalHeaderSize];
  if (!source.ReadAt(item.LocalOffset(), fixed, sizeof fixed)) throw EZAException(8);
  const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
  if (local.Signature != kLocalHeaderSignature) throw EZAException(8);
  const uint64_t span = kLocalHeaderSize + local.NameLength + local.ExtraLength + item.CompressedSize();
  // Each copy goes to the current end, so the entries follow one another; the returned position
  // becomes the entry's offset in the new directory.
  out.SeekToEnd();
  const uint64_t at = out.Position();
  if (!CopyFileRange(source, item.LocalOffset(), out, span)) throw EZAException(8);
  return at;
}

// The record gets today's DOS time, the archive attribute and the one marker extra field, and no
// encryption flag; its sizes are cut to 32 bits.
TDirItem RecordEntry(const std::string& data, size_t plainSize, uint32_t crc, bool deflated, bool oemNames) {
  TDirItem item;
  item.StoredName = kAddedNamesEntry;
  TZipCentralHeader& h = item.CentralDir;
  h.VersionMadeBy = h.VersionNeeded = oemNames ? kVersionOem : kVersionAnsi;
  h.Method = deflated ? kMethodDeflated : kMethodStored;
  const TDosDateTime now = CurrentDosDateTime();
  h.DosTime = now.Time;
  h.DosDate = now.Date;
  h.Crc32 = crc;
  h.CompressedSize = static_cast<uint32_t>(data.size());
  h.UncompressedSize = static_cast<uint32_t>(plainSize);
  h.ExternalAttributes = za_attr::Archive;
  item.ExtraFields = {TZAExtraField{kVersionRecordFieldId, kVersionRecordMark}};
  return item;
}

}  // namespace

void WriteVersionArchive(TZAFile& out, const TZAFile& source, const TZAVersionContent& content, bool oemNames) {
  // Truncating first means nothing of an earlier attempt stays behind the new bytes.
  out.CutAt(0);
  TZADirArray dir;
  for (const TDirItem& kept : content.Kept) {
    // The copy keeps the central header and extra fields as stored; it drops the processing flag,
    // password and source path, and only its offset changes.
    TDirItem item = kept;
    item.ToProcess = false;
    item.Password.clear();
    item.SourcePath.clear();
    const uint64_t at = CopyEntry(out, source, kept);
    const size_t index = dir.Add(item);
    dir.SetLocalOffset(index, at);
  }

  // Names "a" and "b/c" give "a\0b/c\0", 6 bytes; with no names the record is still written,
  // empty.
  std::string plain;
  for (const std::string& name : content.AddedNames) {
    plain += name;
    plain += '\0';
  }
  // Checked before the size goes into the record's 32-bit header fields.
  if (plain.size() >= kMarker32) throw EZAException(41);
  TZACrc32 crc;
  crc.Update(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  std::string data = Deflated(plain);
  // Raw deflate gives at least one byte even for empty input, so an empty list always ends up
  // stored.
  const bool deflated = data.size() < plain.size();
  if (!deflated) data = plain;
  TDirItem record = RecordEntry(data, plain.size(), crc.Value(), deflated, oemNames);
  const TEncodedName name = EncodeStoredName(record.StoredName, oemNames);

  // The local header repeats the central fields so readers that go by either one agree.
  TZipLocalHeader local;
  local.VersionNeeded = record.CentralDir.VersionNeeded;
  local.Method = record.CentralDir.Method;
  local.DosTime = record.CentralDir.DosTime;
  local.DosDate = record.CentralDir.DosDate;
  local.Crc32 = record.CentralDir.Crc32;
  local.CompressedSize = record.CentralDir.CompressedSize;
  local.UncompressedSize = record.CentralDir.UncompressedSize;
  local.NameLength = static_cast<uint16_t>(name.Bytes.size());
  const std::string& mark = record.ExtraFields.front().Data;
  // The extra field is written by hand: a little-endian id and length, then the mark itself, 4
  // bytes plus the mark.
  local.ExtraLength = static_cast<uint16_t>(4 + mark.size());
  std::string bytes;
  const auto fixed = local.Encode();
  bytes.append(reinterpret_cast<const char*>(fixed.data()), fixed.size());
  bytes += name.Bytes;
  uint8_t head[4];
  PutLE16(head, kVersionRecordFieldId);
  PutLE16(head + 2, static_cast<uint16_t>(mark.size()));
  bytes.append(reinterpret_cast<const char*>(head), 4);
  bytes += mark;
  bytes += data;
  // The record lies behind every kept entry, so it is the archive's last entry, where
  // ReadAddedNames looks for it.
  out.SeekToEnd();
  const uint64_t at = out.Position();
  WriteAll(out, bytes.data(), bytes.size());
  const size_t index = dir.Add(record);
  dir.SetLocalOffset(index, at);

  // Synced so the whole file is on disk before it is renamed into place.
  WriteCentralDirectoryAt(out, dir, std::string(), oemNames);
  out.Sync();
}

// The name alone is not enough: an ordinary file of that name without the marker field is no
// record.
bool IsAddedNamesRecord(const std::string& storedName, const std::vector<TZAExtraField>& extra) {
  if (storedName != kAddedNamesEntry) return false;
  return std::any_of(extra.begin(), extra.end(), [](const TZAExtraField& field) {
    return field.Id == kVersionRecordFieldId && field.Data == kVersionRecordMark;
  });
}

// "a\0\0b" gives "a", "" and nothing for "b", whose zero byte is missing; empty data gives no
// names.
std::vector<std::string> ParseAddedNames(const std::string& data) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < data.size()) {
    const size_t end = data.find('\0', start);
    if (end == std::string::npos) break;  // a name without its end was cut off
    names.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace arkwell::archive
