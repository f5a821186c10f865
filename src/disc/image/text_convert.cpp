/*
 * Implements the image's name rules: ASCII upper-casing and case-blind comparison of 8-bit names,
 * a per-unit case fold of UTF-16 text behind FoldCase and EqualNoCase, locale collation of UTF-16
 * through wcscoll, and the big-endian UCS-2 byte form. The fold works one code unit at a time, so
 * surrogate units match none of its ranges and pass through unchanged.
 */
#include "disc/image/text_convert.h"

#include <cwchar>

namespace arkwell::disc {

namespace {

// Maps one UTF-16 unit to upper case by ranges, and returns a unit outside every listed range
// unchanged; for example 0xE9 becomes 0xC9, and 0xFF becomes 0x178.
char16_t FoldUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0x80) return c;
  // Latin-1 supplement (except the division sign) and the Latin Extended-A pairs.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // In these blocks lower and upper letters alternate with the upper one at the even code, so
  // 0x101 folds to 0x100 and 0x100 stays.
  const bool even_upper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
                          (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) ||
                          (c >= 0x4D0 && c <= 0x4FF);
  if (even_upper) return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  // Here the upper letter sits at the odd code, so 0x13A folds to 0x139.
  const bool odd_upper =
      (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE);
  if (odd_upper) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  // Greek.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  // The final sigma folds to 0x3A3, the same capital that 0x3C3 reaches through the subtraction
  // above.
  if (c == 0x3C2) return 0x3A3;
  // Cyrillic: the basic letters and the Ѐ-Џ row.
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // This row lies 0x50 above its capitals, so 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c == 0x4CF) return 0x4C0;
  return c;
}

}  // namespace

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

// Bytes are compared as unsigned values after ASCII letters are upper-cased, so codes above 0x7F
// sort after all ASCII; on a common prefix the shorter name sorts first, so "ab" comes before
// "AbC".
int CompareAsciiNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 0x20;
    if (y >= 'a' && y <= 'z') y -= 0x20;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldUnit(c);
  return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  return true;
}

int CollateUtf16(std::u16string_view a, std::u16string_view b) {
  // wchar_t is UTF-32 on Linux: surrogate pairs are combined first.
  auto widen = [](std::u16string_view s) {
    std::wstring w;
    w.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      char32_t c = s[i];
      // A high surrogate followed by a low one becomes a single code point: 0xD83D 0xDE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is widened as it is.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
          s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      }
      w += static_cast<wchar_t>(c);
    }
    return w;
  };
  // wcscoll follows the process's current LC_COLLATE locale, so the order of two names can differ
  // between locales.
  const int r = std::wcscoll(widen(a).c_str(), widen(b).c_str());
  if (r != 0) return r < 0 ? -1 : 1;
  if (a == b) return 0;
  return a < b ? -1 : 1;  // a collation tie still needs a fixed order
}

std::vector<std::uint8_t> ToUcs2BigEndian(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  }
  return out;
}

}  // namespace arkwell::disc
