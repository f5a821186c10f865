#pragma once

#include <cstdint>
#include <string>

#include "archive/directory/dir_item.h"
#include "archive/format/zip_records.h"
#include "archive/update/archive_file.h"

namespace arkwell::archive {

// What a written central directory ends with.
struct TZACentralDirectoryEnd {
  uint64_t Offset = 0;  // where the directory begins
  TZipEndRecord EndRecord;
  bool HasZip64 = false;
  TZip64EndRecord Zip64EndRecord;
  TZip64Locator Zip64Locator;
};

// Writes at the end of `file` one central header per entry of `dir` (each
// with its name, extra fields and comment), the Zip64 end records when the
// directory's end lies beyond 4 GiB or it holds 65 535 entries or more, and
// the end record with `comment`. Names are encoded afresh unless an entry
// keeps the bytes it was read with. Throws code 46 on a short write.
TZACentralDirectoryEnd WriteCentralDirectoryAt(TZAFile& file, const TZADirArray& dir, const std::string& comment,
                                               bool oemNames);

}  // namespace arkwell::archive
