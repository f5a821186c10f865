#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arkwell::archive {

// The extended-time extra field: a flags byte, then the times its bits name
// as signed 32-bit seconds since 1970. This writer puts in the modification
// time alone, the same in the local and the central header; the field of a
// file that was written to in the second it was read carries no time (flags
// 0), so that the file is never taken for unchanged at the next run.
inline constexpr uint16_t kExtendedTimeFieldId = 0x5455;
inline constexpr uint8_t kExtendedTimeHasModify = 0x01;
inline constexpr size_t kExtendedTimeModifySize = 5;

// Whether a time fits the field's 32 bits.
bool FitsExtendedTime(int64_t unixTime);
// The data of a field that holds `unixTime` (which must fit).
std::string ExtendedTimeData(int64_t unixTime);
// The data of a field without a time.
std::string ExtendedTimeDataWithoutTime();
// The modification time that a field's data holds; nothing when it holds none.
std::optional<int64_t> ModifyTimeOf(const std::string& data);

}  // namespace arkwell::archive
