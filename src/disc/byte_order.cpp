/*
 * Bounds-checked writers and readers of fixed-width integers and raw bytes at a position in a
 * span, in little-endian, big-endian or both-byte order. Each function calls CheckRange before
 * touching a byte, so a field that does not fit throws std::out_of_range and nothing is written or
 * read.
 */
#include "disc/byte_order.h"

#include <cstring>
#include <stdexcept>

namespace arkwell::disc {

namespace {

// A field that does not fit its record is a programming error in the builder;
// it must never turn into a write past the sector buffer.
void CheckRange(std::size_t size, std::size_t at, std::size_t width) {
  // Tests `at` against `size` first, so `size - at` cannot wrap and `at + width` is never formed.
  // Example: size 2048, at 2046, width 4 gives 4 > 2 and throws; `at` equal to `size` with width 0
  // passes.
  if (at > size || width > size - at)
    throw std::out_of_range("disc record field outside its buffer");
}

}  // namespace

void PutU8(TBytes to, std::size_t at, std::uint8_t value) {
  CheckRange(to.size(), at, 1);
  to[at] = value;
}

void PutLE16(TBytes to, std::size_t at, std::uint16_t value) {
  CheckRange(to.size(), at, 2);
  to[at] = static_cast<std::uint8_t>(value);
  to[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutBE16(TBytes to, std::size_t at, std::uint16_t value) {
  CheckRange(to.size(), at, 2);
  to[at] = static_cast<std::uint8_t>(value >> 8);
  to[at + 1] = static_cast<std::uint8_t>(value);
}

void PutBoth16(TBytes to, std::size_t at, std::uint16_t value) {
  // All four bytes are checked up front, so a field whose big-endian half would not fit throws
  // before the little-endian half is written.
  CheckRange(to.size(), at, 4);
  PutLE16(to, at, value);
  PutBE16(to, at + 2, value);
}

void PutLE32(TBytes to, std::size_t at, std::uint32_t value) {
  CheckRange(to.size(), at, 4);
  for (int i = 0; i < 4; ++i) to[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutBE32(TBytes to, std::size_t at, std::uint32_t value) {
  CheckRange(to.size(), at, 4);
  for (int i = 0; i < 4; ++i) to[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

void PutBoth32(TBytes to, std::size_t at, std::uint32_t value) {
  // Checks all eight bytes first, for the same reason as PutBoth16.
  CheckRange(to.size(), at, 8);
  PutLE32(to, at, value);
  PutBE32(to, at + 4, value);
}

void PutLE64(TBytes to, std::size_t at, std::uint64_t value) {
  CheckRange(to.size(), at, 8);
  for (int i = 0; i < 8; ++i) to[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutBytes(TBytes to, std::size_t at, std::span<const std::uint8_t> bytes) {
  CheckRange(to.size(), at, bytes.size());
  // memcpy is skipped for an empty span, whose data pointer may be null.
  if (!bytes.empty()) std::memcpy(to.data() + at, bytes.data(), bytes.size());
}

void PutText(TBytes to, std::size_t at, const char* text) {
  // The length leaves out the terminating zero, so no zero byte is written and the bytes after the
  // text keep what the buffer held.
  const std::size_t length = std::strlen(text);
  PutBytes(to, at, {reinterpret_cast<const std::uint8_t*>(text), length});
}

std::uint16_t GetLE16(std::span<const std::uint8_t> from, std::size_t at) {
  CheckRange(from.size(), at, 2);
  return static_cast<std::uint16_t>(from[at] | (from[at + 1] << 8));
}

std::uint16_t GetBE16(std::span<const std::uint8_t> from, std::size_t at) {
  CheckRange(from.size(), at, 2);
  return static_cast<std::uint16_t>((from[at] << 8) | from[at + 1]);
}

std::uint32_t GetLE32(std::span<const std::uint8_t> from, std::size_t at) {
  CheckRange(from.size(), at, 4);
  std::uint32_t value = 0;
  // Reads from the highest byte down, so each shift moves the earlier bytes up: bytes 01 02 03 04
  // give 0x04030201.
  for (int i = 3; i >= 0; --i) value = (value << 8) | from[at + i];
  return value;
}

std::uint32_t GetBE32(std::span<const std::uint8_t> from, std::size_t at) {
  CheckRange(from.size(), at, 4);
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | from[at + i];
  return value;
}

std::uint64_t GetLE64(std::span<const std::uint8_t> from, std::size_t at) {
  CheckRange(from.size(), at, 8);
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | from[at + i];
  return value;
}

}  // namespace arkwell::disc
