// What the burner learns about a source file before it takes it into the tree:
// the Linux stand-in for the directory data the system reports for a file.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace arkwell::disc {

// Attribute bits as the tree keeps them (the same mapping the archive writer
// uses for POSIX files): directory 10h, archive 20h for files, read-only 01h
// when the owner cannot write, hidden 02h for names starting with ".".
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

// A broken-down local time, 16 bits per field.
struct TSystemTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t DayOfWeek = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint16_t Milliseconds = 0;
};

struct TFindData {
  std::uint32_t FileAttributes = 0;
  timespec CreationTime{};  // the status-change time: Linux keeps no creation time here
  timespec LastAccessTime{};
  timespec LastWriteTime{};
  std::uint64_t FileSize = 0;
  std::u16string FileName;           // the long name (last path component)
  std::u16string AlternateFileName;  // the 8.3 alias; Linux file systems report none
};

// Looks a source file up by its path. Empty when the path does not name an
// existing regular file (a missing file, a directory, a device or a pipe).
std::optional<TFindData> LookUpSourceFile(const std::string& path);

// The local time of a moment, as the tree records modification times.
TSystemTime LocalTimeOf(const timespec& moment);

// The offset of local time from UTC at a moment, in 15-minute units, rounded
// down (the value volume descriptors and directory records carry).
std::int8_t ZoneOffsetQuarterHours(std::time_t moment);

}  // namespace arkwell::disc
