/*
 * Writes the small ECMA-167 structures that the UDF descriptors share, each into a byte span at a
 * given offset. Descriptor writers fill their fields first and call PutDescriptorTag last, because
 * the tag's CRC and checksum are computed from bytes already in place. Names pass through
 * CompressedUnicode, both directly in identifiers and inside d-strings.
 */
#include "disc/image/udf/udf_primitives.h"

#include <cstring>

#include "disc/image/udf/udf_crc.h"

namespace arkwell::disc {

namespace {

constexpr std::size_t kTagLength = 16;
constexpr std::uint16_t kTagSerialNumber = 1;
constexpr std::uint8_t kCompressionId16 = 16;

}  // namespace

void PutDescriptorTag(TBytes descriptor, std::uint16_t tag_identifier, std::uint32_t tag_location) {
  // The CRC covers everything after the 16 tag bytes in the span given, so callers trim the span
  // to the descriptor's own length; a 192-byte file entry gives a 176-byte body.
  const std::span<const std::uint8_t> body = descriptor.subspan(kTagLength);
  PutLE16(descriptor, 0, tag_identifier);                            // tag identifier
  PutLE16(descriptor, 2, kUdfDescriptorVersion);                     // descriptor version
  PutU8(descriptor, 5, 0);                                           // reserved
  PutLE16(descriptor, 6, kTagSerialNumber);                          // tag serial number
  PutLE16(descriptor, 8, UdfCrc(body));                              // descriptor CRC
  PutLE16(descriptor, 10, static_cast<std::uint16_t>(body.size()));  // descriptor CRC length
  PutLE32(descriptor, 12, tag_location);                             // tag location
  // The checksum is the byte sum of all 16 tag bytes except byte 4, where it is stored. It is
  // computed after the CRC and location so that it covers them.
  std::uint8_t checksum = 0;
  for (std::size_t i = 0; i < kTagLength; ++i)
    if (i != 4) checksum = static_cast<std::uint8_t>(checksum + descriptor[i]);
  PutU8(descriptor, 4, checksum);  // tag checksum
}

void PutTimestamp(TBytes to, std::size_t at, const timespec& utc) {
  std::tm tm{};
  const std::time_t seconds = utc.tv_sec;
  // The fields are broken down in UTC.
  gmtime_r(&seconds, &tm);
  const long micros = utc.tv_nsec / 1000;
  PutLE16(to, at, 0x1000);  // type and time zone: type 1 (local time), offset 0
  PutLE16(to, at + 2, static_cast<std::uint16_t>(tm.tm_year + 1900));             // year
  PutU8(to, at + 4, static_cast<std::uint8_t>(tm.tm_mon + 1));                    // month
  PutU8(to, at + 5, static_cast<std::uint8_t>(tm.tm_mday));                       // day
  PutU8(to, at + 6, static_cast<std::uint8_t>(tm.tm_hour));                       // hour
  PutU8(to, at + 7, static_cast<std::uint8_t>(tm.tm_min));                        // minute
  // A leap second (tm_sec 60) is clamped to 59.
  PutU8(to, at + 8, static_cast<std::uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec));  // second
  // For example, 123456 microseconds gives 12 centiseconds, 34 hundreds of microseconds and 56
  // microseconds.
  PutU8(to, at + 9, static_cast<std::uint8_t>(micros / 10000));                   // centiseconds
  PutU8(to, at + 10, static_cast<std::uint8_t>(micros / 100 % 100));  // hundreds of microseconds
  PutU8(to, at + 11, static_cast<std::uint8_t>(micros % 100));        // microseconds
}

void PutRegid(TBytes to, std::size_t at, const char* identifier, TRegidSuffix suffix) {
  PutU8(to, at, 0);  // flags
  const std::size_t length = std::strlen(identifier);
  // The text is cut to 23 bytes, the room between the flags byte and the suffix at offset 24.
  PutBytes(to, at + 1,
           {reinterpret_cast<const std::uint8_t*>(identifier), length > 23 ? 23 : length});
  switch (suffix) {
    case TRegidSuffix::Domain:         // UDF revision, domain flags
    case TRegidSuffix::UdfIdentifier:  // UDF revision, OS class, OS identifier
      // Only these kinds get a value written into the suffix: the UDF revision in its first two
      // bytes, with the rest left as the buffer had it.
      PutLE16(to, at + 24, kUdfRevision);
      break;
    case TRegidSuffix::Implementation:  // OS class, OS identifier: undefined
    case TRegidSuffix::None:
      break;
  }
}

void PutCharspec(TBytes to, std::size_t at) {
  PutU8(to, at, 0);  // character set type: CS0
  PutText(to, at + 1, "OSTA Compressed Unicode");
}

// The compression ID comes first, then each unit high byte first, so u"AB" becomes 16, 0, 0x41, 0,
// 0x42.
std::vector<std::uint8_t> CompressedUnicode(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(1 + 2 * text.size());
  out.push_back(kCompressionId16);
  for (char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  }
  return out;
}

void PutDstring(TBytes to, std::size_t at, std::size_t field_length, std::u16string_view text) {
  // A field shorter than 4 bytes is left untouched, as is any field given an empty text.
  if (text.empty() || field_length < 4) return;
  // The room left after the ID byte and the length byte is counted in whole units. A 32-byte field
  // holds 15 units, which is 31 bytes, and 31 goes in its last byte.
  const std::size_t max_units = (field_length - 2) / 2;
  std::vector<std::uint8_t> bytes =
      CompressedUnicode(text.substr(0, text.size() < max_units ? text.size() : max_units));
  PutBytes(to, at, bytes);
  PutU8(to, at + field_length - 1, static_cast<std::uint8_t>(bytes.size()));
}

void PutExtentAd(TBytes to, std::size_t at, std::uint32_t length, std::uint32_t location) {
  PutLE32(to, at, length);        // extent length
  PutLE32(to, at + 4, location);  // extent location
}

void PutShortAd(TBytes to, std::size_t at, std::uint32_t length, std::uint32_t position) {
  PutLE32(to, at, length);        // extent length (type 0: recorded and allocated)
  PutLE32(to, at + 4, position);  // extent position
}

void PutLongAd(TBytes to, std::size_t at, std::uint32_t length, std::uint32_t block,
               std::uint16_t partition) {
  PutLE32(to, at, length);         // extent length
  PutLE32(to, at + 4, block);      // extent location: logical block number
  PutLE16(to, at + 8, partition);  // extent location: partition reference number
}

}  // namespace arkwell::disc
