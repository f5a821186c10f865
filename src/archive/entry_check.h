#pragma once

#include <string>

#include "archive/archive_file.h"
#include "archive/dir_item.h"

namespace arkwell::archive {

// Reads an entry back from the archive file as a reader would: its local
// header, then its data (decrypted with the entry's password, inflated),
// and compares the CRC-32 and the sizes with the entry's directory values.
// Returns an empty text when they agree, else what disagrees.
std::string CheckWrittenEntry(const TZAFile& archive, const TDirItem& item);

}  // namespace arkwell::archive
