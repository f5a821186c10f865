#include "archive/format/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace arkwell::archive {

void TZACrc32::Update(const uint8_t* data, size_t size) {
  // zlib takes the length as uInt; feed very large buffers in pieces.
  while (size > 0) {
    const size_t piece = std::min<size_t>(size, std::numeric_limits<uInt>::max());
    Crc = static_cast<uint32_t>(crc32(Crc, data, static_cast<uInt>(piece)));
    data += piece;
    size -= piece;
  }
}

uint32_t TZACrc32::UpdateRegister(uint32_t reg, uint8_t byte) {
  static const z_crc_t* const table = get_crc_table();
  return static_cast<uint32_t>(table[(reg ^ byte) & 0xFF]) ^ (reg >> 8);
}

}  // namespace arkwell::archive
