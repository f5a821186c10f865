/*
 * Stores directory entries compactly and rebuilds full TDirItem values on demand. Store splits an
 * entry into a fixed record plus a side record used only when needed. It keeps names in shared
 * append-only chunks, source paths as a folder id plus the name's last component, one password per
 * array, and a lone modification-time field inline; Get reverses each of these. Lookups use a hash
 * index of lowered names that Add keeps current, while copies, renames and deletions mark it stale
 * so the next search rebuilds it.
 */
#include "archive/directory/dir_item.h"

#include <algorithm>
#include <array>

#include "archive/format/extended_time.h"
#include "archive/za_exception.h"
#include "text/utf.h"

namespace arkwell::archive {

using text::LowerUtf8;

namespace {

constexpr size_t kNameChunk = 64 * 1024;

uint64_t Through(uint32_t value32, uint64_t value64) {
  // The all-ones marker sends the read to the 64-bit value; any other classic value is the value
  // itself.
  return value32 == kMarker32 ? value64 : value32;
}

uint32_t LowerHash(std::string_view name) {
  // Every name found or read is hashed: an ASCII one lowers on the stack.
  std::array<char, 512> lowered;
  // Names longer than the 512-byte buffer, and any with non-ASCII bytes, are lowered with full
  // UTF-8 rules into a heap string.
  if (name.size() > lowered.size() || !text::IsAscii(name)) return TZAHashedStringList::HashOf(LowerUtf8(name));
  std::transform(name.begin(), name.end(), lowered.begin(), text::LowerAscii);
  return TZAHashedStringList::HashOf(std::string_view(lowered.data(), name.size()));
}

// The time of an extra field list that is one extended-time field holding
// the modification time and nothing else: such a list is kept as the time.
std::optional<int32_t> SoleModifyTime(const std::vector<TZAExtraField>& fields) {
  if (fields.size() != 1 || fields[0].Id != kExtendedTimeFieldId || fields[0].Data.size() != kExtendedTimeModifySize ||
      static_cast<uint8_t>(fields[0].Data[0]) != kExtendedTimeHasModify)
    return std::nullopt;
  return static_cast<int32_t>(*ModifyTimeOf(fields[0].Data));
}

// The last component of a stored name, without a folder's trailing "/".
std::string_view LastOfName(std::string_view name) {
  // Example: "docs/sub/" gives "sub", "docs/a.txt" gives "a.txt", and a name with no '/' is
  // returned whole.
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

uint64_t TDirItem::UncompressedSize() const {
  return Through(CentralDir.UncompressedSize, UncompressedSize64);
}

uint64_t TDirItem::CompressedSize() const {
  return Through(CentralDir.CompressedSize, CompressedSize64);
}

uint64_t TDirItem::LocalOffset() const {
  return Through(CentralDir.LocalHeaderOffset, LocalHeaderOffset64);
}

bool TDirItem::IsFolder() const {
  return (CentralDir.ExternalAttributes & za_attr::Directory) != 0;
}

size_t TDirItem::ExtraFieldsLength() const {
  size_t total = 0;
  for (const auto& field : ExtraFields) total += 4 + field.Data.size();
  return total;
}

bool TZADirArray::TRareFields::Used() const {
  // A record needs a side slot only when one of these holds something.
  return !Comment.empty() || !ExtraFields.empty() || !RawName.empty() || !FixedNameBytes.empty() ||
         !SourcePath.empty() || !Password.empty() || HasWide;
}

TZADirArray::TZADirArray(const TZADirArray& other)
    : Records(other.Records),
      NameChunks(other.NameChunks),
      Folders(other.Folders),
      Rare(other.Rare),
      Password(other.Password),
      IndexStale(true) {}

TZADirArray& TZADirArray::operator=(const TZADirArray& other) {
  if (this == &other) return *this;
  Clear();  // the old contents go before the copy is made
  *this = TZADirArray(other);
  return *this;
}

TZADirArray::TNameSpan TZADirArray::KeepName(std::string_view name) {
  // Spans hold 32-bit offsets and lengths.
  if (name.size() >= UINT32_MAX) throw EZAException(58);
  // A new chunk starts when the last one lacks room, and reserving at least the name's size gives
  // a name longer than 64 KiB a chunk of its own. Example: with 65 530 of 65 536 bytes used, a
  // 10-byte name opens a new chunk.
  if (NameChunks.empty() ||
      NameChunks.back()->capacity() - NameChunks.back()->size() < name.size()) {
    NameChunks.push_back(std::make_shared<std::string>());
    NameChunks.back()->reserve(std::max(kNameChunk, name.size()));
  }
  std::string& chunk = *NameChunks.back();
  const TNameSpan span{static_cast<uint32_t>(NameChunks.size() - 1),
                       static_cast<uint32_t>(chunk.size()), static_cast<uint32_t>(name.size())};
  chunk.append(name);  // within the reserved room: the chunk's bytes stay where they are
  return span;
}

uint32_t TZADirArray::KeepFolder(std::string_view folder) {
  // The search adds a folder's files one after another, and its subfolders
  // between them: the last few folders are where a new one is found.
  const size_t look = std::min<size_t>(Folders.size(), 8);
  // Only the last eight folders are compared, so a folder seen earlier can get a second id; both
  // ids still read back the same text.
  for (size_t k = 0; k < look; ++k) {
    const size_t id = Folders.size() - 1 - k;
    if (Folders[id] == folder) return static_cast<uint32_t>(id);
  }
  // When ids run out, kNone is returned and Store keeps the whole source path in the side record
  // instead.
  if (Folders.size() >= kNone) return kNone;
  Folders.emplace_back(folder);
  return static_cast<uint32_t>(Folders.size() - 1);
}

std::string_view TZADirArray::StoredName(size_t i) const {
  const TNameSpan& span = Records[i].Name;
  // An empty name is returned without touching a chunk.
  if (span.Length == 0) return {};
  // Only the chunk's storage is read, never its length, which a copy
  // sharing the chunk may be extending.
  return std::string_view(NameChunks[span.Chunk]->data() + span.Offset, span.Length);
}

// Fills the record's fields from the item and leaves r.Name as it is; a record that already owns a
// side slot reuses that slot.
void TZADirArray::Store(TRecord& r, const TDirItem& item) {
  TRareFields rare;
  r.CentralDir = item.CentralDir;
  const auto copied = [](uint64_t wide, uint32_t classic) { return wide == classic; };
  const auto narrow = [](uint64_t wide, uint32_t classic) { return wide == 0 || wide == classic; };
  const TZipCentralHeader& h = item.CentralDir;
  // The 64-bit values need no side storage when each is 0 or equal to its classic field and the
  // disk number is 0; the copied flags then tell Get whether to restore the 64-bit value. Example:
  // classic 500 with 64-bit 500 sets the flag, 64-bit 0 leaves it clear, and 64-bit 5 000 000 000
  // goes to the side record.
  if (narrow(item.UncompressedSize64, h.UncompressedSize) &&
      narrow(item.CompressedSize64, h.CompressedSize) &&
      narrow(item.LocalHeaderOffset64, h.LocalHeaderOffset) && item.DiskNumberStart32 == 0) {
    r.UncompressedCopied =
        item.UncompressedSize64 != 0 && copied(item.UncompressedSize64, h.UncompressedSize);
    r.CompressedCopied =
        item.CompressedSize64 != 0 && copied(item.CompressedSize64, h.CompressedSize);
    r.OffsetCopied =
        item.LocalHeaderOffset64 != 0 && copied(item.LocalHeaderOffset64, h.LocalHeaderOffset);
  } else {
    r.UncompressedCopied = r.CompressedCopied = r.OffsetCopied = false;
    rare.HasWide = true;
    rare.UncompressedSize64 = item.UncompressedSize64;
    rare.CompressedSize64 = item.CompressedSize64;
    rare.LocalHeaderOffset64 = item.LocalHeaderOffset64;
    rare.DiskNumberStart32 = item.DiskNumberStart32;
  }
  r.RequestedMethod = item.RequestedMethod;
  r.EncryptionKind = item.EncryptionKind;
  r.CompressionMode = item.CompressionMode;
  r.Operation = item.Operation;
  r.Zip64 = item.Zip64;
  r.ToProcess = item.ToProcess;
  r.HasRawName = item.HasRawName;
  // The raw name bytes are kept only when they differ from the stored name.
  r.RawNameIsStoredName = !item.RawName.empty() && item.RawName == item.StoredName;
  if (!r.RawNameIsStoredName) rare.RawName = item.RawName;
  rare.Comment = item.Comment;
  // A list that is a lone modification time lives in the record; any other list goes to the side
  // record whole.
  const std::optional<int32_t> modifyTime = SoleModifyTime(item.ExtraFields);
  r.HasModifyTime = modifyTime.has_value();
  r.ModifyTime = modifyTime.value_or(0);
  if (!modifyTime) rare.ExtraFields = item.ExtraFields;
  rare.FixedNameBytes = item.FixedNameBytes;

  r.HasPassword = false;
  if (!item.Password.empty()) {
    // The first non-empty password stored becomes the array's password. Entries with that password
    // only set a flag, and any other password goes to the side record.
    if (Password.empty()) Password = item.Password;
    if (item.Password == Password)
      r.HasPassword = true;
    else
      rare.Password = item.Password;
  }

  // A source path that is a folder plus the name's last component keeps
  // only the folder.
  r.SourceFolder = kNone;
  if (!item.SourcePath.empty()) {
    const std::string_view source = item.SourcePath;
    const std::string_view last = LastOfName(item.StoredName);
    const size_t slash = source.rfind('/');
    // Example: stored name "docs/a.txt" with source "in/docs/a.txt" keeps the folder "in/docs",
    // and Get appends "/a.txt"; a source whose last component differs is kept whole.
    if (!last.empty() && slash != std::string_view::npos && source.substr(slash + 1) == last)
      r.SourceFolder = KeepFolder(source.substr(0, slash));
    if (r.SourceFolder == kNone) rare.SourcePath = item.SourcePath;
  }

  if (rare.Used()) {
    if (r.Rare == kNone) {
      if (Rare.size() >= kNone) throw EZAException(58);
      r.Rare = static_cast<uint32_t>(Rare.size());
      Rare.push_back(std::move(rare));
    } else {
      Rare[r.Rare] = std::move(rare);
    }
  } else if (r.Rare != kNone) {
    Rare[r.Rare] = TRareFields{};
    r.Rare = kNone;
  }
}

TDirItem TZADirArray::Get(size_t i) const {
  const TRecord& r = Records[i];
  TDirItem item;
  item.CentralDir = r.CentralDir;
  // The stored name is set first because the source path and an equal raw name are built from it.
  item.StoredName = StoredName(i);
  if (r.UncompressedCopied) item.UncompressedSize64 = r.CentralDir.UncompressedSize;
  if (r.CompressedCopied) item.CompressedSize64 = r.CentralDir.CompressedSize;
  if (r.OffsetCopied) item.LocalHeaderOffset64 = r.CentralDir.LocalHeaderOffset;
  item.RequestedMethod = r.RequestedMethod;
  item.EncryptionKind = r.EncryptionKind;
  item.CompressionMode = r.CompressionMode;
  item.Operation = r.Operation;
  item.Zip64 = r.Zip64;
  item.ToProcess = r.ToProcess;
  item.HasRawName = r.HasRawName;
  if (r.HasPassword) item.Password = Password;
  if (r.SourceFolder != kNone) {
    item.SourcePath = Folders[r.SourceFolder];
    item.SourcePath += '/';
    item.SourcePath += LastOfName(item.StoredName);
  }
  if (r.RawNameIsStoredName) item.RawName = item.StoredName;
  if (r.HasModifyTime) item.ExtraFields = {TZAExtraField{kExtendedTimeFieldId, ExtendedTimeData(r.ModifyTime)}};
  // Side values fill in or override what the record alone gives; an empty side password or source
  // path leaves the record's value.
  if (r.Rare != kNone) {
    const TRareFields& rare = Rare[r.Rare];
    item.Comment = rare.Comment;
    if (!r.HasModifyTime) item.ExtraFields = rare.ExtraFields;
    item.FixedNameBytes = rare.FixedNameBytes;
    if (!r.RawNameIsStoredName) item.RawName = rare.RawName;
    if (!rare.Password.empty()) item.Password = rare.Password;
    if (!rare.SourcePath.empty()) item.SourcePath = rare.SourcePath;
    if (rare.HasWide) {
      item.UncompressedSize64 = rare.UncompressedSize64;
      item.CompressedSize64 = rare.CompressedSize64;
      item.LocalHeaderOffset64 = rare.LocalHeaderOffset64;
      item.DiskNumberStart32 = rare.DiskNumberStart32;
    }
  }
  return item;
}

void TZADirArray::Set(size_t i, const TDirItem& item) {
  if (i >= Records.size()) throw EZAException(2);
  TRecord& r = Records[i];
  // An unchanged name keeps its span. A new name is appended to the chunks, the old bytes stay
  // where they are, and the index is marked stale.
  if (StoredName(i) != item.StoredName) {
    r.Name = KeepName(item.StoredName);
    IndexStale = true;
  }
  Store(r, item);
}

size_t TZADirArray::Add(const TDirItem& item) {
  Records.emplace_back();
  TRecord& r = Records.back();
  r.Name = KeepName(item.StoredName);
  Store(r, item);
  const size_t index = Records.size() - 1;
  // While the index is stale, the new record is left to the next rebuild.
  if (!IndexStale) IndexRecord(index);
  return index;
}

void TZADirArray::Delete(size_t index) {
  if (index >= Records.size()) throw EZAException(2);
  Records.erase(Records.begin() + static_cast<std::ptrdiff_t>(index));
  // Removing a record shifts later positions, so the index must be rebuilt; the record's name
  // bytes and side slot are left in place.
  IndexStale = true;
}

// Replaces the array with a fresh empty one, which also drops the shared password and the folder
// table.
void TZADirArray::Clear() { *this = TZADirArray(); }

// A marker in a classic field means a Zip64 entry, whose 64-bit values are
// kept aside; without them the marker itself is the value.
uint64_t TZADirArray::UncompressedSize(size_t i) const {
  const TRecord& r = Records[i];
  const uint64_t wide =
      r.Rare != kNone && Rare[r.Rare].HasWide ? Rare[r.Rare].UncompressedSize64 : 0;
  // When the copied flag is set, the classic value is passed as the 64-bit one, so a marker reads
  // back as the marker.
  return Through(r.CentralDir.UncompressedSize,
                 r.UncompressedCopied ? r.CentralDir.UncompressedSize : wide);
}

uint64_t TZADirArray::CompressedSize(size_t i) const {
  const TRecord& r = Records[i];
  const uint64_t wide = r.Rare != kNone && Rare[r.Rare].HasWide ? Rare[r.Rare].CompressedSize64 : 0;
  return Through(r.CentralDir.CompressedSize,
                 r.CompressedCopied ? r.CentralDir.CompressedSize : wide);
}

uint64_t TZADirArray::LocalOffset(size_t i) const {
  const TRecord& r = Records[i];
  const uint64_t wide =
      r.Rare != kNone && Rare[r.Rare].HasWide ? Rare[r.Rare].LocalHeaderOffset64 : 0;
  return Through(r.CentralDir.LocalHeaderOffset,
                 r.OffsetCopied ? r.CentralDir.LocalHeaderOffset : wide);
}

size_t TZADirArray::ExtraFieldsLength(size_t i) const {
  // An inline time is one 4-byte field header plus its data, counted without rebuilding the field.
  if (Records[i].HasModifyTime) return 4 + kExtendedTimeModifySize;
  if (Records[i].Rare == kNone) return 0;
  size_t total = 0;
  for (const auto& field : Rare[Records[i].Rare].ExtraFields) total += 4 + field.Data.size();
  return total;
}

std::optional<int64_t> TZADirArray::ModifyTime(size_t i) const {
  const TRecord& r = Records[i];
  if (r.HasModifyTime) return r.ModifyTime;
  if (r.Rare == kNone) return std::nullopt;
  // The first extended-time field among the side fields gives the time.
  for (const auto& field : Rare[r.Rare].ExtraFields)
    if (field.Id == kExtendedTimeFieldId) return ModifyTimeOf(field.Data);
  return std::nullopt;
}

void TZADirArray::SetLocalOffset(size_t i, uint64_t offset) {
  TRecord& r = Records[i];
  // An offset below the marker, on a record with no wide values, only updates the classic field;
  // the copied flag makes Get report the same offset as the 64-bit value.
  if (offset < kMarker32 && (r.Rare == kNone || !Rare[r.Rare].HasWide)) {
    r.CentralDir.LocalHeaderOffset = static_cast<uint32_t>(offset);
    r.OffsetCopied = true;
    return;
  }
  // Any other offset goes through Get and Store, so the 64-bit value lands in the side record.
  // Example: offset 4 294 967 296 sets the classic field to the marker and marks the entry Zip64.
  TDirItem item = Get(i);
  item.CentralDir.LocalHeaderOffset =
      offset >= kMarker32 ? kMarker32 : static_cast<uint32_t>(offset);
  if (offset >= kMarker32) item.Zip64 = true;
  item.LocalHeaderOffset64 = offset;
  Store(r, item);
}

// The index maps the hash of the lowered name to positions, and several names can share one hash.
void TZADirArray::IndexRecord(size_t i) const { Names.Add(LowerHash(StoredName(i)), i); }

void TZADirArray::RebuildIndexIfStale() const {
  if (!IndexStale) return;
  Names.Clear();
  Names.Reserve(Records.size());
  for (size_t i = 0; i < Records.size(); ++i) IndexRecord(i);
  IndexStale = false;
}

std::vector<size_t> TZADirArray::FindAll(std::string_view name) const {
  RebuildIndexIfStale();
  std::vector<size_t> hits = Names.Candidates(LowerHash(name));
  if (hits.empty()) return hits;
  const std::string lower = LowerUtf8(name);
  // Names whose hashes agree by chance drop out here.
  std::erase_if(hits, [&](size_t index) {
    // A position past the end means the index does not match the records.
    if (index >= Records.size()) throw EZAException(58);
    const std::string_view candidate = StoredName(index);
    // A candidate stays when it equals the name exactly or lowers to the same text.
    return candidate != name && LowerUtf8(candidate) != lower;
  });
  return hits;
}

long TZADirArray::Find(std::string_view name) const {
  const std::vector<size_t> hits = FindAll(name);
  if (hits.empty()) return -1;
  for (size_t index : hits)
    if (StoredName(index) == name) return static_cast<long>(index);
  return static_cast<long>(hits.front());
}

long TZADirArray::FindExact(std::string_view name) const {
  for (size_t index : FindAll(name))
    if (StoredName(index) == name) return static_cast<long>(index);
  return -1;
}

}  // namespace arkwell::archive
