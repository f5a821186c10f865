#pragma once

#include "archive/directory/dir_manager.h"

namespace arkwell::archive {

// Reads the directory of an existing archive into `dm` (whose File is open):
// the end record in the last 65 600 bytes, the Zip64 locator and record, the
// central directory; when that fails, the entries found by scanning the
// local headers. Throws EZAException 35 (no entry at all) or 40 (a Zip64
// locator without its record).
void ReadArchiveDirectory(TZADirManager& dm, bool oemFileNames);

}  // namespace arkwell::archive
