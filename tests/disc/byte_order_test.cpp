/*
 * Checks the byte-order helpers that write and read fixed-width fields in a byte buffer. Each
 * writer must put exactly its bytes at the given offset and leave the rest alone. The readers must
 * return what the writers stored. A field that would run past the buffer must throw
 * std::out_of_range and leave every byte unchanged.
 */
#include "disc/byte_order.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace arkwell::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One writer under test: a name for failure messages, a lambda that writes a fixed value at an
// offset, and the bytes expected there.
struct WriterCase {
  const char* name;
  void (*write)(TBytes, std::size_t);
  Bytes expected;  // bytes 1.. of a 12-byte buffer (byte 0 stays untouched)
};

// The Both writers store the little-endian form followed by the big-endian form, e.g. 0x0800
// becomes 00 08 08 00.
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

TEST(ByteOrder, EachWriterPutsItsBytesAtTheOffsetAndNothingElse) {
  for (const WriterCase& c : kCases) {
    // The buffer starts as 0xEE so a stray write shows up; writing at offset 1 also proves byte 0
    // is not touched.
    Bytes buffer(12, 0xEE);
    c.write(buffer, 1);
    Bytes expected(12, 0xEE);
    std::copy(c.expected.begin(), c.expected.end(), expected.begin() + 1);
    EXPECT_EQ(buffer, expected) << c.name;
  }
}

TEST(ByteOrder, ReadersInvertTheWriters) {
  Bytes buffer(16, 0);
  PutLE32(buffer, 0, 0xDEADBEEF);
  PutBE32(buffer, 4, 0xCAFEF00D);
  PutLE16(buffer, 8, 0xA55A);
  PutBE16(buffer, 10, 0x5AA5);
  EXPECT_EQ(GetLE32(buffer, 0), 0xDEADBEEFu);
  EXPECT_EQ(GetBE32(buffer, 4), 0xCAFEF00Du);
  EXPECT_EQ(GetLE16(buffer, 8), 0xA55A);
  EXPECT_EQ(GetBE16(buffer, 10), 0x5AA5);
}

TEST(ByteOrder, AFieldOutsideItsBufferIsRefusedNotWritten) {
  // The PutText case starts inside the buffer but needs five bytes where only two remain, so it
  // must throw before copying anything.
  Bytes buffer(4, 0);
  EXPECT_THROW(PutLE32(buffer, 1, 1), std::out_of_range);
  EXPECT_THROW(PutBoth16(buffer, 1, 1), std::out_of_range);
  EXPECT_THROW(PutText(buffer, 2, "CD001"), std::out_of_range);
  EXPECT_EQ(buffer, Bytes(4, 0));
}

}  // namespace
}  // namespace arkwell::disc
