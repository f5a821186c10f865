/*
 * Checks UdfCrc, the 16-bit CRC UDF tags carry, against a slow bitwise reference: once on the
 * standard check string, once on pattern data of several descriptor-body sizes.
 */
#include "disc/image/udf/udf_crc.h"

#include <gtest/gtest.h>

#include <vector>

#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

// Bit by bit, straight from the polynomial x^16 + x^12 + x^5 + 1.
std::uint16_t ReferenceCrc(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = ((byte >> bit) & 1) != 0;
      const bool top = (crc & 0x8000) != 0;
      crc = static_cast<std::uint16_t>(crc << 1);
      // XOR-ing the polynomial when the incoming bit differs from the bit shifted out equals
      // feeding the byte into the top bits first.
      if (in != top) crc ^= 0x1021;
    }
  }
  return crc;
}

TEST(UdfCrc, MatchesTheCheckValueOfTheStandardString) {
  const std::vector<std::uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(UdfCrc(digits), 0x31C3);
  EXPECT_EQ(ReferenceCrc(digits), 0x31C3);
}

TEST(UdfCrc, AgreesWithTheBitwiseReferenceOnDescriptorSizedData) {
  for (std::size_t size : {0u, 1u, 8u, 118u, 430u, 496u, 2032u}) {
    const std::vector<std::uint8_t> data =
        test::PatternBytes(size, static_cast<std::uint32_t>(size));
    EXPECT_EQ(UdfCrc(data), ReferenceCrc(data)) << size << " bytes";
  }
}

}  // namespace
}  // namespace arkwell::disc
