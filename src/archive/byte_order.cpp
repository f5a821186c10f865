/*
 * Writes and reads 16-, 32- and 64-bit unsigned values as little-endian bytes at a raw pointer;
 * the caller must supply enough room.
 */
#include "archive/byte_order.h"

namespace arkwell::archive {

void PutLE16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLE64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetLE16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t GetLE32(const uint8_t* at) {
  uint32_t value = 0;
  // Walking from the highest byte down, each shift makes room for the next lower byte: bytes 01 02
  // 03 04 read as 0x04030201.
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

uint64_t GetLE64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace arkwell::archive
