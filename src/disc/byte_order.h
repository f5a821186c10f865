// Field writers for the on-disc formats. ISO 9660 and UDF records are built
// field by field into zero-filled sectors with these, never by copying a packed
// struct, so the byte order of every field is visible where it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace arkwell::disc {

using TBytes = std::span<std::uint8_t>;

// ECMA-119 7.1.1 / ECMA-167 1/7.1.1: 8-bit unsigned.
void PutU8(TBytes to, std::size_t at, std::uint8_t value);
// ECMA-119 7.2.1 (16-bit, least significant byte first).
void PutLE16(TBytes to, std::size_t at, std::uint16_t value);
// ECMA-119 7.2.2 (16-bit, most significant byte first).
void PutBE16(TBytes to, std::size_t at, std::uint16_t value);
// ECMA-119 7.2.3 (16-bit both-byte order: little-endian copy, then big-endian).
void PutBoth16(TBytes to, std::size_t at, std::uint16_t value);
// ECMA-119 7.3.1.
void PutLE32(TBytes to, std::size_t at, std::uint32_t value);
// ECMA-119 7.3.2.
void PutBE32(TBytes to, std::size_t at, std::uint32_t value);
// ECMA-119 7.3.3 (32-bit both-byte order).
void PutBoth32(TBytes to, std::size_t at, std::uint32_t value);
// ECMA-167 1/7.1.5 (64-bit, little-endian).
void PutLE64(TBytes to, std::size_t at, std::uint64_t value);
// Copies raw bytes (identifiers, names) at a position.
void PutBytes(TBytes to, std::size_t at, std::span<const std::uint8_t> bytes);
void PutText(TBytes to, std::size_t at, const char* text);

std::uint16_t GetLE16(std::span<const std::uint8_t> from, std::size_t at);
std::uint16_t GetBE16(std::span<const std::uint8_t> from, std::size_t at);
std::uint32_t GetLE32(std::span<const std::uint8_t> from, std::size_t at);
std::uint32_t GetBE32(std::span<const std::uint8_t> from, std::size_t at);
std::uint64_t GetLE64(std::span<const std::uint8_t> from, std::size_t at);

}  // namespace arkwell::disc
