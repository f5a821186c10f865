#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/za_types.h"
#include "archive/zip_records.h"

namespace arkwell::archive {

struct TZAExtraField {
  uint16_t Id = 0;
  std::string Data;
};

// One entry of the in-memory directory.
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

// Case-insensitive index of stored names: lower-case name -> positions.
class TZAHashedStringList {
 public:
  void Clear();
  void Add(const std::string& name, size_t index);
  const std::vector<size_t>* Find(const std::string& name) const;

 private:
  std::unordered_map<std::string, std::vector<size_t>> Index;
};

// Ordered list of entries with the name index. Storage grows in steps that
// start at 500 and double before each growth up to 10 000 entries.
class TZADirArray {
 public:
  size_t Count() const { return Items.size(); }
  size_t Capacity() const { return Items.capacity(); }
  TDirItem& operator[](size_t i) { return Items[i]; }
  const TDirItem& operator[](size_t i) const { return Items[i]; }

  size_t Add(TDirItem item);
  void Delete(size_t index);
  void Clear();

  // Position of the entry with this stored name: an exact match first, else
  // one that differs in letter case only; -1 when none. Throws code 58 when
  // the index and the list disagree.
  long Find(const std::string& name) const;
  // Every position whose name equals `name` ignoring case.
  std::vector<size_t> FindAll(const std::string& name) const;
  // Position of the entry whose stored name is exactly `name`; -1 when none.
  long FindExact(const std::string& name) const;

 private:
  void Grow();
  void RebuildIndexIfStale() const;

  std::vector<TDirItem> Items;
  size_t GrowthStep = 500;
  mutable TZAHashedStringList Names;
  mutable bool IndexStale = false;
};

}  // namespace arkwell::archive
