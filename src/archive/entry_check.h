#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/dir_item.h"

namespace arkwell::archive {

// A deflated entry as the writer produced it: where its local header went,
// how many compressed bytes followed (without an encryption header) and
// their CRC-32 before encryption. Above the fast levels those bytes were
// inflated again on the worker that made them and gave back exactly what
// was read.
struct TWrittenStream {
  uint64_t LocalOffset = 0;
  uint64_t CompressedSize = 0;
  uint32_t CompressedCrc = 0;
};

// The archive as the check reads it: a span of the file read in one go
// (the entries of a group lie next to each other), the rest from the file.
// Many small entries then cost one read instead of two each.
class TZAArchiveBytes {
 public:
  explicit TZAArchiveBytes(const TZAFile& file) : File(file) {}
  // Reads [start, start + size) now; false (and nothing kept) when it cannot.
  bool Preload(uint64_t start, size_t size);
  // Exactly `size` bytes at `offset`, or false.
  bool ReadAt(uint64_t offset, void* data, size_t size) const;
  // The bytes at `offset` when the preloaded span holds all `size` of them.
  const uint8_t* View(uint64_t offset, size_t size) const;

 private:
  const TZAFile& File;
  uint64_t Start = 0;
  std::vector<uint8_t> Bytes;
};

// Reads an entry back from the archive file: its local header, then its
// data (decrypted with the entry's password). Without `written`, the data
// is inflated and its CRC-32 and sizes compared with the entry's directory
// values, as a reader would; with it, the compressed bytes must be the ones
// the writer produced, which were checked against the source when they
// were made (so the file holds the entry's data without inflating it twice).
// Returns an empty text when they agree, else what disagrees.
std::string CheckWrittenEntry(const TZAArchiveBytes& archive, const TDirItem& item,
                              const TWrittenStream* written = nullptr);

}  // namespace arkwell::archive
