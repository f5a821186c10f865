#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/directory/name_index.h"
#include "archive/za_types.h"
#include "archive/format/zip_records.h"

namespace arkwell::archive {

// Operations that change only the directory, never an entry's data.
inline bool IsLayoutOnly(TZAProcessOperation op) {
  return op == TZAProcessOperation::poRename || op == TZAProcessOperation::poChangeAttr ||
         op == TZAProcessOperation::poChangeComment;
}

struct TZAExtraField {
  uint16_t Id = 0;
  std::string Data;
};

// One entry of the directory in its working form: what the writer fills in
// and reads while it handles this one entry. The directory itself keeps its
// entries in the compact form of TZADirArray.
struct TDirItem {
  TZipCentralHeader CentralDir;
  std::string StoredName;  // UTF-8, "/" separators
  std::string Comment;     // 8-bit text
  std::vector<TZAExtraField> ExtraFields;
  uint8_t EncryptionKind = 0;  // 0 traditional
  bool Zip64 = false;
  uint64_t UncompressedSize64 = 0;
  uint64_t CompressedSize64 = 0;
  uint64_t LocalHeaderOffset64 = 0;
  uint32_t DiskNumberStart32 = 0;
  bool ToProcess = false;
  std::string Password;  // bytes as the cipher takes them
  std::string SourcePath;
  uint16_t RequestedMethod = 0;
  uint8_t CompressionMode = 0;
  TZAProcessOperation Operation = TZAProcessOperation::poAdd;

  // Name bytes and bit 11 as read from an existing archive. An entry that is
  // carried over keeps them, so its central header names it exactly as its
  // untouched local header does.
  std::string RawName;
  bool HasRawName = false;
  // Name bytes that are not UTF-8, written as they are (bit 11 clear); the
  // stored name is what they read back as.
  std::string FixedNameBytes;

  // 64-bit views that read through the all-ones markers.
  uint64_t UncompressedSize() const;
  uint64_t CompressedSize() const;
  uint64_t LocalOffset() const;
  bool IsFolder() const;
  // Bytes of the extra fields with their 4-byte headers.
  size_t ExtraFieldsLength() const;
};

// Ordered list of entries with the name index. A backup of a home folder
// holds hundreds of thousands of entries, so each is kept as one fixed-size
// record: the names live in one pool of bytes, a source path is its folder
// (kept once) plus the last component of the stored name, the password is
// kept once for the list, and the fields that are almost always empty
// (comment, extra fields, raw name bytes that differ from the stored name)
// sit in a side table that only the entries holding them use.
class TZADirArray {
 public:
  TZADirArray() = default;
  // A copy (the snapshot a transaction can return to) shares the name bytes,
  // which are only ever appended to, and builds its own name index only when
  // it is searched.
  TZADirArray(const TZADirArray& other);
  TZADirArray& operator=(const TZADirArray& other);
  TZADirArray(TZADirArray&&) = default;
  TZADirArray& operator=(TZADirArray&&) = default;

  size_t Count() const { return Records.size(); }

  // The entry in its working form.
  TDirItem Get(size_t i) const;
  TDirItem operator[](size_t i) const { return Get(i); }
  // Replaces the entry; its name may change.
  void Set(size_t i, const TDirItem& item);
  size_t Add(const TDirItem& item);
  void Delete(size_t index);
  void Clear();

  // Cheap views of one entry without forming it whole.
  std::string_view StoredName(size_t i) const;
  const TZipCentralHeader& Header(size_t i) const { return Records[i].CentralDir; }
  bool ToProcess(size_t i) const { return Records[i].ToProcess; }
  void SetToProcess(size_t i, bool value) { Records[i].ToProcess = value; }
  // Whether a search of the running transaction met the entry's file again
  // (whether or not it replaced it).
  bool Met(size_t i) const { return Records[i].Met; }
  void SetMet(size_t i, bool value) { Records[i].Met = value; }
  TZAProcessOperation Operation(size_t i) const { return Records[i].Operation; }
  uint64_t UncompressedSize(size_t i) const;
  uint64_t CompressedSize(size_t i) const;
  uint64_t LocalOffset(size_t i) const;
  bool IsFolder(size_t i) const {
    return (Records[i].CentralDir.ExternalAttributes & za_attr::Directory) != 0;
  }
  size_t ExtraFieldsLength(size_t i) const;
  // The modification time in the entry's extended-time field; nothing
  // when it has none or the field holds no such time.
  std::optional<int64_t> ModifyTime(size_t i) const;
  // Moves the entry's local header to `offset` (Zip64 when it lies beyond
  // the classic field's reach).
  void SetLocalOffset(size_t i, uint64_t offset);

  // Position of the entry with this stored name: an exact match first, else
  // one that differs in letter case only; -1 when none. Throws code 58 when
  // the index and the list disagree.
  long Find(std::string_view name) const;
  // Every position whose name equals `name` ignoring case, in list order.
  std::vector<size_t> FindAll(std::string_view name) const;
  // Position of the entry whose stored name is exactly `name`; -1 when none.
  long FindExact(std::string_view name) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct TNameSpan {
    uint32_t Chunk = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
  };

  // What only a few entries carry.
  struct TRareFields {
    std::string Comment;
    std::vector<TZAExtraField> ExtraFields;
    std::string RawName;
    std::string FixedNameBytes;
    std::string SourcePath;
    std::string Password;
    // The 64-bit values when they are more than a copy of the classic field
    // (Zip64 entries).
    bool HasWide = false;
    uint64_t UncompressedSize64 = 0;
    uint64_t CompressedSize64 = 0;
    uint64_t LocalHeaderOffset64 = 0;
    uint32_t DiskNumberStart32 = 0;
    bool Used() const;
  };

  struct TRecord {
    TZipCentralHeader CentralDir;
    TNameSpan Name;
    uint32_t SourceFolder = kNone;  // with the name's last component
    uint32_t Rare = kNone;
    uint16_t RequestedMethod = 0;
    uint8_t EncryptionKind = 0;
    uint8_t CompressionMode = 0;
    TZAProcessOperation Operation = TZAProcessOperation::poAdd;
    bool Zip64 : 1 = false;
    bool ToProcess : 1 = false;
    bool HasRawName : 1 = false;
    bool RawNameIsStoredName : 1 = false;  // the raw bytes are the stored name's
    bool HasPassword : 1 = false;          // the list's password
    // Without rare fields, each 64-bit value is either 0 or the classic
    // field's value.
    bool UncompressedCopied : 1 = false;
    bool CompressedCopied : 1 = false;
    bool OffsetCopied : 1 = false;
    // The entry's one extra field is an extended time that holds the
    // modification time alone (every entry of an incremental task): its
    // time is kept here, not in the side table.
    bool HasModifyTime : 1 = false;
    bool Met : 1 = false;
    int32_t ModifyTime = 0;
  };
  static_assert(sizeof(TRecord) <= 80, "one record per entry stays small");

  TNameSpan KeepName(std::string_view name);
  uint32_t KeepFolder(std::string_view folder);
  void Store(TRecord& record, const TDirItem& item);
  void RebuildIndexIfStale() const;
  void IndexRecord(size_t i) const;

  std::deque<TRecord> Records;
  // Name bytes in chunks that never move, so a span stays valid; bytes once
  // written never change, so copies share the chunks.
  std::vector<std::shared_ptr<std::string>> NameChunks;
  std::vector<std::string> Folders;
  std::vector<TRareFields> Rare;
  std::string Password;
  mutable TZAHashedStringList Names;
  mutable bool IndexStale = false;
};

}  // namespace arkwell::archive
