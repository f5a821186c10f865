// Where Linux shows optical recorders: the block devices /dev/sr0, /dev/sr1, ...
#pragma once

#include <string>

namespace arkwell::disc {

// How many /dev/srN nodes discovery looks at (numbers may have gaps).
inline constexpr unsigned kMaxRecorderNodes = 64;
// SCSI CD-ROM block devices have this major number.
inline constexpr unsigned kScsiCdromMajor = 11;

inline std::string RecorderNodePath(unsigned number) { return "/dev/sr" + std::to_string(number); }

}  // namespace arkwell::disc
