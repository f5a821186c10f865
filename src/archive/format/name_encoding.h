#pragma once

#include <cstdint>
#include <string>

namespace arkwell::archive {

// How a stored name (UTF-8, "/" separators) is written into the headers and
// how the name bytes of an existing archive are read back.

struct TEncodedName {
  std::string Bytes;
  bool Utf8 = false;  // general purpose flag bit 11
};

inline constexpr size_t kMaxUtf8NameBytes = 254;

// A name that CP1251 holds is written in the 8-bit form (CP866 when `oem`)
// with bit 11 clear; any other name as UTF-8 with bit 11 set, cut to 254 bytes
// on a character boundary. A name that CP1251 holds but CP866 does not (a few
// typographic signs) also goes out as UTF-8, so no character becomes "?".
TEncodedName EncodeStoredName(const std::string& name, bool oem);

// Name bytes of a central directory header, decoded by the entry's flags.
std::string DecodeStoredName(const std::string& bytes, uint16_t flags, bool oem, bool standardSignature);

}  // namespace arkwell::archive
