/*
 * Reads and writes the extended-time field's data: a flags byte, then, when bit 0 is set, a
 * little-endian signed 32-bit time.
 */
#include "archive/format/extended_time.h"

#include "bytes/fields.h"

namespace arkwell::archive {

bool FitsExtendedTime(int64_t unixTime) { return unixTime >= INT32_MIN && unixTime <= INT32_MAX; }

std::string ExtendedTimeData(int64_t unixTime) {
  uint8_t bytes[kExtendedTimeModifySize];
  bytes[0] = kExtendedTimeHasModify;
  // Casting through int32_t stores a negative time such as -1 as 0xFFFFFFFF, and ModifyTimeOf
  // reads it back as signed.
  PutLE32(bytes + 1, static_cast<uint32_t>(static_cast<int32_t>(unixTime)));
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string ExtendedTimeDataWithoutTime() { return std::string(1, '\0'); }

std::optional<int64_t> ModifyTimeOf(const std::string& data) {
  // Data under 5 bytes, such as the one-byte field without a time, gives nothing.
  if (data.size() < kExtendedTimeModifySize) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  if ((p[0] & kExtendedTimeHasModify) == 0) return std::nullopt;
  return static_cast<int32_t>(GetLE32(p + 1));
}

}  // namespace arkwell::archive
