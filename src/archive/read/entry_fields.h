#pragma once

#include <ctime>
#include <unordered_map>

#include "archive/directory/dir_item.h"
#include "archive/zip_reader.h"

namespace arkwell::archive {

// DOS times (local time) to seconds since 1970. Asking the system for each
// entry costs a look at the time zone file every time; the local hour of a
// day is asked once, and the minutes and seconds are added to it.
class TDosTimeConverter {
 public:
  time_t ToUnix(uint16_t dosTime, uint16_t dosDate);

 private:
  std::unordered_map<uint32_t, time_t> HourStarts;
};

// What a directory entry means to a reader: its name as the file system
// gets it, its kind, time and permission bits, read from the host that made
// it and from the extra fields other tools add.
TZipEntry EntryFromDirItem(const TDirItem& item, TDosTimeConverter& times);

// The extra field identifiers a reader looks at.
inline constexpr uint16_t kNtfsExtraId = 0x000A;
inline constexpr uint16_t kExtendedTimeExtraId = 0x5455;
inline constexpr uint16_t kUnicodePathExtraId = 0x7075;

}  // namespace arkwell::archive
