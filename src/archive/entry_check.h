#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_file.h"
#include "archive/dir_item.h"

namespace arkwell::archive {

// A deflated entry as the writer produced it: where its local header went,
// how many compressed bytes followed (without an encryption header) and
// their CRC-32 before encryption. Those bytes were inflated again on the
// worker that made them and gave back exactly what was read.
struct TWrittenStream {
  uint64_t LocalOffset = 0;
  uint64_t CompressedSize = 0;
  uint32_t CompressedCrc = 0;
};

// Reads an entry back from the archive file: its local header, then its
// data (decrypted with the entry's password). Without `written`, the data
// is inflated and its CRC-32 and sizes compared with the entry's directory
// values, as a reader would; with it, the compressed bytes must be the ones
// the writer produced, which were checked against the source when they
// were made (so the file holds the entry's data without inflating it twice).
// Returns an empty text when they agree, else what disagrees.
std::string CheckWrittenEntry(const TZAFile& archive, const TDirItem& item,
                              const TWrittenStream* written = nullptr);

}  // namespace arkwell::archive
