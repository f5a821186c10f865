#include "archive/format/crc32.h"

#include <isa-l/crc.h>
#include <zlib.h>

namespace arkwell::archive {

void TZACrc32::Update(const uint8_t* data, size_t size) {
  // Like zlib's, it takes the value so far and complements on the way in and out.
  if (size > 0) Crc = crc32_gzip_refl(Crc, data, size);
}

uint32_t TZACrc32::UpdateRegister(uint32_t reg, uint8_t byte) {
  static const z_crc_t* const table = get_crc_table();
  return static_cast<uint32_t>(table[(reg ^ byte) & 0xFF]) ^ (reg >> 8);
}

}  // namespace arkwell::archive
