/*
 * Packs a time_t into DOS date and time fields in local time. A time outside 1980..2107 falls back
 * to now, and a clock that reads before 1980 falls back to 1980-01-01.
 */
#include "archive/format/dos_time.h"

namespace arkwell::archive {

std::optional<TDosDateTime> DosDateTimeFromUnix(time_t when) {
  struct tm local {};
  if (!localtime_r(&when, &local)) return std::nullopt;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  TDosDateTime dt;
  // Seconds are stored halved, so 37 seconds packs as 18.
  dt.Time = static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
  dt.Date = static_cast<uint16_t>((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
  return dt;
}

TDosDateTime CurrentDosDateTime() {
  if (auto now = DosDateTimeFromUnix(time(nullptr))) return *now;
  return TDosDateTime{0, static_cast<uint16_t>(1 * 32 + 1)};  // clock before 1980: 1980-01-01
}

TDosDateTime DosDateTimeOrNow(time_t when) {
  if (auto dt = DosDateTimeFromUnix(when)) return *dt;
  return CurrentDosDateTime();
}

}  // namespace arkwell::archive
