/*
 * Checks the byte field helpers. Each writer puts one value at an offset in its byte order and
 * leaves the bytes around it alone, and each reader returns what its writer put. The pointer forms
 * lay a field out exactly as the buffer-and-offset forms do. A field that would not fit throws
 * std::out_of_range before any byte changes. The Both forms write the value little-endian and then
 * big-endian, back to back.
 */
#include "bytes/fields.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace arkwell {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct WriterCase {
  const char* name;
  // Called with a Bytes vector, from which the TBytes argument is built.
  void (*write)(TBytes, std::size_t);
  Bytes expected;  // bytes 1.. of a 12-byte buffer (byte 0 stays untouched)
};

const WriterCase kCases[] = {
    {"LE16", [](TBytes b, std::size_t at) { PutLE16(b, at, 0x1234); }, {0x34, 0x12}},
    {"BE16", [](TBytes b, std::size_t at) { PutBE16(b, at, 0x1234); }, {0x12, 0x34}},
    {"Both16",
     [](TBytes b, std::size_t at) { PutBoth16(b, at, 0x0800); },
     {0x00, 0x08, 0x08, 0x00}},
    {"LE32",
     [](TBytes b, std::size_t at) { PutLE32(b, at, 0x11223344); },
     {0x44, 0x33, 0x22, 0x11}},
    {"BE32",
     [](TBytes b, std::size_t at) { PutBE32(b, at, 0x11223344); },
     {0x11, 0x22, 0x33, 0x44}},
    {"Both32",
     [](TBytes b, std::size_t at) { PutBoth32(b, at, 0x000000E0); },
     {0xE0, 0, 0, 0, 0, 0, 0, 0xE0}},
    {"LE64",
     [](TBytes b, std::size_t at) { PutLE64(b, at, 0x0102030405060708ull); },
     {8, 7, 6, 5, 4, 3, 2, 1}},
};

TEST(Fields, EachWriterPutsItsBytesAtTheOffsetAndNothingElse) {
  for (const WriterCase& c : kCases) {
    // The 0xEE fill around the field exposes any stray write; writing at offset 1 also exposes a
    // write to byte 0.
    Bytes buffer(12, 0xEE);
    c.write(buffer, 1);
    Bytes expected(12, 0xEE);
    std::copy(c.expected.begin(), c.expected.end(), expected.begin() + 1);
    EXPECT_EQ(buffer, expected) << c.name;
  }
}

TEST(Fields, ReadersInvertTheWriters) {
  Bytes buffer(16, 0);
  PutLE32(buffer, 0, 0xDEADBEEF);
  PutBE32(buffer, 4, 0xCAFEF00D);
  PutLE16(buffer, 8, 0xA55A);
  PutBE16(buffer, 10, 0x5AA5);
  EXPECT_EQ(GetLE32(buffer, 0), 0xDEADBEEFu);
  EXPECT_EQ(GetBE32(buffer, 4), 0xCAFEF00Du);
  EXPECT_EQ(GetLE16(buffer, 8), 0xA55A);
  EXPECT_EQ(GetBE16(buffer, 10), 0x5AA5);
  // Overwrites bytes 8..15, where the two 16-bit fields were, and still fits the 16-byte buffer.
  PutLE64(buffer, 8, 0x8877665544332211ull);
  EXPECT_EQ(GetLE64(buffer, 8), 0x8877665544332211ull);
}

TEST(Fields, PointerFormsWriteAndReadTheSameBytesAsTheCheckedForms) {
  // The archive records use the unchecked forms on buffers they size
  // themselves; both forms must lay out a field identically.
  for (const WriterCase& c : kCases) {
    Bytes checked(12, 0);
    c.write(checked, 1);
    const std::uint8_t* at = checked.data() + 1;
    Bytes unchecked(12, 0);
    std::uint8_t* to = unchecked.data() + 1;
    const std::string name = c.name;
    if (name == "LE16") PutLE16(to, GetLE16(at));
    if (name == "BE16") PutBE16(to, GetBE16(at));
    // The Both forms start with the little-endian copy, so the little-endian reader recovers the
    // value.
    if (name == "Both16") PutBoth16(to, GetLE16(at));
    if (name == "LE32") PutLE32(to, GetLE32(at));
    if (name == "BE32") PutBE32(to, GetBE32(at));
    if (name == "Both32") PutBoth32(to, GetLE32(at));
    if (name == "LE64") PutLE64(to, GetLE64(at));
    EXPECT_EQ(unchecked, checked) << c.name;
  }
}

TEST(Fields, AFieldOutsideItsBufferIsRefusedNotWritten) {
  Bytes buffer(4, 0);
  // In a buffer of 4, a 32-bit field at 1 needs bytes 1..4, Both16 needs 4 bytes from 1, and five
  // text bytes at 2 need bytes up to 6.
  EXPECT_THROW(PutLE32(buffer, 1, 1), std::out_of_range);
  EXPECT_THROW(PutBoth16(buffer, 1, 1), std::out_of_range);
  EXPECT_THROW(PutText(buffer, 2, "CD001"), std::out_of_range);
  // The buffer is unchanged, so the bounds check comes before any byte is written.
  EXPECT_EQ(buffer, Bytes(4, 0));
}

}  // namespace
}  // namespace arkwell
