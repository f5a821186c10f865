/*
 * Builds the display name of a recorder slot from its SCSI address and the vendor, product and
 * revision text of its standard INQUIRY answer.
 */
#include "disc/transport/scsi_transport.h"

#include <cstdio>

namespace arkwell::disc {

namespace {

constexpr std::size_t kVendorAt = 8;
// Vendor 8 bytes, product 16 and revision 4 start at byte 8 and end at byte 36. Every InquiryText
// call stays below this bound.
constexpr std::size_t kInquiryTextEnd = 36;  // vendor 8, product 16, revision 4

// The caller must ensure that at + length does not exceed inquiry.size(). Each byte below 0x20
// becomes a space, so the text always has exactly `length` characters.
std::string InquiryText(std::span<const std::uint8_t> inquiry, std::size_t at, std::size_t length) {
  std::string text;
  for (std::size_t i = at; i < at + length; ++i) {
    const std::uint8_t c = inquiry[i];
    text += c < 0x20 ? ' ' : static_cast<char>(c);
  }
  return text;
}

}  // namespace

std::string FormatDisplayName(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                              char drive_letter, std::span<const std::uint8_t> inquiry) {
  std::string vendor, product, revision;
  // The low five bits of byte 0 are the peripheral device type. A short answer or another device
  // type leaves all three texts empty.
  const bool usable =
      inquiry.size() >= kInquiryTextEnd && (inquiry[0] & 0x1F) == kPeripheralTypeCdDvd;
  if (usable) {
    vendor = InquiryText(inquiry, kVendorAt, 8);
    product = InquiryText(inquiry, kVendorAt + 8, 16);
    revision = InquiryText(inquiry, kVendorAt + 24, 4);
  }
  char head[32];
  std::snprintf(head, sizeof head, "%d:%d:%d,%c: ", adapter, target, lun, drive_letter);
  // With no usable INQUIRY the name is just the head plus three spaces, for example "1:0:0,?:"
  // followed by three spaces.
  std::string name = std::string(head) + vendor + " " + product + " " + revision + " ";
  if (name.size() > 127) name.resize(127);
  return name;
}

}  // namespace arkwell::disc
