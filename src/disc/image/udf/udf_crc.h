// The CRC of UDF descriptor tags: CRC-ITU-T, polynomial 1021h, initial value
// 0, most significant bit first, no final inversion.
#pragma once

#include <cstdint>
#include <span>

namespace arkwell::disc {

std::uint16_t UdfCrc(std::span<const std::uint8_t> bytes);

}  // namespace arkwell::disc
