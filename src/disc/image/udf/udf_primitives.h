// ECMA-167 / UDF 1.50 building blocks: descriptor tags, timestamps, entity
// identifiers, character set specifications, d-strings and address forms.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bytes/fields.h"

namespace arkwell::disc {

// Tag identifiers (ECMA-167 3/7.2.1 and 4/7.2.1).
enum TUdfTagId : std::uint16_t {
  kUdfPrimaryVolumeDescriptor = 1,
  kUdfAnchorVolumeDescriptorPointer = 2,
  kUdfImplementationUseVolumeDescriptor = 4,
  kUdfPartitionDescriptor = 5,
  kUdfLogicalVolumeDescriptor = 6,
  kUdfUnallocatedSpaceDescriptor = 7,
  kUdfTerminatingDescriptor = 8,
  kUdfLogicalVolumeIntegrityDescriptor = 9,
  kUdfFileSetDescriptor = 256,
  kUdfFileIdentifierDescriptor = 257,
  kUdfFileEntry = 261,
};

inline constexpr std::uint16_t kUdfRevision = 0x0150;
inline constexpr std::uint16_t kUdfDescriptorVersion = 2;

// Fills the 16-byte tag at the start of `descriptor`: the CRC covers every byte
// after the tag up to the descriptor's end, and the checksum the tag itself.
void PutDescriptorTag(TBytes descriptor, std::uint16_t tag_identifier, std::uint32_t tag_location);

// ECMA-167 1/7.3: recorded as local time (type 1) with time zone 0.
void PutTimestamp(TBytes to, std::size_t at, const timespec& utc);

enum class TRegidSuffix { None, Domain, UdfIdentifier, Implementation };
// ECMA-167 1/7.4 entity identifier, with the UDF 2.1.5 suffix of its kind.
void PutRegid(TBytes to, std::size_t at, const char* identifier, TRegidSuffix suffix);
// ECMA-167 1/7.2.1 charspec: CS0 "OSTA Compressed Unicode".
void PutCharspec(TBytes to, std::size_t at);
// OSTA compressed Unicode, compression ID 16 (two bytes per character).
std::vector<std::uint8_t> CompressedUnicode(std::u16string_view text);
// ECMA-167 1/7.2.12 d-string of `field_length` bytes; the last byte holds the
// length used. An empty text leaves the field zero.
void PutDstring(TBytes to, std::size_t at, std::size_t field_length, std::u16string_view text);
// ECMA-167 3/7.1 extent_ad, 4/14.14.1 short_ad, 4/14.14.2 long_ad.
void PutExtentAd(TBytes to, std::size_t at, std::uint32_t length, std::uint32_t location);
void PutShortAd(TBytes to, std::size_t at, std::uint32_t length, std::uint32_t position);
void PutLongAd(TBytes to, std::size_t at, std::uint32_t length, std::uint32_t block,
               std::uint16_t partition);

}  // namespace arkwell::disc
