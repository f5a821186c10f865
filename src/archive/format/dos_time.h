#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace arkwell::archive {

// Packed DOS date (high 16 bits) and time (low 16 bits) in local time.
struct TDosDateTime {
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Packed() const { return (static_cast<uint32_t>(Date) << 16) | Time; }
};

// nullopt when the time lies outside 1980..2107 or cannot be converted.
std::optional<TDosDateTime> DosDateTimeFromUnix(time_t when);
// The current local time (now is always expressible).
TDosDateTime CurrentDosDateTime();
// A file's time, or the current time when it cannot be expressed.
TDosDateTime DosDateTimeOrNow(time_t when);

}  // namespace arkwell::archive
