#pragma once

#include <cstdint>

namespace arkwell::archive {

// Little-endian field access for ZIP records; records are encoded field by
// field, never by copying packed structs.
void PutLE16(uint8_t* at, uint16_t value);
void PutLE32(uint8_t* at, uint32_t value);
void PutLE64(uint8_t* at, uint64_t value);
uint16_t GetLE16(const uint8_t* at);
uint32_t GetLE32(const uint8_t* at);
uint64_t GetLE64(const uint8_t* at);

}  // namespace arkwell::archive
