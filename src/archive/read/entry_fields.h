#pragma once

#include "archive/directory/dir_item.h"
#include "archive/zip_reader.h"

namespace arkwell::archive {

// What a directory entry means to a reader: its name as the file system
// gets it, its kind, time and permission bits, read from the host that made
// it and from the extra fields other tools add.
TZipEntry EntryFromDirItem(const TDirItem& item);

// The extra field identifiers a reader looks at.
inline constexpr uint16_t kNtfsExtraId = 0x000A;
inline constexpr uint16_t kExtendedTimeExtraId = 0x5455;
inline constexpr uint16_t kUnicodePathExtraId = 0x7075;

}  // namespace arkwell::archive
