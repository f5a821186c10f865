// Field writers for the on-disk formats. ZIP, ISO 9660 and UDF records are
// built field by field with these, never by copying a packed struct, so the
// byte order of every field is visible where it is written. They live in the
// project's root namespace so that the archive and the disc code both use
// them by their plain names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

namespace arkwell {

// Unchecked forms: the caller owns a buffer large enough for the field.
inline void PutLE16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void PutBE16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
inline void PutLE32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void PutBE32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}
inline void PutLE64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Both-byte order: the little-endian copy, then the big-endian one.
inline void PutBoth16(std::uint8_t* at, std::uint16_t value) {
  PutLE16(at, value);
  PutBE16(at + 2, value);
}
inline void PutBoth32(std::uint8_t* at, std::uint32_t value) {
  PutLE32(at, value);
  PutBE32(at + 4, value);
}

inline std::uint16_t GetLE16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint16_t GetBE16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}
inline std::uint32_t GetLE32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
inline std::uint32_t GetBE32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | at[i];
  return value;
}
inline std::uint64_t GetLE64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// Checked forms: a field at byte `at` of a record buffer. A field that does
// not fit its record is a programming error in the builder; it must never
// turn into a write past the buffer.
using TBytes = std::span<std::uint8_t>;
using TConstBytes = std::span<const std::uint8_t>;

inline void CheckFieldRange(std::size_t size, std::size_t at, std::size_t width) {
  if (at > size || width > size - at) throw std::out_of_range("record field outside its buffer");
}

inline void PutU8(TBytes to, std::size_t at, std::uint8_t value) {
  CheckFieldRange(to.size(), at, 1);
  to[at] = value;
}
inline void PutLE16(TBytes to, std::size_t at, std::uint16_t value) {
  CheckFieldRange(to.size(), at, 2);
  PutLE16(to.data() + at, value);
}
inline void PutBE16(TBytes to, std::size_t at, std::uint16_t value) {
  CheckFieldRange(to.size(), at, 2);
  PutBE16(to.data() + at, value);
}
inline void PutBoth16(TBytes to, std::size_t at, std::uint16_t value) {
  CheckFieldRange(to.size(), at, 4);
  PutBoth16(to.data() + at, value);
}
inline void PutLE32(TBytes to, std::size_t at, std::uint32_t value) {
  CheckFieldRange(to.size(), at, 4);
  PutLE32(to.data() + at, value);
}
inline void PutBE32(TBytes to, std::size_t at, std::uint32_t value) {
  CheckFieldRange(to.size(), at, 4);
  PutBE32(to.data() + at, value);
}
inline void PutBoth32(TBytes to, std::size_t at, std::uint32_t value) {
  CheckFieldRange(to.size(), at, 8);
  PutBoth32(to.data() + at, value);
}
inline void PutLE64(TBytes to, std::size_t at, std::uint64_t value) {
  CheckFieldRange(to.size(), at, 8);
  PutLE64(to.data() + at, value);
}
// Raw bytes (identifiers, names) at a position.
inline void PutBytes(TBytes to, std::size_t at, TConstBytes bytes) {
  CheckFieldRange(to.size(), at, bytes.size());
  if (!bytes.empty()) std::memcpy(to.data() + at, bytes.data(), bytes.size());
}
inline void PutText(TBytes to, std::size_t at, const char* text) {
  PutBytes(to, at, {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)});
}

inline std::uint16_t GetLE16(TConstBytes from, std::size_t at) {
  CheckFieldRange(from.size(), at, 2);
  return GetLE16(from.data() + at);
}
inline std::uint16_t GetBE16(TConstBytes from, std::size_t at) {
  CheckFieldRange(from.size(), at, 2);
  return GetBE16(from.data() + at);
}
inline std::uint32_t GetLE32(TConstBytes from, std::size_t at) {
  CheckFieldRange(from.size(), at, 4);
  return GetLE32(from.data() + at);
}
inline std::uint32_t GetBE32(TConstBytes from, std::size_t at) {
  CheckFieldRange(from.size(), at, 4);
  return GetBE32(from.data() + at);
}
inline std::uint64_t GetLE64(TConstBytes from, std::size_t at) {
  CheckFieldRange(from.size(), at, 8);
  return GetLE64(from.data() + at);
}

}  // namespace arkwell
