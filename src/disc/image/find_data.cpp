/*
 * Reads a source file's metadata with stat, converts timestamps to broken-down local time, and
 * computes the local zone offset in quarter hours.
 */
#include "disc/image/find_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include "text/utf.h"

namespace arkwell::disc {

using text::Utf8ToUtf16;

std::optional<TFindData> LookUpSourceFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat st {};
  // Because stat follows symbolic links, a link to a regular file is accepted, and it takes the
  // size and times of its target.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  TFindData fd;
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::size_t slash = name.rfind('/');
  // Keeps only the last path component: "/src/a.txt" gives "a.txt".
  if (slash != std::string::npos) name.erase(0, slash + 1);
  fd.FileName = Utf8ToUtf16(name);
  fd.FileSize = static_cast<std::uint64_t>(st.st_size);
  fd.CreationTime = st.st_ctim;
  fd.LastAccessTime = st.st_atim;
  fd.LastWriteTime = st.st_mtim;
  fd.FileAttributes = kAttrArchive;
  // Only the owner's write bit decides read-only; the group and other bits are ignored.
  if ((st.st_mode & S_IWUSR) == 0) fd.FileAttributes |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') fd.FileAttributes |= kAttrHidden;
  return fd;
}

TSystemTime LocalTimeOf(const timespec& moment) {
  std::tm tm{};
  const std::time_t seconds = moment.tv_sec;
  // If localtime_r fails, the result is all zeros.
  if (::localtime_r(&seconds, &tm) == nullptr) return {};
  TSystemTime t;
  t.Year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  t.Month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  t.DayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  t.Day = static_cast<std::uint16_t>(tm.tm_mday);
  t.Hour = static_cast<std::uint16_t>(tm.tm_hour);
  t.Minute = static_cast<std::uint16_t>(tm.tm_min);
  // A leap second of 60 is held to 59.
  t.Second = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  t.Milliseconds = static_cast<std::uint16_t>(moment.tv_nsec / 1000000);
  return t;
}

std::int8_t ZoneOffsetQuarterHours(std::time_t moment) {
  std::tm tm{};
  if (::localtime_r(&moment, &tm) == nullptr) return 0;
  // The offset in force now, daylight saving included only while it applies:
  // readers turn the recorded local time back into UTC with it.
  const long minutes = tm.tm_gmtoff / 60;
  long quarters = minutes / 15;
  // For example, -210 minutes is exactly -14 quarters, while -220 minutes truncates to -14 and is
  // lowered here to -15.
  if (minutes % 15 != 0 && minutes < 0) --quarters;  // round down, not toward zero
  // Held to -48..52 quarter hours, the range of a one-byte ISO 9660 offset (-12:00 to +13:00).
  if (quarters < -48) quarters = -48;
  if (quarters > 52) quarters = 52;
  return static_cast<std::int8_t>(quarters);
}

}  // namespace arkwell::disc
