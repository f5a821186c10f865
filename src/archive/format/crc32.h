#pragma once

#include <cstddef>
#include <cstdint>

namespace arkwell::archive {

// The ZIP CRC-32 (reflected polynomial 0xEDB88320), as gzip has it. ISA-L's
// routine (carry-less multiplication where the processor has it) gives the
// same values as the byte-at-a-time definition, several times faster than
// zlib's table.
class TZACrc32 {
 public:
  void Update(const uint8_t* data, size_t size);
  // The value stored in the headers.
  uint32_t Value() const { return Crc; }

  // One byte of the running register (not complemented): the step the
  // traditional cipher's key schedule uses.
  static uint32_t UpdateRegister(uint32_t reg, uint8_t byte);

 private:
  uint32_t Crc = 0;
};

}  // namespace arkwell::archive
