#include "archive/format/name_encoding.h"

#include "text/code_pages.h"
#include "text/utf.h"
#include "archive/format/zip_records.h"

namespace arkwell::archive {

using text::Cp1251ToUtf8;
using text::Cp866ToUtf8;
using text::CutUtf8;
using text::IsWellFormedUtf8;
using text::Utf8ToCp1251;
using text::Utf8ToCp866;

TEncodedName EncodeStoredName(const std::string& name, bool oem) {
  if (auto ansi = Utf8ToCp1251(name)) {
    if (!oem) return {*ansi, false};
    if (auto dos = Utf8ToCp866(name)) return {*dos, false};
  }
  return {CutUtf8(name, kMaxUtf8NameBytes), true};
}

std::string DecodeStoredName(const std::string& bytes, uint16_t flags, bool oem, bool standardSignature) {
  // ASCII reads the same in every encoding below.
  if (text::IsAscii(bytes)) return bytes;
  std::string ansi = bytes;
  if (standardSignature && oem && !(flags & kFlagUtf8)) {
    // OEM bytes to the 8-bit page; a character the 8-bit page lacks (box
    // drawing and the like) keeps its OEM meaning.
    const std::string unicode = Cp866ToUtf8(bytes);
    auto converted = Utf8ToCp1251(unicode);
    if (!converted) return unicode;
    ansi = *converted;
  }
  bool high = false;
  for (unsigned char c : ansi)
    if (c >= 0x80) high = true;
  if (high && IsWellFormedUtf8(ansi)) return ansi;
  return Cp1251ToUtf8(ansi);
}

}  // namespace arkwell::archive
